// What the crash reporter's dispatcher needs of the GUI thread, over Qt: which thread it is, a
// bounded pump that drops input for all but the reporter's windows, the focused control,
// queued calls that wait for the GUI thread a bounded time, and the freeze
// detector's probe. Detach is called before the application object goes: from then on nothing is
// queued to it any more, whoever still holds these services.
#pragma once
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "crash/engine/EGuiServices.h"

namespace veldorin::app {

class TReporterGui final : public crash::TGuiServices {
 public:
  // Made on the GUI thread after the application object: it then follows the event loop and the
  // windows shown from the start.
  TReporterGui();
  ~TReporterGui() override;
  TReporterGui(const TReporterGui&) = delete;
  TReporterGui& operator=(const TReporterGui&) = delete;

  bool IsGuiThread() override;
  void PumpMessages() override;
  crash::TFocusedControl FocusedControl() override;
  bool RunOnGuiThread(const std::function<void()>& code, std::chrono::milliseconds startTimeout,
                      const std::function<bool()>& giveUp) override;
  crash::TGuiProbe ProbeGuiThread(std::chrono::milliseconds timeout) override;
  std::chrono::steady_clock::time_point LastActive() override;
  bool IsApplicationHandler(std::uintptr_t entry) override;
  // On the GUI thread.
  void Detach();

  // The probe in flight; shared with the queued call, which may run after the caller gave up.
  struct TProbeState {
    std::mutex Lock;
    std::condition_variable Answered;
    bool Pending = false;     // queued and not yet answered
    bool WindowShown = false;  // a visible top-level window, as the last answer saw it
    // A top-level window was shown, seen as it happened: a thread that never answers is watched.
    std::atomic<bool> WindowSeen{false};
    std::atomic<std::chrono::steady_clock::rep> LastActive{0};  // the event loop's last step
  };

 private:
  std::mutex attachLock_;
  bool detached_ = false;
  std::shared_ptr<TProbeState> probe_ = std::make_shared<TProbeState>();
  // What follows the GUI thread, made and undone on it.
  std::unique_ptr<QObject> watcher_;
  QMetaObject::Connection awake_, aboutToBlock_;
};

}  // namespace veldorin::app
