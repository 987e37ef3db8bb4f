/*
 * One installed GUI services object is kept behind a mutex. SetGuiServices swaps in the new one
 * and returns the previous one, and GuiServices returns a shared copy that stays alive after a
 * later swap.
 */
#include "crash/engine/EGuiServices.h"

#include <mutex>

namespace veldorin::crash {
namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<TGuiServices>& Installed() {
  static std::shared_ptr<TGuiServices> services;
  return services;
}

}  // namespace

std::shared_ptr<TGuiServices> SetGuiServices(std::shared_ptr<TGuiServices> services) {
  std::lock_guard guard(Lock());
  std::swap(Installed(), services);
  return services;
}

std::shared_ptr<TGuiServices> GuiServices() {
  std::lock_guard guard(Lock());
  return Installed();
}

bool IsGuiThread() {
  auto services = GuiServices();
  // With no services installed, no thread counts as the GUI thread.
  return services && services->IsGuiThread();
}

}  // namespace veldorin::crash
