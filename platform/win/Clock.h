// Local date and time, behind an interface so tests can fix "now". The program's code asks
// Clock::Current(); tests install a FixedClock with ScopedClock for their duration.
#pragma once
#include <memory>
#include <string>

namespace veldorin::win {

struct DateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() const = 0;

  // The clock in force: the system's local time unless a test installed another.
  static const Clock& Current();
};

class SystemClock final : public Clock {
 public:
  DateTime Now() const override;
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(DateTime now) : now_(now) {}
  DateTime Now() const override { return now_; }
  void Set(DateTime now) { now_ = now; }

 private:
  DateTime now_;
};

// Installs a clock while it lives.
class ScopedClock final {
 public:
  explicit ScopedClock(const Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  const Clock* previous_;
};

// The date `days` days later (earlier when negative); the time of day stays.
DateTime IncDay(const DateTime& when, int days);
// 1 for Sunday to 7 for Saturday, as the class library counts.
int DayOfWeek(const DateTime& when);
// Whole days from the first date to the second.
int DaysBetween(const DateTime& from, const DateTime& to);

// Formats with the class library's date-time pattern letters that the program uses:
// d dd m mm yy yyyy h hh n nn s ss z zzz, and literal '/' ':' '.' '-' ' ' (never the locale's
// separators).
std::string FormatDateTime(const std::string& pattern, const DateTime& when);

}  // namespace veldorin::win
