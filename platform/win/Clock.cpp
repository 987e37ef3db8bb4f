/*
 * Supplies local date and time through a replaceable clock, and does calendar arithmetic on
 * DateTime values. Clock::Current reads an atomic pointer that starts at a static SystemClock.
 * ScopedClock swaps another clock in and restores the previous one when it is destroyed, so nested
 * scopes unwind in reverse order and the installed clock must outlive its scope. The day functions
 * convert dates to a day count since 1970 and back, and FormatDateTime expands pattern letters.
 */
#include "platform/win/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdint>

namespace veldorin::win {
namespace {

const SystemClock g_system_clock;
std::atomic<const Clock*> g_clock{&g_system_clock};

std::string Pad(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int y, int m, int d) {
  // January and February count as the last months of the previous year. This puts a leap day at
  // the end of the counted year, so the month offsets below need no leap test.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

}  // namespace

DateTime IncDay(const DateTime& when, int days) {
  DateTime out = when;
  CivilFromDays(DaysFromCivil(when.year, when.month, when.day) + days, out.year, out.month, out.day);
  return out;
}

int DayOfWeek(const DateTime& when) {
  // 1970-01-01 was a Thursday (5 in the class library's count).
  int64_t days = DaysFromCivil(when.year, when.month, when.day);
  // The double modulo keeps negative day counts in 0..6. Day 0 gives 5 (Thursday) and day 3 gives
  // 1 (Sunday).
  return static_cast<int>(((days % 7 + 7) % 7 + 4) % 7) + 1;
}

int DaysBetween(const DateTime& from, const DateTime& to) {
  return static_cast<int>(DaysFromCivil(to.year, to.month, to.day) - DaysFromCivil(from.year, from.month, from.day));
}

const Clock& Clock::Current() { return *g_clock.load(); }

DateTime SystemClock::Now() const {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms)};
}

ScopedClock::ScopedClock(const Clock& clock) : previous_(g_clock.exchange(&clock)) {}
ScopedClock::~ScopedClock() { g_clock.store(previous_); }

std::string FormatDateTime(const std::string& pattern, const DateTime& w) {
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    // Setting bit 0x20 lower-cases ASCII letters and leaves the permitted separators unchanged,
    // since they already have that bit.
    char lc = static_cast<char>(c | 0x20);
    size_t run = 1;
    while (i + run < pattern.size() && (pattern[i + run] | 0x20) == lc) ++run;
    switch (lc) {
      case 'd': out += run >= 2 ? Pad(w.day, 2) : std::to_string(w.day); break;
      case 'm': out += run >= 2 ? Pad(w.month, 2) : std::to_string(w.month); break;
      case 'y': out += run >= 3 ? Pad(w.year, 4) : Pad(w.year % 100, 2); break;
      case 'h': out += run >= 2 ? Pad(w.hour, 2) : std::to_string(w.hour); break;
      case 'n': out += run >= 2 ? Pad(w.minute, 2) : std::to_string(w.minute); break;
      case 's': out += run >= 2 ? Pad(w.second, 2) : std::to_string(w.second); break;
      case 'z': out += run >= 3 ? Pad(w.millisecond, 3) : std::to_string(w.millisecond); break;
      // Any other character is copied literally, the whole run included.
      default: out.append(run, c); break;
    }
    i += run;
  }
  return out;
}

}  // namespace veldorin::win
