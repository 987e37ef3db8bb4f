// A small program that carries the crash reporter, for the tests: each scenario raises one kind of
// exception on one road, as the desk would, and prints what the program itself saw.
//   reporter_demo SCENARIO
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/TReporterScreenLink.h"
#include "crash/capture/EDispatcher.h"
#include "crash/capture/EFreezeThread.h"
#include "crash/capture/EProcessException.h"
#include "crash/capture/ERaiseHooks.h"
#include "crash/capture/ESendBugReport.h"
#include "crash/capture/ExceptionLog.h"
#include "crash/capture/TZorvakLog.h"
#include "crash/core/EModules.h"
#include "crash/report/EReportFiles.h"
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

// The reporter's dialogs are answered by their close box, as a user would, while this lives.
std::unique_ptr<QTimer> AnswerDialogsByCloseBox() {
  auto answerer = std::make_unique<QTimer>();
  QObject::connect(answerer.get(), &QTimer::timeout, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      std::fprintf(stderr, "dialog: %s\n", modal->windowTitle().toStdString().c_str());
      modal->close();
    }
  });
  answerer->start(20);
  return answerer;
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
  const auto answerer = AnswerDialogsByCloseBox();
  QTimer::singleShot(0, &button, [&button] {
    button.click();
    QCoreApplication::quit();
  });
  QApplication::exec();
  std::fprintf(stderr, "program goes on\n");
  return 0;
}

// Keeps the calling thread busy computing for `time`, inside this routine, so a freeze report's
// address lies here.
__attribute__((noinline)) void BlockGuiThread(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  volatile std::uint64_t sink = 0;
  while (std::chrono::steady_clock::now() < end)
    for (int i = 0; i < 1000000; ++i) sink = sink + static_cast<std::uint64_t>(i);
}

// A window whose GUI thread blocks as `scenario` says, with freeze detection on and a freeze
// time of one second; the program goes on and ends 1.5 s after the last block.
int RunFreeze(int argc, char** argv, const std::string& scenario) {
  vcl::TApplication app(argc, argv);
  app::TReporterScreenLink link;
  TAnsweringDialogs dialogs;
  vcl::ScopedDialogs scoped(dialogs);
  const auto answerer = AnswerDialogsByCloseBox();
  crash::TZorvakModuleOptions& options = crash::CurrentZorvakLogOptions();
  options.SetFreezeTime(1);
  options.SetFreezeDetection(true);
  QWidget window;
  window.show();
  // Blocks in slices with the event loop running between them.
  auto blocks = std::make_shared<std::vector<int>>();
  if (scenario == "freeze") *blocks = {3000};
  else if (scenario == "busy") {
    *blocks = {900, 900};
    blocks->insert(blocks->end(), 20, 50);
  }
  std::function<void()> next;
  next = [&next, blocks] {
    const int time = blocks->front();
    blocks->erase(blocks->begin());
    BlockGuiThread(std::chrono::milliseconds(time));
    if (!blocks->empty()) {
      QTimer::singleShot(time >= 900 ? 400 : 0, next);
      return;
    }
    std::fprintf(stderr, "unblocked\n");
    QTimer::singleShot(1500, [] { QCoreApplication::quit(); });
  };
  QTimer::singleShot(500, next);
  QApplication::exec();
  std::fprintf(stderr, "program goes on\n");
  return 0;
}

std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// The report goes by mail through the SMTP server on ZV_SMTP_PORT (or by the mail mode
// ZV_MAIL_MODE), and to ZV_WEB_URL (by the web
// mode ZV_WEB_MODE, HTTP when not given) when they are given: one exception for each
// recipient of ZV_RECIPIENTS ('|' between them), raised by a click in a real window; the
// dialog says "send".
int RunSends(int argc, char** argv) {
  crash::TZorvakModuleOptions& options = crash::CurrentZorvakLogOptions();
  const char* mailMode = Env("ZV_SMTP_PORT").empty() ? "0" : "2";
  options.SetMailDeliveryKind(static_cast<std::uint8_t>(std::stoi(Env("ZV_MAIL_MODE", mailMode))));
  options.SetSMTPHost("127.0.0.1");
  options.SetSMTPPort(static_cast<std::uint16_t>(std::stoi(Env("ZV_SMTP_PORT", "25"))));
  options.SetMailSubject("Relatório de erro");
  options.SetMailBody("Erro na mesa de requisições.");
  options.SetZipPassword(Env("ZV_ZIP_PASSWORD"));
  std::uint16_t delivery = options.DeliverySwitches() | crash::kDeliveryShowResult | crash::kDeliveryXMLLog |
                           crash::kDeliveryScreenshot;
  if (!Env("ZV_BACKGROUND").empty()) delivery |= crash::kDeliveryInBackground;
  options.SetDeliverySwitches(delivery);
  if (const std::string url = Env("ZV_WEB_URL"); !url.empty()) {
    options.SetWebDeliveryKind(static_cast<std::uint8_t>(std::stoi(Env("ZV_WEB_MODE", "1"))));
    options.SetWebString(0, url);
    options.SetWebString(1, Env("ZV_WEB_USER"));
    options.SetWebString(2, Env("ZV_WEB_PASSWORD"));
    // Assigned to, category, project.
    options.SetTrackerString(0, "ana");
    options.SetTrackerString(1, "Crashes");
    options.SetTrackerString(2, "Veldorin");
  }
  if (!Env("ZV_KEEP_COPIES").empty())
    options.SetBehaviourSwitches(options.BehaviourSwitches() | crash::kBehaviourKeepZipCopies);
  std::vector<std::string> recipients;
  for (std::string rest = Env("ZV_RECIPIENTS", "suporte@veldorin.test");;) {
    const auto bar = rest.find('|');
    recipients.push_back(rest.substr(0, bar));
    if (bar == std::string::npos) break;
    rest.erase(0, bar + 1);
  }
  vcl::TApplication app(argc, argv);
  app::TReporterScreenLink link;
  // The dialog says "send" (installed after the screen link, which installs the real one).
  crash::SetExceptionDialog([](const crash::TZorvakExceptionRecord& record, const crash::TDialogCall&) {
    std::fprintf(stderr, "dialog: %s\n", record.ExceptionObject.Message.c_str());
    crash::TDialogResult result;
    result.Shown = true;
    result.Send = true;
    return result;
  });
  TAnsweringDialogs dialogs;
  vcl::ScopedDialogs scoped(dialogs);
  QWidget window;
  window.resize(320, 200);
  QPushButton button("Gravar", &window);
  QObject::connect(&button, &QPushButton::clicked, [] { vcl::Dispatch(RaiseInHandler); });
  window.show();
  QTimer::singleShot(0, &button, [&] {
    for (const std::string& recipient : recipients) {
      crash::CurrentZorvakLogOptions().SetMailRecipients(recipient);
      button.click();
      std::fprintf(stderr, "clicked for %s\n", recipient.c_str());
    }
    crash::WaitForSendThreads();
    QCoreApplication::quit();
  });
  QApplication::exec();
  std::fprintf(stderr, "program goes on\n");
  return 0;
}

// Five exceptions from five clicks, one after the other, with the error-count action of
// ZV_ERROR_MODE: three errors within a minute are too many.
int RunErrors(int argc, char** argv) {
  crash::TZorvakModuleOptions& options = crash::CurrentZorvakLogOptions();
  options.SetErrorCountMode(static_cast<std::uint8_t>(std::stoi(Env("ZV_ERROR_MODE", "0"))));
  options.SetErrorHistorySize(3);
  options.SetErrorCountNumber(1);
  vcl::TApplication app(argc, argv);
  app::TReporterScreenLink link;
  TAnsweringDialogs dialogs;
  vcl::ScopedDialogs scoped(dialogs);
  const auto answerer = AnswerDialogsByCloseBox();
  QWidget window;
  QPushButton button("Gravar", &window);
  QObject::connect(&button, &QPushButton::clicked, [] { vcl::Dispatch(RaiseInHandler); });
  window.show();
  QTimer::singleShot(0, &button, [&] {
    for (int i = 1; i <= 5; ++i) {
      button.click();
      std::fprintf(stderr, "click %d done\n", i);
    }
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
  if (scenario == "send") return RunSends(argc, argv);
  if (scenario == "errors") return RunErrors(argc, argv);
  if (scenario == "segv") return RunAsEvent(argc, argv, [] { WriteThroughNull(nullptr); });
  if (scenario == "divzero") return RunAsEvent(argc, argv, [] { std::printf("%d\n", Divide(7, 0)); });
  if (scenario == "freeze" || scenario == "busy") return RunFreeze(argc, argv, scenario);
  if (scenario == "freeze-switch") {
    // The options' switches start and stop the detector; stopping it takes one probe and one sleep.
    crash::TZorvakModuleOptions& options = crash::CurrentZorvakLogOptions();
    std::fprintf(stderr, "stored: %d\n", crash::FreezeThreadRunning() ? 1 : 0);
    options.SetFreezeDetection(true);
    std::fprintf(stderr, "switched on: %d\n", crash::FreezeThreadRunning() ? 1 : 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    options.SetFreezeDetection(false);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::fprintf(stderr, "switched off: %d in %lld ms\n", crash::FreezeThreadRunning() ? 1 : 0,
                 static_cast<long long>(took.count()));
    return 0;
  }
  if (scenario == "custom-data") {
    // The program's own data joins the report; a filter's message is shown instead of the real one.
    crash::GlobalZorvakLogEvents().OnCustomDataRequest = [](const crash::TZorvakExceptionRecord&,
                                                            std::vector<std::string>& list) {
      list = {"Pedido = 123", "Estacao=AB"};
    };
    crash::TZorvakModuleOptions& options = crash::CurrentZorvakLogOptions();
    crash::TZorvakExceptionFilter filter;
    filter.ExceptionClassName = "Exception";
    filter.ExceptionMessage = "Mensagem do filtro";
    filter.Action = 1;
    filter.HandlerKind = 2;
    options.ExceptionsFilters().Add(filter);
    options.SetFiltersSwitch(true);
    return RunAsEvent(argc, argv, RaiseInHandler);
  }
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
    // Thousands of errors a minute: the error-count action would end the run.
    crash::CurrentZorvakLogOptions().SetErrorCountMode(0);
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
