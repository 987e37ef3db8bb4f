// The freeze detector's report latency, run by hand: an offscreen window whose GUI thread computes
// past the freeze time (1 s); measured from the freeze time to the report's notify event (the
// report is built then) and to its log entry on disk. Usage: bench_freeze_report [freezes]
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/TReporterScreenLink.h"
#include "crash/capture/EDispatcher.h"
#include "crash/capture/ExceptionLog.h"
#include "crash/capture/TZorvakLog.h"
#include "crash/core/ECore.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"

namespace {

using namespace veldorin;
using Clock = std::chrono::steady_clock;

class TSilentDialogs final : public vcl::Dialogs {
 public:
  void ShowMessage(const std::string&) override {}
  vcl::ModalResult AskYesNo(const std::string&) override { return vcl::ModalResult::No; }
  bool ChooseColor(int32_t&) override { return false; }
};

std::atomic<Clock::rep> g_notified{0};
std::atomic<Clock::rep> g_logged{0};

__attribute__((noinline)) void Spin(std::chrono::milliseconds time, const std::string& log) {
  const auto end = Clock::now() + time;
  volatile unsigned sink = 0;
  while (Clock::now() < end) {
    for (int i = 0; i < 100000; ++i) sink = sink + 1;
    if (g_logged.load() == 0 && std::filesystem::exists(log)) g_logged = Clock::now().time_since_epoch().count();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int freezes = argc > 1 ? std::stoi(argv[1]) : 5;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  crash::TExceptionLog reporter;
  vcl::TApplication app(argc, argv);
  app::TReporterScreenLink link;
  TSilentDialogs dialogs;
  vcl::ScopedDialogs scoped(dialogs);
  crash::GlobalZorvakLogEvents().OnExceptionNotify = [](const crash::TZorvakExceptionRecord&, bool&) {
    g_notified = Clock::now().time_since_epoch().count();
  };
  crash::TZorvakModuleOptions& options = crash::CurrentZorvakLogOptions();
  options.SetFreezeTime(1);
  options.SetFreezeDetection(true);
  const std::string log = std::filesystem::path(crash::GetApplicationFileName()).replace_extension(".elf").string();
  QWidget window;
  window.show();
  std::vector<double> toEvent, toLog;
  int left = freezes;
  std::function<void()> freeze = [&] {
    std::filesystem::remove(log);
    g_notified = 0;
    g_logged = 0;
    const auto start = Clock::now();
    Spin(std::chrono::milliseconds(1600), log);
    const auto limit = (start + std::chrono::seconds(1)).time_since_epoch().count();
    if (g_notified.load()) toEvent.push_back((g_notified.load() - limit) / 1e6);
    if (g_logged.load()) toLog.push_back((g_logged.load() - limit) / 1e6);
    if (--left > 0) QTimer::singleShot(700, freeze);
    else QTimer::singleShot(700, [] { QCoreApplication::quit(); });
  };
  QTimer::singleShot(500, freeze);
  QApplication::exec();
  std::filesystem::remove(log);
  auto show = [&](const char* what, std::vector<double> v) {
    if (v.empty()) {
      std::printf("%s: none of %d freezes\n", what, freezes);
      return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%s after the freeze time: median %.1f ms, max %.1f ms (%zu of %d freezes)\n", what,
                v[v.size() / 2], v.back(), v.size(), freezes);
  };
  show("report event", toEvent);
  show("log entry", toLog);
  return 0;
}
