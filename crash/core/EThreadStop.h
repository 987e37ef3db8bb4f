// Stops another thread of the process just long enough to copy its registers and up to 100 KB of
// its stack: a real-time signal sent with tgkill runs a handler on that thread which copies them
// into a buffer prepared beforehand and returns, so the thread goes on at once. The copy is
// resolved afterwards, never while the thread is stopped (it may hold the allocator's or the
// loader's lock). A thread that does not answer in time is reported as not answering and never
// waited for. One capture at a time; any thread may call, itself included.
#pragma once
#include <sys/types.h>
#include <sys/ucontext.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace veldorin::crash {

inline constexpr std::size_t kMaxThreadStackCopy = 102400;
inline constexpr std::chrono::milliseconds kThreadAnswerTimeout{500};

enum class TThreadStopResult : std::uint8_t {
  Copied,        // registers and stack copied
  NotAnswering,  // the thread did not run the handler in time (blocked signal, stopped thread)
  NoThread,      // no such thread, or it ended before it answered
  Failed,        // the signal could not be sent or its handler installed
};

struct TThreadCapture {
  TThreadStopResult Result = TThreadStopResult::Failed;
  pid_t ThreadId = 0;
  std::array<long long, NGREG> Registers{};  // indexed by REG_RAX, REG_RIP, ...
  std::uintptr_t InstructionPointer = 0;
  std::uintptr_t StackPointer = 0;
  std::uintptr_t FramePointer = 0;
  std::vector<std::uint8_t> Stack;  // the bytes from StackPointer up
};

// The real-time signal the stop handler answers.
int ThreadStopSignal();
// Installs the stop handler (once; it stays for the life of the process, since a late signal to a
// thread that had it blocked must never meet the default action). False when it cannot be.
bool InstallThreadStopHandler();
TThreadCapture CaptureThread(pid_t threadId, std::chrono::milliseconds timeout = kThreadAnswerTimeout);

}  // namespace veldorin::crash
