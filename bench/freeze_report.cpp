// The freeze detector's report latency, run by hand: an offscreen window whose GUI thread computes
// past the freeze time (1 s), each freeze starting at a random moment of the detector's probe
// cycle; measured from the freeze time to the report's notify event (the report is built then)
// and to its log entry on disk. The report's window is closed by its close box once it shows; the
// error-count action is off, so a run of freezes does not end the program.
// Usage: bench_freeze_report [freezes]
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <filesystem>
#include <string>
#include <vector>

#include "app/TReporterScreenLink.h"
#include "crash/engine/EDispatcher.h"
#include "crash/component/ExceptionLog.h"
#include "crash/engine/EZorvakLogEvents.h"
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
  // Frozen for `time`, and on until the log entry is written (at most 3 s more).
  const auto end = Clock::now() + time, limit = end + std::chrono::seconds(3);
  volatile unsigned sink = 0;
  while (Clock::now() < end || (g_logged.load() == 0 && Clock::now() < limit)) {
    for (int i = 0; i < 100000; ++i) sink = sink + 1;
    if (g_logged.load() == 0 && std::filesystem::exists(log)) g_logged = Clock::now().time_since_epoch().count();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int freezes = argc > 1 ? std::stoi(argv[1]) : 8;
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
  options.SetErrorCountMode(0);
  options.SetFreezeTime(1);
  options.SetFreezeDetection(true);
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  closer.start(20);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> phase(0, 99);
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
    if (--left > 0) QTimer::singleShot(700 + phase(random), freeze);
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
