#include "platform/win/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace veldorin::win {
namespace {

const SystemClock g_system_clock;
std::atomic<const Clock*> g_clock{&g_system_clock};

std::string Pad(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

}  // namespace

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
      default: out.append(run, c); break;
    }
    i += run;
  }
  return out;
}

}  // namespace veldorin::win
