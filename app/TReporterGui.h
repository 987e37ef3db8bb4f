// What the crash reporter's dispatcher needs of the GUI thread, over Qt: which thread it is, a
// bounded pump that drops input for all but the reporter's windows, the focused control,
// queued calls that wait for the GUI thread a bounded time, and the freeze
// detector's probe. Detach is called before the application object goes: from then on nothing is
// queued to it any more, whoever still holds these services.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>

#include "crash/capture/EGuiServices.h"

namespace veldorin::app {

class TReporterGui final : public crash::TGuiServices {
 public:
  bool IsGuiThread() override;
  void PumpMessages() override;
  crash::TFocusedControl FocusedControl() override;
  bool RunOnGuiThread(const std::function<void()>& code, std::chrono::milliseconds startTimeout) override;
  crash::TGuiProbe ProbeGuiThread(std::chrono::milliseconds timeout) override;
  void Detach();

  // The probe in flight; shared with the queued call, which may run after the caller gave up.
  struct TProbeState {
    std::mutex Lock;
    std::condition_variable Answered;
    bool Pending = false;     // queued and not yet answered
    bool WindowShown = false;  // a visible top-level window, as the last answer saw it
  };

 private:
  std::mutex attachLock_;
  bool detached_ = false;
  std::shared_ptr<TProbeState> probe_ = std::make_shared<TProbeState>();
};

}  // namespace veldorin::app
