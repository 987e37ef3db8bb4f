#include "platform/win/Clock.h"

#include <gtest/gtest.h>

#include "tests/support/Command.h"

namespace veldorin::win {
namespace {

std::string GnuDate(const std::string& format) {
  std::string s = test::RunCommand("date -d '2026-03-07 09:05:04' +'" + format + "'").out;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(FormatDateTime, AgreesWithGnuDateOnThePatternsTheProgramUses) {
  DateTime t{2026, 3, 7, 9, 5, 4, 12};
  struct Case { const char* ours; const char* gnu; };
  for (auto [ours, gnu] : {Case{"dd/mm/yy", "%d/%m/%y"}, Case{"dd/mm/yyyy", "%d/%m/%Y"},
                           Case{"mm/dd/yy", "%m/%d/%y"}, Case{"yyyy-mm-dd", "%Y-%m-%d"},
                           Case{"hh:nn:ss", "%H:%M:%S"}})
    EXPECT_EQ(FormatDateTime(ours, t), GnuDate(gnu)) << ours;
  EXPECT_EQ(FormatDateTime("d/m/yy h:n:s.zzz", t), "7/3/26 9:5:4.012");
}

TEST(ClockTest, TestsCanFixNow) {
  FixedClock fixed({2026, 12, 12, 10, 0, 0, 0});
  {
    ScopedClock scope(fixed);
    EXPECT_EQ(Clock::Current().Now().day, 12);
  }
  EXPECT_NE(&Clock::Current(), &fixed);
}

}  // namespace
}  // namespace veldorin::win
