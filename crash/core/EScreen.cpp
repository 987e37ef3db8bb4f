/*
 * Forwards the reporter's window, clipboard, message-box and screen queries to the installed
 * TScreenServices, and gives a neutral answer when none is installed. The implementation and the
 * windows saved by SaveProcessWindows share one static state behind a mutex. Each helper copies
 * the shared_ptr under the lock and calls the services without it, so an implementation replaced
 * meanwhile stays alive until the call returns.
 */
#include "crash/core/EScreen.h"

#include <algorithm>
#include <mutex>

namespace veldorin::crash {

namespace {

struct State {
  std::mutex lock;
  std::shared_ptr<TScreenServices> services;
  std::vector<WindowId> saved;
};
State& Screen() {
  static State state;
  return state;
}

}  // namespace

std::shared_ptr<TScreenServices> SetScreenServices(std::shared_ptr<TScreenServices> services) {
  std::lock_guard guard(Screen().lock);
  // The swap hands the old implementation back to the caller; the saved windows came from it, so
  // they are cleared.
  std::swap(Screen().services, services);
  Screen().saved.clear();
  return services;
}

std::shared_ptr<TScreenServices> ScreenServices() {
  std::lock_guard guard(Screen().lock);
  return Screen().services;
}

bool ProcessHasIDEWindow() {
  auto s = ScreenServices();
  return s && s->ProcessHasIDEWindow();
}

WindowId FindProcessWindow() {
  auto s = ScreenServices();
  return s ? s->FindProcessWindow() : 0;
}

TWindowRect GetProcessWindowsRect() {
  auto s = ScreenServices();
  return s ? s->GetProcessWindowsRect() : TWindowRect{};
}

void SaveProcessWindows() {
  auto s = ScreenServices();
  // The windows are listed before the lock is taken, so the services never run under it.
  std::vector<WindowId> windows = s ? s->ProcessWindows() : std::vector<WindowId>{};
  std::lock_guard guard(Screen().lock);
  Screen().saved = std::move(windows);
}

// A window is new when it belongs to the process now and was not in the last saved list; before
// any save, every process window is new.
bool IsNewProcessWindow(WindowId window) {
  if (window == 0 || !IsWindowOfCurrentProcess(window)) return false;
  std::lock_guard guard(Screen().lock);
  const auto& saved = Screen().saved;
  return std::find(saved.begin(), saved.end(), window) == saved.end();
}

bool IsWindowOfCurrentProcess(WindowId window) {
  auto s = ScreenServices();
  if (!s || window == 0) return false;
  const auto windows = s->ProcessWindows();
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

bool CopyTextToClipboard(const std::string& text) {
  auto s = ScreenServices();
  return s && s->CopyTextToClipboard(text);
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) {
  auto s = ScreenServices();
  return s ? s->MessageBox(text, caption, style) : kBoxAnswerNone;
}

bool BringApplicationToFront() {
  auto s = ScreenServices();
  if (!s) return false;
  // Both calls go to one implementation, even if another is installed meanwhile.
  const WindowId window = s->FindProcessWindow();
  return window != 0 && s->RestoreAndActivate(window);
}

TScreenFacts PrimaryScreenFacts() {
  auto s = ScreenServices();
  return s ? s->PrimaryScreen() : TScreenFacts{};
}

std::pair<std::string, std::string> DefaultPrinterFacts() {
  auto s = ScreenServices();
  return s ? s->DefaultPrinter() : std::pair<std::string, std::string>{};
}

}  // namespace veldorin::crash
