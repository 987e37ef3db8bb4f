#include "platform/win/Cp1252.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::win {
namespace {

TEST(Cp1252, EveryDefinedByteDecodesAsIconvDoes) {
  test::TempDir dir;
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) all += static_cast<char>(b);
  test::WriteBytes(dir / "in", all);
  std::string expected = test::RunCommand("iconv -f CP1252 -t UTF-8 " + (dir / "in").string()).out;
  EXPECT_EQ(Cp1252ToUtf8(all), expected);
  EXPECT_EQ(Utf8ToCp1252(expected), all);
}

TEST(Cp1252, EveryByteRoundTripsIncludingTheUndefinedOnes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Cp1252ToUtf8("\x81\x9D"), "\u0081\u009D");
}

TEST(Cp1252, UnmappableCharactersAndBrokenUtf8) {
  EXPECT_EQ(Utf8ToCp1252("a\u4E2Db"), "a?b");
  EXPECT_EQ(Utf8ToCp1252("\xC3"), "\xC3");  // a cut sequence is kept as its byte
}

// The three bytes of a surrogate's form are no character: like any invalid UTF-8 they are kept as
// Windows-1252 bytes and counted one by one.
TEST(Cp1252, ASurrogateFormIsNoCharacter) {
  EXPECT_EQ(Utf8ToCp1252("a\xED\xA0\x80z"), "a\xED\xA0\x80z");
  EXPECT_EQ(Utf8Length("a\xED\xA0\x80z"), 5u);
  EXPECT_EQ(Utf8Left("\xED\xA0\x80z", 1), "\xED");
}

TEST(Cp1252, CharacterCountsAndCuts) {
  EXPECT_EQ(Utf8Length("AÇÃO"), 4u);
  EXPECT_EQ(Utf8Left("AÇÃO", 2), "AÇ");
  EXPECT_EQ(Utf8Copy("AÇÃO", 2, 2), "ÇÃ");
  EXPECT_EQ(Utf8Copy("AÇÃO", 9, 2), "");
  EXPECT_EQ(Utf8Copy("AÇÃO", 3, 99), "ÃO");
}

TEST(Cp1252, UpperCaseTakesAccentedLetters) {
  EXPECT_EQ(UpperCase("joão d'ávila ÿ œ 中"), "JOÃO D'ÁVILA Ÿ Œ 中");
}

}  // namespace
}  // namespace veldorin::win
