// The crash reporter's cost to a running program, run by hand:
//  - a throw caught by the program, without the reporter and with it installed;
//  - a report from the raise to the log entry written, with eight other threads alive.
// Usage: bench_reporter [throws]
// Prints its figures only: the reports, which a program without windows writes to standard
// output, go to /dev/null while they run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crash/engine/EDispatcher.h"
#include "crash/engine/ERaiseHooks.h"
#include "crash/component/ExceptionLog.h"
#include "crash/core/ECore.h"
#include "platform/win/SysUtils.h"

namespace {

using namespace veldorin;
using Clock = std::chrono::steady_clock;

__attribute__((noinline)) void Raise(int i) { throw win::Exception("bench " + std::to_string(i)); }

double NanosPerCaughtThrow(int count) {
  const auto start = Clock::now();
  int caught = 0;
  for (int i = 0; i < count; ++i) {
    try {
      Raise(i);
    } catch (const win::Exception&) {
      ++caught;
    }
  }
  const auto elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return caught == count ? elapsed / count : -1;
}

// Standard output on /dev/null for the object's life.
class TQuietStdout final {
 public:
  TQuietStdout() {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    saved_ = ::dup(STDOUT_FILENO);
    const bool done = null >= 0 && saved_ >= 0 && ::dup2(null, STDOUT_FILENO) >= 0;
    if (null >= 0) ::close(null);
    if (!done) {
      if (saved_ >= 0) ::close(saved_);
      throw std::runtime_error("cannot send standard output to /dev/null");
    }
  }
  TQuietStdout(const TQuietStdout&) = delete;
  TQuietStdout& operator=(const TQuietStdout&) = delete;
  ~TQuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const int throws = argc > 1 ? std::stoi(argv[1]) : 100000;
  NanosPerCaughtThrow(throws / 10);  // warm up
  const double plain = NanosPerCaughtThrow(throws);
  crash::TExceptionLog reporter;
  // Twenty reports within a minute would otherwise restart the bench by the error-count action.
  crash::CurrentZorvakLogOptions().SetErrorCountMode(0);
  NanosPerCaughtThrow(throws / 10);
  const double hooked = NanosPerCaughtThrow(throws);
  std::printf("caught throw: %.0f ns without the reporter, %.0f ns with it (%.2fx)\n", plain, hooked,
              hooked / plain);

  std::atomic<bool> stop{false};
  std::vector<std::thread> idle;
  for (int t = 0; t < 8; ++t)
    idle.emplace_back([&stop] {
      while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
  const std::string log = std::filesystem::path(crash::GetApplicationFileName()).replace_extension(".elf").string();
  std::vector<double> millis;
  int unlogged = 0;
  std::optional<TQuietStdout> quiet(std::in_place);
  for (int i = 0; i < 20; ++i) {
    std::filesystem::remove(log);
    const auto start = Clock::now();
    try {
      Raise(i);
    } catch (...) {
      const crash::TExceptionObject object = crash::MakeExceptionObject(std::current_exception());
      crash::ExceptionManager(object, crash::RaiseAddressOf(object), crash::kDispatchRaise, 0);
    }
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!std::filesystem::exists(log)) ++unlogged;
  }
  quiet.reset();
  if (unlogged) std::printf("no log entry written by %d of 20 reports\n", unlogged);
  stop = true;
  for (auto& t : idle) t.join();
  std::sort(millis.begin(), millis.end());
  std::printf("raise to log entry, 8 threads alive: median %.1f ms, max %.1f ms (20 reports)\n",
              millis[millis.size() / 2], millis.back());
  std::filesystem::remove(log);
  return 0;
}
