/*
 * Checks date formatting and day arithmetic against GNU date, run as a shell command, and checks
 * that a fixed clock can be put in place for one scope. Each GNU answer is parsed back and
 * compared field by field.
 */
#include "platform/win/Clock.h"

#include <gtest/gtest.h>

#include "tests/support/Command.h"

#include <cstdio>
#include <tuple>

namespace veldorin::win {
namespace {

// Runs date on the fixed instant 2026-03-07 09:05:04 with the given format and drops the one
// newline date prints after its output.
std::string GnuDate(const std::string& format) {
  std::string s = test::RunCommand("date -d '2026-03-07 09:05:04' +'" + format + "'").out;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(FormatDateTime, AgreesWithGnuDateOnThePatternsTheProgramUses) {
  // The seventh field, 12, comes out as "012" under "zzz" in the last check below.
  DateTime t{2026, 3, 7, 9, 5, 4, 12};
  struct Case { const char* ours; const char* gnu; };
  for (auto [ours, gnu] : {Case{"dd/mm/yy", "%d/%m/%y"}, Case{"dd/mm/yyyy", "%d/%m/%Y"},
                           Case{"mm/dd/yy", "%m/%d/%y"}, Case{"yyyy-mm-dd", "%Y-%m-%d"},
                           Case{"hh:nn:ss", "%H:%M:%S"}})
    EXPECT_EQ(FormatDateTime(ours, t), GnuDate(gnu)) << ours;
  // Single letters drop the leading zeros that the doubled patterns keep.
  EXPECT_EQ(FormatDateTime("d/m/yy h:n:s.zzz", t), "7/3/26 9:5:4.012");
}

TEST(ClockTest, TestsCanFixNow) {
  FixedClock fixed({2026, 12, 12, 10, 0, 0, 0});
  {
    // The scope makes Current() return the fixed clock only until it ends.
    ScopedClock scope(fixed);
    EXPECT_EQ(Clock::Current().Now().day, 12);
  }
  EXPECT_NE(&Clock::Current(), &fixed);
}

}  // namespace
}  // namespace veldorin::win

namespace veldorin::win {
namespace {

TEST(DateArithmetic, AgreesWithGnuDate) {
  // The cases cover a year end, a leap February 29, Feb 28 in a common year, 366 days through the
  // leap year 2000, and a large negative span.
  for (auto [y, m, d, n] : {std::tuple{2026, 12, 31, 1}, std::tuple{2028, 2, 28, 1}, std::tuple{2026, 3, 1, -1},
                            std::tuple{1999, 12, 31, 366}, std::tuple{2026, 12, 12, -40000}}) {
    DateTime later = IncDay({y, m, d}, n);
    char from[16];
    std::snprintf(from, sizeof from, "%04d-%02d-%02d", y, m, d);
    std::string gnu = test::RunCommand("date -d '" + std::string(from) + " " + std::to_string(n) +
                                       " days' +'%Y-%m-%d %u'").out;
    int gy, gm, gd, dow;
    std::sscanf(gnu.c_str(), "%d-%d-%d %d", &gy, &gm, &gd, &dow);
    EXPECT_EQ(later, (DateTime{gy, gm, gd})) << from << " " << n;
    // The modulo turns GNU's Sunday 7 into 1 and Monday 1 into 2, so ours counts from Sunday.
    EXPECT_EQ(DayOfWeek(later), dow % 7 + 1) << from << " " << n;  // GNU: Monday 1 .. Sunday 7
    // DaysBetween is signed and gives n back, negative spans included.
    EXPECT_EQ(DaysBetween({y, m, d}, later), n);
  }
}

}  // namespace
}  // namespace veldorin::win
