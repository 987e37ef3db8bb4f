// What the crash reporter's dispatcher needs of the GUI thread, over Qt: which thread it is, a
// bounded pump that drops input, the focused control, and queued calls that wait.
#pragma once
#include "crash/capture/EGuiServices.h"

namespace veldorin::app {

class TReporterGui final : public crash::TGuiServices {
 public:
  bool IsGuiThread() override;
  void PumpMessages() override;
  crash::TFocusedControl FocusedControl() override;
  bool RunOnGuiThread(const std::function<void()>& code) override;
};

}  // namespace veldorin::app
