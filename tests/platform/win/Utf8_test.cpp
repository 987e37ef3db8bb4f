#include "platform/win/Utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/Command.h"

namespace veldorin::win {
namespace {

std::string Oracle(const std::string& mode, const std::string& input = "") {
  const auto r = test::RunCommand(
      "/usr/bin/python3 " + test::ShellQuote((test::SourceDir() / "tests/platform/win/utf8_oracle.py").string()) +
          " " + mode,
      input);
  EXPECT_EQ(r.exitCode, 0) << mode;
  return r.out;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

// Starts of one to four bytes covering every class of lead and continuation byte: all one and
// two byte inputs, every three byte input that a three or four byte lead starts, and four byte
// forms with every second byte and the boundary values of the last two.
std::vector<std::string> Starts() {
  std::vector<std::string> out;
  out.reserve(1 << 21);
  for (int a = 0; a < 256; ++a) out.push_back(std::string(1, static_cast<char>(a)));
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) out.push_back({static_cast<char>(a), static_cast<char>(b)});
  for (int a = 0xE0; a <= 0xF7; ++a)
    for (int b = 0; b < 256; ++b)
      for (int c = 0; c < 256; ++c) out.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
  const int edges[] = {0x00, 0x3F, 0x7F, 0x80, 0x81, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xF4, 0xFF};
  for (int a = 0xF0; a <= 0xFF; ++a)
    for (int b = 0; b < 256; ++b)
      for (int c : edges)
        for (int d : edges)
          out.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
  return out;
}

TEST(Utf8, EveryClassOfStartAgreesWithPythonsStrictDecoder) {
  const std::vector<std::string> starts = Starts();
  std::string records;
  for (const auto& s : starts) records += static_cast<char>(s.size()) + s;
  const std::string answers = Oracle("decode", records);
  ASSERT_EQ(answers.size(), starts.size() * 4);
  int wrong = 0;
  for (std::size_t k = 0; k < starts.size() && wrong < 20; ++k) {
    const auto* a = reinterpret_cast<const unsigned char*>(answers.data() + k * 4);
    const std::size_t length = a[0];
    const std::uint32_t cp = a[1] | a[2] << 8 | a[3] << 16;
    const Utf8Char c = DecodeUtf8(starts[k], 0);
    const bool same = length == 0 ? !c.Valid() : c.Valid() && c.Length == length && c.CodePoint == cp;
    if (!same) {
      ++wrong;
      ADD_FAILURE() << Hex(starts[k]) << ": Python " << length << " U+" << std::hex << cp << ", ours "
                    << (c.Valid() ? "valid " : "invalid ") << std::dec << c.Length << " U+" << std::hex
                    << static_cast<std::uint32_t>(c.CodePoint);
    }
  }
}

// Python's UTF-8 of every scalar value decodes to them all in order, and encodes back the same.
TEST(Utf8, EveryScalarValueRoundTripsAsPythonEncodesIt) {
  const std::string all = Oracle("scalars");
  std::string again;
  again.reserve(all.size());
  char32_t expected = 0;
  for (std::size_t i = 0; i < all.size();) {
    const Utf8Char c = DecodeUtf8(all, i);
    ASSERT_TRUE(c.Valid()) << "at byte " << i;
    ASSERT_EQ(static_cast<std::uint32_t>(c.CodePoint), static_cast<std::uint32_t>(expected));
    AppendUtf8(again, c.CodePoint);
    i += c.Length;
    expected = expected == 0xD7FF ? 0xE000 : expected + 1;
  }
  EXPECT_EQ(static_cast<std::uint32_t>(expected), 0x110000u);
  EXPECT_TRUE(again == all);
  EXPECT_TRUE(IsValidUtf8(all));
}

// A fault's length: a broken start is one byte, a forbidden form is all of its bytes.
TEST(Utf8, FaultsAndTheirLengths) {
  const struct {
    const char* name;
    std::string bytes;
    Utf8Fault fault;
    std::size_t length;
  } cases[] = {
      {"stray continuation byte", "\x80", Utf8Fault::Broken, 1},
      {"five byte lead", "\xF8\x88\x80\x80\x80", Utf8Fault::Broken, 1},
      {"cut three byte form", "\xE2\x82", Utf8Fault::Broken, 1},
      {"missing continuation", "\xE2\x41\x82", Utf8Fault::Broken, 1},
      {"overlong NUL", "\xC0\x80", Utf8Fault::Forbidden, 2},
      {"overlong three byte form", "\xE0\x9F\xBF", Utf8Fault::Forbidden, 3},
      {"surrogate", "\xED\xA0\x80", Utf8Fault::Forbidden, 3},
      {"past U+10FFFF", "\xF4\x90\x80\x80", Utf8Fault::Forbidden, 4},
      {"largest scalar", "\xF4\x8F\xBF\xBF", Utf8Fault::None, 4},
  };
  for (const auto& c : cases) {
    const Utf8Char got = DecodeUtf8(c.bytes, 0);
    EXPECT_EQ(got.Fault, c.fault) << c.name;
    EXPECT_EQ(got.Length, c.length) << c.name;
  }
  EXPECT_FALSE(IsValidUtf8("ok\xED\xA0\x80"));
  EXPECT_TRUE(IsValidUtf8(""));
}

}  // namespace
}  // namespace veldorin::win
