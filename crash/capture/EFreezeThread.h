// The freeze detector: while freeze detection is on, a thread of its own probes the GUI thread
// with a queued call its event loop answers. When the GUI thread has not answered for the freeze
// time (monotonic time, counted from the first unanswered probe), its registers and stack are
// copied, an EFrozenApplication is dispatched as if that thread had raised it where it hangs, and
// the thread goes on; it was stopped only for the copy. One report per freeze: counting starts
// again only after the GUI thread has answered. The report's window shows once it answers.
#pragma once
#include <chrono>
#include <memory>

namespace veldorin::crash {

inline constexpr std::chrono::milliseconds kFreezeProbeTimeout{50};
inline constexpr std::chrono::milliseconds kFreezeQuietPeriod{300};
inline constexpr std::chrono::milliseconds kFreezeWindowRetry{50};

class TFreezeThread final {
 public:
  TFreezeThread();
  // Ends the thread within one probe and one sleep (longer while it waits in the dispatcher).
  ~TFreezeThread();
  TFreezeThread(const TFreezeThread&) = delete;
  TFreezeThread& operator=(const TFreezeThread&) = delete;

  struct TState;

 private:
  std::shared_ptr<TState> state_;
};

// Starts the one detector when the current options are active with freeze detection on, and it is
// not running yet (nothing inside the development environment).
void StartFreezeThread();
// Stops and frees it, when it runs.
void StopFreezeThread();
bool FreezeThreadRunning();

}  // namespace veldorin::crash
