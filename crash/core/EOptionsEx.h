// TZorvakModuleOptionsEx: the options object actually created for every module. It restarts the
// freeze detector when the current options switch it, and copies the options into the process's
// shared area on every change (DoReload reads them back). Same thread rules as the base class.
#pragma once
#include <functional>
#include <string>

#include "crash/core/EOptions.h"

namespace veldorin::crash {

// What the dispatcher and the freeze detector provide: which options govern the running
// exception, and how to start and stop the detector. Unset members mean "none".
struct TFreezeDetectorControl {
  std::function<const TZorvakModuleOptions*()> CurrentOptions;
  std::function<void()> Start;
  std::function<void()> Stop;
};
void SetFreezeDetectorControl(TFreezeDetectorControl control);

class TZorvakModuleOptionsEx final : public TZorvakModuleOptions {
 public:
  explicit TZorvakModuleOptionsEx(const std::string& moduleName);
  ~TZorvakModuleOptionsEx() override;

  void SetActive(bool value) override;
  void SetFreezeDetection(bool value) override;
  void DoChanged() override;
  void DoReload() override;

  std::string SharedAreaName() const;

 private:
  void RestartFreezeDetector();
  bool wroteArea_ = false;
  bool reloading_ = false;
};

}  // namespace veldorin::crash
