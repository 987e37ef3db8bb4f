/*
 * Makes switching Active or FreezeDetection on the options that govern the running exception start
 * or stop the freeze detector, and writes every change into the process's shared area. The
 * callbacks live in one process-wide slot behind a mutex; readers copy them under the lock and
 * call them outside it. DoChanged stores a marker byte and the saved options, and DoReload loads
 * them back with reloading_ set, so a DoChanged reached while loading writes nothing.
 */
#include "crash/core/EOptionsEx.h"

#include <mutex>
#include <sstream>

#include "crash/core/ECore.h"
#include "crash/core/ESharedArea.h"

namespace veldorin::crash {

namespace {

struct ControlSlot {
  std::mutex lock;
  TFreezeDetectorControl control;
};
ControlSlot& Slot() {
  static ControlSlot slot;
  return slot;
}

// Returns a copy so the callbacks run without the lock held, and a callback may call
// SetFreezeDetectorControl.
TFreezeDetectorControl Control() {
  std::lock_guard guard(Slot().lock);
  return Slot().control;
}

}  // namespace

void SetFreezeDetectorControl(TFreezeDetectorControl control) {
  std::lock_guard guard(Slot().lock);
  Slot().control = std::move(control);
}

TZorvakModuleOptionsEx::TZorvakModuleOptionsEx(const std::string& moduleName)
    : TZorvakModuleOptions(moduleName) {}

TZorvakModuleOptionsEx::~TZorvakModuleOptionsEx() {
  BeginUpdate();
  // The area is unlinked only when a DoChanged of this object created it.
  if (wroteArea_) CloseSharedArea(SharedAreaName());
}

std::string TZorvakModuleOptionsEx::SharedAreaName() const {
  return crash::SharedAreaName(CurrentProcessId(), Handle());
}

void TZorvakModuleOptionsEx::RestartFreezeDetector() {
  const TFreezeDetectorControl control = Control();
  if (data_.Active && data_.FreezeDetection) {
    if (control.Start) control.Start();
  } else if (control.Stop) {
    control.Stop();
  }
}

void TZorvakModuleOptionsEx::SetActive(bool value) {
  const TFreezeDetectorControl control = Control();
  // Both tests run before the base setter changes data_, so the detector restarts only when this
  // object governs the running exception and the value really changes.
  const bool current = control.CurrentOptions && control.CurrentOptions() == this;
  const bool differs = value != data_.Active;
  TZorvakModuleOptions::SetActive(value);
  if (current && differs) RestartFreezeDetector();
}

void TZorvakModuleOptionsEx::SetFreezeDetection(bool value) {
  const TFreezeDetectorControl control = Control();
  const bool current = control.CurrentOptions && control.CurrentOptions() == this;
  const bool differs = value != data_.FreezeDetection;
  TZorvakModuleOptions::SetFreezeDetection(value);
  if (current && differs) RestartFreezeDetector();
}

void TZorvakModuleOptionsEx::DoChanged() {
  if (Handle() == 0 || reloading_) return;
  std::ostringstream stream;
  // Byte 1 marks the area as filled; DoReload ignores an area whose first byte is 0.
  stream.put(1);
  SaveToStream(stream);
  if (OpenSharedArea(SharedAreaName(), stream.str())) wroteArea_ = true;
}

void TZorvakModuleOptionsEx::DoReload() {
  const auto bytes = ReadSharedArea(SharedAreaName());
  if (!bytes || bytes->empty() || (*bytes)[0] == 0) return;
  std::istringstream stream(bytes->substr(1));
  const int version = DataVersion();
  // The bytes are read as the current data version, and the object's own version is restored
  // afterwards.
  SetDataVersion(kCurrentOptionsDataVersion);
  reloading_ = true;
  LoadFromStream(stream);
  reloading_ = false;
  SetDataVersion(version);
}

}  // namespace veldorin::crash
