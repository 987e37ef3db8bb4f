// Pauses other threads of the process while a report is up, and lets them go on after it. A
// real-time signal runs a handler on the thread, which waits there until the pause ends.
// A thread is paused only where it holds none of the locks that the report and the GUI thread
// still need while it stays paused (the allocator's, stdio's, the dynamic loader's): while it
// runs the main program's own code, never inside a shared library (the C library, the loader,
// the C++ run-time, Qt), never inside dlopen (a library's start-up runs with the loader's lock
// held) and never inside the reporter (TPauseExempt); or while it waits in the kernel in a call
// that holds none of them (a sleep, a poll, a condition variable, a read: see SafeWait), where it
// stays until the pause ends and then goes on with its call as if nothing had come. A thread
// found elsewhere is asked again a moment later, and only while it is running or in such a wait:
// a thread waiting for anything else is not woken by the asking. The asking goes on in the
// background for as long as the pause lasts, so a thread that wakes up is caught soon after; and
// a thread that passes a pause point of the reporter's hooks on its way back to the program's
// code pauses there. A thread that blocks the signal is left running; one that a busy machine
// did not run in time is asked again.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace veldorin::crash {

// How long the start of a pause waits for the threads to be caught before the report goes on;
// the rest are caught in the background.
inline constexpr std::chrono::milliseconds kThreadPauseStart{1000};
// Between two askings of a thread that was not at a safe point.
inline constexpr std::chrono::milliseconds kThreadPauseRetry{1};

// The real-time signal the pause handler answers.
int ThreadPauseSignal();
bool InstallThreadPauseHandler();

// While one lives, the calling thread is never paused: the reporter's own work on the program's
// threads, a dlopen, the leak detector's lists. Signal-safe to test; nothing allocates.
// How deep the calling thread is in such regions; static TLS of its own, which the pause
// handler reads without the loader's help. Only TPauseExempt changes it.
inline thread_local int t_pauseExemptDepth __attribute__((tls_model("initial-exec"))) = 0;

class TPauseExempt final {
 public:
  // Inline: the leak detector's allocation road takes one.
  TPauseExempt() { ++t_pauseExemptDepth; }
  ~TPauseExempt() { --t_pauseExemptDepth; }
  TPauseExempt(const TPauseExempt&) = delete;
  TPauseExempt& operator=(const TPauseExempt&) = delete;
};

// A point where the calling thread holds no lock of its own making, called by the reporter's
// hooks as they return to `caller`: when a pause waits for this thread and `caller` is the main
// program's code, the thread pauses here until the pause ends.
void PausePoint(std::uintptr_t caller);

class TThreadPause final {
 public:
  // Pauses `threads` (never the calling thread), waiting at most `start` for them.
  explicit TThreadPause(std::vector<pid_t> threads, std::chrono::milliseconds start = kThreadPauseStart);
  // Every paused thread goes on.
  ~TThreadPause();
  TThreadPause(const TThreadPause&) = delete;
  TThreadPause& operator=(const TThreadPause&) = delete;

  // The threads paused now.
  std::vector<pid_t> Paused() const;

 private:
  friend void PausePoint(std::uintptr_t caller);
  void Catch();
  // Takes the calling thread as paused when it is waited for; its gate value then.
  bool TakeHere(pid_t thread, std::uintptr_t caller);

  std::unique_lock<std::mutex> only_;  // one pause at a time
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> safeCode_;
  // Where a thread's safe wait may make its system call: the C library's code and the program's.
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> waitCode_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<pid_t> waiting_, paused_;
  bool ending_ = false, started_ = false;
  std::thread catcher_;
};

}  // namespace veldorin::crash
