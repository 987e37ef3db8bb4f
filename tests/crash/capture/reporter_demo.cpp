// A small program that carries the crash reporter, for the tests: each scenario raises one kind of
// exception on one road, as the desk would, and prints what the program itself saw.
//   reporter_demo SCENARIO
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/TReporterScreenLink.h"
#include "crash/capture/EDispatcher.h"
#include "crash/capture/ERaiseHooks.h"
#include "crash/capture/ExceptionLog.h"
#include "crash/capture/TZorvakLog.h"
#include "crash/core/EModules.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/SysUtils.h"

namespace {

using namespace veldorin;

// Message boxes are answered at once and told on standard error.
class TAnsweringDialogs final : public vcl::Dialogs {
 public:
  void ShowMessage(const std::string& text) override { std::fprintf(stderr, "message box: %s\n", text.c_str()); }
  vcl::ModalResult AskYesNo(const std::string& text) override {
    std::fprintf(stderr, "question: %s\n", text.c_str());
    return vcl::ModalResult::No;
  }
  bool ChooseColor(int32_t&) override { return false; }
};

__attribute__((noinline)) void RaiseInHandler() { throw win::Exception("Falha no botão de teste"); }

__attribute__((noinline)) void WriteThroughNull(volatile int* target) { *target = 42; }

__attribute__((noinline)) int Divide(int a, int b) {
  volatile int divisor = b;
  return a / divisor;
}

__attribute__((noinline)) void RaiseUncaught() { throw win::Exception("Nada apanha esta"); }

__attribute__((noinline)) void RaiseCaught() {
  try {
    throw win::Exception("Apanhada pelo programa");
  } catch (const win::Exception& e) {
    std::fprintf(stderr, "caught: %s\n", e.what());
  }
}

// Runs `code` as the click handler of a button in a real window, through the screen layer's
// dispatch, so an exception goes to the application's handling.
int RunAsEvent(int argc, char** argv, void (*code)()) {
  vcl::TApplication app(argc, argv);
  app::TReporterScreenLink link;
  TAnsweringDialogs dialogs;
  vcl::ScopedDialogs scoped(dialogs);
  QWidget window;
  QPushButton button("Gravar", &window);
  QObject::connect(&button, &QPushButton::clicked, [code] { vcl::Dispatch(code); });
  window.show();
  // The reporter's dialog is answered by its close box, as a user would.
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      std::fprintf(stderr, "dialog: %s\n", modal->windowTitle().toStdString().c_str());
      modal->close();
    }
  });
  answerer.start(20);
  QTimer::singleShot(0, &button, [&button] {
    button.click();
    QCoreApplication::quit();
  });
  QApplication::exec();
  std::fprintf(stderr, "program goes on\n");
  return 0;
}

// One thread of the stress run: every other throw is caught where it is raised; the rest are
// caught by a handler above, which hands them to the reporter as the application's handler does.
__attribute__((noinline)) void RaiseForStressA() { throw win::Exception("Falha A"); }
__attribute__((noinline)) void RaiseForStressB() { throw win::Exception("Falha B"); }
void RaiseForStress(int thread, int) {
  if (thread % 2 == 0) RaiseForStressA();
  else RaiseForStressB();
}

void StressThread(int thread, int count) {
  for (int i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      try {
        RaiseForStress(thread, i);
      } catch (const win::Exception&) {
      }
      continue;
    }
    try {
      RaiseForStress(thread, i);
    } catch (...) {
      const crash::TExceptionObject object = crash::MakeExceptionObject(std::current_exception());
      crash::ExceptionManager(object, crash::RaiseAddressOf(object), crash::kDispatchApplication, 0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  crash::TExceptionLog reporter;
  // Where the program lies, so the test can turn reported addresses into file addresses.
  std::fprintf(stderr, "base: %lx\n", static_cast<unsigned long>(crash::ProgramModuleHandle()));
  crash::GlobalZorvakLogEvents().OnHandledExceptionNotify = [](const crash::TZorvakExceptionRecord& r, bool&) {
    std::fprintf(stderr, "handled event: %s\n", r.ExceptionObject.Message.c_str());
  };
  const std::string scenario = argc > 1 ? argv[1] : "";
  if (scenario == "button") return RunAsEvent(argc, argv, RaiseInHandler);
  if (scenario == "segv") return RunAsEvent(argc, argv, [] { WriteThroughNull(nullptr); });
  if (scenario == "divzero") return RunAsEvent(argc, argv, [] { std::printf("%d\n", Divide(7, 0)); });
  if (scenario == "uncaught") RaiseUncaught();
  if (scenario == "thread") {
    std::thread worker(RaiseUncaught);
    worker.join();
  }
  if (scenario == "event-fault") {
    // A handler of the reporter's own event that faults while the report is being made.
    crash::GlobalZorvakLogEvents().OnExceptionActionNotify = [](const crash::TZorvakExceptionRecord&,
                                                                crash::TZorvakActionType action, bool&) {
      if (action == crash::TZorvakActionType::atShowingExceptionInfo) WriteThroughNull(nullptr);
    };
    return RunAsEvent(argc, argv, RaiseInHandler);
  }
  if (scenario == "stress") {
    const int count = argc > 2 ? std::stoi(argv[2]) : 1000;
    crash::GlobalZorvakLogEvents().OnHandledExceptionNotify = nullptr;
    // Repeated errors are counted in their first report rather than logged again.
    crash::CurrentZorvakLogOptions().SetLogSwitches(crash::CurrentZorvakLogOptions().LogSwitches() | 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back(StressThread, t, count);
    for (auto& t : threads) t.join();
    std::fprintf(stderr, "stress done\n");
    return 0;
  }
  if (scenario == "caught") {
    RaiseCaught();
    return 0;
  }
  std::fprintf(stderr, "unknown scenario\n");
  return 2;
}
