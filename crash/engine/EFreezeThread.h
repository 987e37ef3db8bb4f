// The freeze detector: while freeze detection is on, a thread of its own probes the GUI thread
// every 50 ms with a queued call its event loop answers. When the GUI thread has not answered nor
// run its event loop for the freeze time (monotonic time, counted from the last time it did), its
// registers and stack are copied, an EFrozenApplication is dispatched as if that thread had raised
// it where it hangs, and the thread goes on; it was stopped only for the copy. One report per
// freeze: counting starts again only after the GUI thread has answered. When the thread could not
// be copied, nothing is reported and counting starts again. The report's window shows once the
// GUI thread answers.
#pragma once
#include <chrono>
#include <memory>

namespace veldorin::crash {

inline constexpr std::chrono::milliseconds kFreezeProbeTimeout{50};
// Between an answer and the next probe.
inline constexpr std::chrono::milliseconds kFreezeProbeInterval{50};
inline constexpr std::chrono::milliseconds kFreezeWindowRetry{50};

class TFreezeThread final {
 public:
  TFreezeThread();
  // Ends the thread within one probe and one sleep; a report it is making goes on without
  // waiting for the GUI thread any more, and ends first.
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
