/*
 * Checks which texts StrToInt accepts or refuses, the message its error carries, and that
 * EProgramExit can be caught as EAbort with its exit code intact.
 */
#include "platform/win/SysUtils.h"

#include <gtest/gtest.h>

namespace veldorin::win {
namespace {

TEST(StrToInt, AcceptsWhatTheClassLibraryAccepts) {
  struct Case { const char* text; int value; };
  // Both "$" and "0x" mark hexadecimal; "$FFFFFFFF" wraps to -1 in 32 bits.
  for (auto [text, value] : {Case{"0", 0}, Case{"15780518", 15780518}, Case{"-5", -5},
                             Case{"+5", 5}, Case{"$FF", 255}, Case{"0x10", 16},
                             Case{"2147483647", 2147483647}, Case{"-2147483648", INT32_MIN},
                             Case{"$FFFFFFFF", -1}})
    EXPECT_EQ(StrToInt(text), value) << text;
}

TEST(StrToInt, RefusesTheRestWithTheConversionMessage) {
  // Surrounding spaces, lone signs or prefixes, one past INT32_MAX and hex wider than 32 bits are
  // all refused.
  for (const char* text : {"", " 5", "5 ", "12a", "$", "-", "2147483648", "1e3", "$1FFFFFFFF"})
    EXPECT_THROW(StrToInt(text), EConvertError) << text;
  try {
    StrToInt("azul");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'azul' is not a valid integer value");
  }
}

TEST(ProgramExit, IsASilentExceptionCarryingItsCode) {
  try {
    throw EProgramExit(3);
  } catch (const EAbort& e) {
    // The reference cast throws std::bad_cast unless the caught object really is an EProgramExit.
    EXPECT_EQ(dynamic_cast<const EProgramExit&>(e).Code(), 3);
  }
}

}  // namespace
}  // namespace veldorin::win
