/*
 * Keeps the three installed report steps in function-local statics, each set and read under one
 * shared mutex. The getters hand back copies, so a report runs its own copy of a step while
 * another thread installs or clears it, and a step that was never installed comes back as an empty
 * function object.
 */
#include "crash/engine/EReportHooks.h"

#include <mutex>
#include <utility>

namespace veldorin::crash {
namespace {

// Function-local statics are built on first use, so the lock and the hooks exist however early in
// start-up a setter is called.
std::mutex& HookLock() {
  static std::mutex lock;
  return lock;
}
TExceptionDialog& DialogHook() {
  static TExceptionDialog dialog;
  return dialog;
}
TScreenshotStep& ScreenshotHook() {
  static TScreenshotStep step;
  return step;
}
TReportSender& SenderHook() {
  static TReportSender sender;
  return sender;
}

}  // namespace

void SetExceptionDialog(TExceptionDialog dialog) {
  std::lock_guard guard(HookLock());
  DialogHook() = std::move(dialog);
}

void SetScreenshotStep(TScreenshotStep step) {
  std::lock_guard guard(HookLock());
  ScreenshotHook() = std::move(step);
}

void SetReportSender(TReportSender sender) {
  std::lock_guard guard(HookLock());
  SenderHook() = std::move(sender);
}

TExceptionDialog InstalledExceptionDialog() {
  std::lock_guard guard(HookLock());
  return DialogHook();
}

TReportSender InstalledReportSender() {
  std::lock_guard guard(HookLock());
  return SenderHook();
}

TScreenshotStep InstalledScreenshotStep() {
  std::lock_guard guard(HookLock());
  return ScreenshotHook();
}

}  // namespace veldorin::crash
