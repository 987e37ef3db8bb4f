// A small program that carries the crash reporter, for the tests: each scenario raises one kind of
// exception on one road, as the desk would, and prints what the program itself saw.
//   reporter_demo SCENARIO
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/TReporterScreenLink.h"
#include "crash/engine/EDispatcher.h"
#include "crash/engine/EFreezeThread.h"
#include "crash/engine/EProcessException.h"
#include "crash/engine/EReportHooks.h"
#include "crash/engine/ELastResort.h"
#include "crash/engine/ERaiseHooks.h"
#include "crash/sending/ESendBugReport.h"
#include "crash/component/ExceptionLog.h"
#include "crash/component/TZorvakLog.h"
#include "crash/core/EModules.h"
#include "crash/windows/EDialogCommon.h"
#include "crash/windows/ESendProgress.h"
#include "crash/core/EThreadStop.h"
#include "crash/report/ELogFile.h"
#include "crash/report/EModulesList.h"
#include "crash/report/EReportFiles.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/SysUtils.h"

namespace {

using namespace veldorin;

// Message boxes are answered at once and told on standard error, with a word when a send-progress
// window still stands under one.
class TAnsweringDialogs final : public vcl::Dialogs {
 public:
  void ShowMessage(const std::string& text) override {
    std::fprintf(stderr, "message box: %s\n", text.c_str());
    for (QWidget* w : QApplication::topLevelWidgets())
      if (dynamic_cast<crash::TSendProgressWindow*>(w) && w->isVisible())
        std::fprintf(stderr, "message box over the progress window\n");
  }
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

// The program's own exception, thrown for a report that a handler above makes.
__attribute__((noinline)) void RaiseCaughtAndReport() {
  try {
    throw win::Exception("Primeira falha");
  } catch (...) {
    const crash::TExceptionObject object = crash::MakeExceptionObject(std::current_exception());
    crash::ExceptionManager(object, crash::RaiseAddressOf(object), crash::kDispatchApplication, 0);
  }
}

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
  // A user sees the window before closing it: it is closed on the tick after the one that found it.
  auto seen = std::make_shared<QPointer<QWidget>>();
  QObject::connect(answerer.get(), &QTimer::timeout, [seen] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal == seen->data()) {
      std::fprintf(stderr, "dialog: %s\n", modal->windowTitle().toStdString().c_str());
      *seen = nullptr;
      modal->close();
      return;
    }
    *seen = modal;
  });
  answerer->start(20);
  return answerer;
}

// The reporter's dialog is answered by the Escape key, sent as input while it is up, and how long
// it stayed up after the key is told.
std::unique_ptr<QTimer> AnswerDialogsByEscape() {
  auto answerer = std::make_unique<QTimer>();
  QObject::connect(answerer.get(), &QTimer::timeout, [] {
    static QWidget* answered = nullptr;
    static std::chrono::steady_clock::time_point sent;
    QWidget* modal = QApplication::activeModalWidget();
    if (answered && modal != answered) {
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
      std::fprintf(stderr, "dialog closed %lld ms after Escape\n", static_cast<long long>(took.count()));
      answered = nullptr;
    }
    if (!modal || modal == answered) return;
    std::fprintf(stderr, "dialog: %s\n", modal->windowTitle().toStdString().c_str());
    answered = modal;
    sent = std::chrono::steady_clock::now();
    QWidget* target = modal->focusWidget() ? modal->focusWidget() : modal;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
  });
  answerer->start(20);
  return answerer;
}

// The reporter's dialog is left up, and told once.
std::unique_ptr<QTimer> WatchDialogUp() {
  auto watcher = std::make_unique<QTimer>();
  QObject::connect(watcher.get(), &QTimer::timeout, [] {
    static bool told = false;
    if (!told && QApplication::activeModalWidget()) {
      told = true;
      std::fprintf(stderr, "dialog up\n");
    }
  });
  watcher->start(20);
  return watcher;
}

enum class TAnswer { CloseBox, Escape, None };

// Runs `code` as the click handler of a button in a real window, through the screen layer's
// dispatch, so an exception goes to the application's handling.
int RunAsEvent(int argc, char** argv, void (*code)(), TAnswer answer = TAnswer::CloseBox,
               void (*afterLink)() = nullptr) {
  vcl::TApplication app(argc, argv);
  app::TReporterScreenLink link;
  if (afterLink) afterLink();
  TAnsweringDialogs dialogs;
  vcl::ScopedDialogs scoped(dialogs);
  QWidget window;
  QPushButton button("Gravar", &window);
  QObject::connect(&button, &QPushButton::clicked, [code] { vcl::Dispatch(code); });
  window.show();
  const auto answerer = answer == TAnswer::CloseBox ? AnswerDialogsByCloseBox()
                        : answer == TAnswer::Escape ? AnswerDialogsByEscape()
                                                    : WatchDialogUp();
  QTimer::singleShot(0, &button, [&button] {
    button.click();
    QCoreApplication::quit();
  });
  QApplication::exec();
  std::fprintf(stderr, "program goes on\n");
  return 0;
}

// An endless recursion between two routines, as between two event handlers that call each other.
__attribute__((noinline)) int RecurseB(int depth);
__attribute__((noinline)) int RecurseA(int depth) {
  volatile char frame[512];
  frame[depth % 512] = static_cast<char>(depth);
  return RecurseB(depth + 1) + frame[depth % 512];
}
__attribute__((noinline)) int RecurseB(int depth) {
  volatile char frame[512];
  frame[depth % 512] = static_cast<char>(depth);
  return RecurseA(depth + 1) + frame[depth % 512];
}
void Overflow() { std::printf("%d\n", RecurseA(0)); }

// A worker's exception, handed to the reporter as the application's handler would, while the
// GUI thread waits for that worker: by joining it, or on a mutex the worker holds meanwhile.
__attribute__((noinline)) void RaiseInWorker() { throw win::Exception("Falha no trabalhador"); }
void ReportFromWorker() {
  try {
    RaiseInWorker();
  } catch (...) {
    const crash::TExceptionObject object = crash::MakeExceptionObject(std::current_exception());
    crash::ExceptionManager(object, crash::RaiseAddressOf(object), crash::kDispatchApplication, 0);
  }
}
void JoinWorker() {
  std::thread worker(ReportFromWorker);
  worker.join();
  std::fprintf(stderr, "worker joined\n");
}
void WaitOnWorkersMutex() {
  std::mutex lock;
  std::atomic<bool> held{false};
  std::thread worker([&] {
    std::lock_guard guard(lock);
    held = true;
    ReportFromWorker();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  { std::lock_guard guard(lock); }
  worker.join();
  std::fprintf(stderr, "worker's mutex taken\n");
}
// A worker reports while the GUI thread raises too: the GUI thread waits for the global lock
// while the worker's dialog is up on it.
std::thread g_reportingWorker;
void RaiseWhileWorkerReports() {
  g_reportingWorker = std::thread(ReportFromWorker);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RaiseInHandler();
}

// The button's handler raises; the reporter's dialog is `dialog`, which answers as a user would.
int RunWithDialog(int argc, char** argv, crash::TExceptionDialog dialog) {
  vcl::TApplication app(argc, argv);
  app::TReporterScreenLink link;
  crash::SetExceptionDialog(std::move(dialog));
  TAnsweringDialogs dialogs;
  vcl::ScopedDialogs scoped(dialogs);
  QWidget window;
  QPushButton button("Gravar", &window);
  QObject::connect(&button, &QPushButton::clicked, [] { vcl::Dispatch(RaiseInHandler); });
  window.show();
  QTimer::singleShot(0, &button, [&button] {
    button.click();
    QCoreApplication::quit();
  });
  QApplication::exec();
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
  // Said once the GUI thread runs again; the program ends 1.5 s later.
  const auto unblocked = [] {
    std::fprintf(stderr, "unblocked\n");
    QTimer::singleShot(1500, [] { QCoreApplication::quit(); });
  };
  std::function<void()> next;
  auto blocks = std::make_shared<std::vector<int>>();
  if (scenario == "freeze-early") {
    // Frozen before the event loop ever ran: the detector's first probe is never answered.
    BlockGuiThread(std::chrono::milliseconds(3000));
    unblocked();
  } else if (scenario == "freeze-retry") {
    // The first copy of the frozen thread fails (it does not take the stop signal yet); the
    // detector tries again while the thread is still frozen.
    next = [unblocked] {
      sigset_t stop;
      sigemptyset(&stop);
      sigaddset(&stop, crash::ThreadStopSignal());
      pthread_sigmask(SIG_BLOCK, &stop, nullptr);
      BlockGuiThread(std::chrono::milliseconds(1600));
      pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
      BlockGuiThread(std::chrono::milliseconds(2400));
      unblocked();
    };
  } else if (scenario == "freeze-quit" || scenario == "freeze-off") {
    // Stopped right after the freeze, while its report waits for this thread to show its window:
    // the program quits, or switches the detector off first.
    next = [scenario, &options] {
      BlockGuiThread(std::chrono::milliseconds(2500));
      std::fprintf(stderr, "unblocked\n");
      if (scenario == "freeze-off") {
        const auto start = std::chrono::steady_clock::now();
        options.SetFreezeDetection(false);
        const auto took = std::chrono::steady_clock::now() - start;
        std::fprintf(stderr, "switched off: %d in %lld ms\n", crash::FreezeThreadRunning() ? 1 : 0,
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
      }
      QCoreApplication::quit();
    };
  } else {
    // Blocks in slices with the event loop running between them.
    if (scenario == "freeze") *blocks = {3000};
    else if (scenario == "busy") {
      // Well under the freeze time of 1 s: a loaded machine runs the answer late.
      *blocks = {600, 600};
      blocks->insert(blocks->end(), 20, 50);
    }
    next = [&next, blocks, unblocked] {
      const int time = blocks->front();
      blocks->erase(blocks->begin());
      BlockGuiThread(std::chrono::milliseconds(time));
      if (!blocks->empty()) {
        QTimer::singleShot(time >= 600 ? 400 : 0, next);
        return;
      }
      unblocked();
    };
  }
  if (next) QTimer::singleShot(500, next);
  QApplication::exec();
  std::fprintf(stderr, "program goes on\n");
  return 0;
}

// Workers for reports that pause them, each counting its rounds: some allocate in arenas of their
// own and free each other's blocks, print through stdio and load and unload libraries; one only
// computes; one only loads and unloads libraries; and some wait in the kernel most of the time: one
// sleeps 1 ms at a time, one waits on a condition variable 1 ms at a time, one reads a pipe a byte
// at a time, one reads lines of a pipe through stdio. The pipes are fed by Feed().
class TBusyWorkers final {
 public:
  TBusyWorkers() {
    if (::pipe2(bytes_, O_CLOEXEC) != 0 || ::pipe2(lines_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    lineStream_ = ::fdopen(lines_[0], "r");
    if (!lineStream_) throw std::runtime_error("fdopen");
    for (std::size_t i = 0; i < kCount; ++i) threads_.emplace_back([this, i] { Run(i); });
  }
  ~TBusyWorkers() {
    stop_ = true;
    // The readers see the end of their pipes.
    ::close(bytes_[1]);
    ::close(lines_[1]);
    waiting_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    for (auto& handed : handed_) std::free(handed.exchange(nullptr));
    ::close(bytes_[0]);
    std::fclose(lineStream_);
  }
  TBusyWorkers(const TBusyWorkers&) = delete;
  TBusyWorkers& operator=(const TBusyWorkers&) = delete;

  static constexpr std::array<const char*, 10> kNames{"mixed 0",  "mixed 1", "mixed 2", "mixed 3",
                                                      "computes", "loads",   "sleeps",  "condition",
                                                      "pipe",     "stream"};
  static constexpr std::size_t kCount = kNames.size();

  std::vector<std::uint64_t> Rounds() const {
    std::vector<std::uint64_t> rounds;
    for (const auto& r : rounds_) rounds.push_back(r.load());
    return rounds;
  }
  // Gives each pipe reader `count` rounds' worth.
  void Feed(int count) {
    for (int i = 0; i < count; ++i) {
      if (::write(bytes_[1], "b", 1) != 1 || ::write(lines_[1], "linha\n", 6) != 6)
        std::fprintf(stderr, "cannot feed the pipes\n");
    }
  }

 private:
  static constexpr std::size_t kMixed = 4;
  __attribute__((noinline)) void Mixed(std::size_t index) {
    void* blocks[8];
    for (std::size_t k = 0; k < std::size(blocks); ++k) blocks[k] = std::malloc(32 + 700 * k);
    // A block from the next worker's arena is freed here, one from this arena there.
    std::free(handed_[index].exchange(std::malloc(200)));
    std::free(handed_[(index + 1) % kMixed].exchange(nullptr));
    std::fprintf(stdout, "round %zu\n", index);
    std::fprintf(stderr, "%s", "");
    for (const char* name : {"libm.so.6", "libanl.so.1"})
      if (void* library = dlopen(name, RTLD_NOW)) dlclose(library);
    for (void* block : blocks) std::free(block);
  }
  // False when the worker's source has ended.
  __attribute__((noinline)) bool Round(std::size_t index) {
    const std::string_view name = kNames[index];
    if (index < kMixed) {
      Mixed(index);
    } else if (name == "computes") {
      volatile std::uint64_t sink = 0;
      for (int i = 0; i < 10000; ++i) sink = sink + static_cast<std::uint64_t>(i);
    } else if (name == "loads") {
      if (void* library = dlopen("libanl.so.1", RTLD_NOW)) dlclose(library);
    } else if (name == "sleeps") {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else if (name == "condition") {
      std::unique_lock lock(lock_);
      waiting_.wait_for(lock, std::chrono::milliseconds(1));
    } else if (name == "pipe") {
      char byte = 0;
      if (::read(bytes_[0], &byte, 1) != 1) return false;
    } else if (name == "stream") {
      char line[32];
      if (!std::fgets(line, sizeof line, lineStream_)) return false;
    }
    rounds_[index].fetch_add(1);
    return true;
  }
  void Run(std::size_t index) {
    while (!stop_.load() && Round(index)) {
    }
  }

  std::atomic<bool> stop_{false};
  std::array<std::atomic<std::uint64_t>, kCount> rounds_{};
  std::array<std::atomic<void*>, kMixed> handed_{};
  int bytes_[2] = {-1, -1}, lines_[2] = {-1, -1};
  std::FILE* lineStream_ = nullptr;
  std::mutex lock_;
  std::condition_variable waiting_;
  std::vector<std::thread> threads_;
};

// REPORTS reports from a button, with behaviour bits 0x05 (every other thread paused), while
// the workers run. Each report's dialog waits until the workers stand still, feeds the pipes and
// looks at the workers' rounds twice, 30 ms apart; after the last one, whether every worker went
// on. Tells, for each worker, in how
// many dialogs it moved and whether it went on.
int RunPausedWorkers(int argc, char** argv, int reports) {
  vcl::TApplication app(argc, argv);
  app::TReporterScreenLink link;
  crash::CurrentZorvakLogOptions().SetBehaviourSwitches(0x05);
  // So many errors in a minute would end the program otherwise.
  crash::CurrentZorvakLogOptions().SetErrorCountMode(0);
  TBusyWorkers workers;
  workers.Feed(4);
  int dialogs = 0;
  std::array<int, TBusyWorkers::kCount> moved{};
  int caughtLate = 0;
  crash::SetExceptionDialog([&](const crash::TZorvakExceptionRecord&, const crash::TDialogCall&) {
    // A busy machine may not run a worker to a safe point within the pause's start bound; the
    // pause goes on catching it while the window is up. Up to 20 s for all to stand still.
    auto before = workers.Rounds();
    for (int i = 0; i < 400; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto now = workers.Rounds();
      if (now == before) break;
      if (i == 0) ++caughtLate;
      before = now;
    }
    workers.Feed(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ++dialogs;
    const auto after = workers.Rounds();
    for (std::size_t i = 0; i < moved.size(); ++i)
      if (after[i] != before[i]) ++moved[i];
    crash::TDialogResult result;
    result.Shown = true;
    return result;
  });
  TAnsweringDialogs answering;
  vcl::ScopedDialogs scoped(answering);
  QWidget window;
  QPushButton button("Gravar", &window);
  QObject::connect(&button, &QPushButton::clicked, [] { vcl::Dispatch(RaiseInHandler); });
  window.show();
  QTimer::singleShot(0, &button, [&] {
    for (int i = 0; i < reports; ++i) button.click();
    const auto before = workers.Rounds();
    workers.Feed(4);
    // Up to 30 s for a round of each: a loaded machine may take long over one.
    auto after = workers.Rounds();
    for (int i = 0; i < 3000; ++i) {
      bool all = true;
      for (std::size_t k = 0; k < before.size(); ++k) all = all && after[k] > before[k];
      if (all) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      after = workers.Rounds();
    }
    int movedAny = 0;
    bool resumed = true;
    for (std::size_t i = 0; i < before.size(); ++i) {
      std::fprintf(stderr, "worker %s: moved in %d dialogs, went on %d\n", TBusyWorkers::kNames[i], moved[i],
                   after[i] > before[i] ? 1 : 0);
      movedAny += moved[i] != 0;
      resumed = resumed && after[i] > before[i];
    }
    std::fprintf(stderr, "dialogs: %d\nmoved during a dialog: %d\nresumed: %d\ncaught after the window was up: %d\n",
                 dialogs, movedAny, resumed ? 1 : 0, caughtLate);
    QCoreApplication::quit();
  });
  QApplication::exec();
  return 0;
}

// The most memory the program ever held resident, as the kernel counted it.
void PrintPeakMemory() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return;
  char line[256];
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) std::fprintf(stderr, "peak memory: %ld kB\n", std::atol(line + 6));
  std::fclose(status);
}

std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// The send-progress window as the user sees it: told when it shows (its caption, and whether it
// stands centred in the work area or in its bottom right corner), at each new status and bar
// position, and when it goes.
std::unique_ptr<QTimer> WatchProgressWindow() {
  auto watcher = std::make_unique<QTimer>();
  auto up = std::make_shared<bool>(false);
  auto status = std::make_shared<QString>();
  auto bar = std::make_shared<int>(0);
  QObject::connect(watcher.get(), &QTimer::timeout, [up, status, bar] {
    crash::TSendProgressWindow* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* window = dynamic_cast<crash::TSendProgressWindow*>(w); window && window->isVisible()) shown = window;
    if (shown && !*up) {
      *up = true;
      status->clear();
      *bar = 0;
      const QRect area = crash::WorkArea(), at = shown->geometry();
      const char* place = (at.center() - area.center()).manhattanLength() <= 2 ? "centred"
                          : at.right() == area.right() && at.bottom() == area.bottom() ? "corner"
                                                                                       : "elsewhere";
      std::fprintf(stderr, "progress window: %s %s\n", shown->windowTitle().toStdString().c_str(), place);
    }
    if (shown && shown->Status().text() != *status) {
      *status = shown->Status().text();
      std::fprintf(stderr, "progress status: %s\n", status->toStdString().c_str());
    }
    if (shown && shown->Bar().value() != *bar) {
      *bar = shown->Bar().value();
      std::fprintf(stderr, "progress bar: %d\n", *bar);
    }
    if (!shown && *up) {
      *up = false;
      std::fprintf(stderr, "progress window: gone\n");
    }
  });
  watcher->start(10);
  return watcher;
}

// The report goes by mail through the SMTP server on ZV_SMTP_PORT (or by the mail mode
// ZV_MAIL_MODE), and to ZV_WEB_URL (by the web
// mode ZV_WEB_MODE, HTTP when not given) when they are given: one exception for each
// recipient of ZV_RECIPIENTS ('|' between them), raised by a click in a real window; the
// dialog says "send", with the screenshot box checked unless ZV_SCREENSHOT_BOX is "0"; the
// progress window shows unless ZV_PROGRESS_WINDOW is "0"; ZV_ATTACHED_FILES are attached beside it.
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
  if (Env("ZV_PROGRESS_WINDOW") == "0") delivery &= static_cast<std::uint16_t>(~crash::kDeliveryShowProgress);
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
  options.SetAttachedFiles(Env("ZV_ATTACHED_FILES"));
  std::vector<std::string> recipients;
  for (std::string rest = Env("ZV_RECIPIENTS", "suporte@veldorin.test");;) {
    const auto bar = rest.find('|');
    recipients.push_back(rest.substr(0, bar));
    if (bar == std::string::npos) break;
    rest.erase(0, bar + 1);
  }
  // Where the report's screenshot lies when its files are gathered, and who may use it.
  crash::GlobalZorvakLogEvents().OnAttachedFilesRequest = [](const crash::TZorvakExceptionRecord& record,
                                                             std::vector<std::string>&) {
    struct stat file {}, folder {};
    if (!record.Screenshot || lstat(record.Screenshot->File().c_str(), &file) != 0 ||
        lstat(record.Screenshot->Folder().c_str(), &folder) != 0)
      return;
    std::fprintf(stderr, "screenshot: %s file %o folder %o\n", record.Screenshot->File().c_str(),
                 static_cast<unsigned>(file.st_mode), static_cast<unsigned>(folder.st_mode));
  };
  vcl::TApplication app(argc, argv);
  app::TReporterScreenLink link;
  // The dialog says "send" (installed after the screen link, which installs the real one).
  crash::SetExceptionDialog([](const crash::TZorvakExceptionRecord& record, const crash::TDialogCall&) {
    std::fprintf(stderr, "dialog: %s\n", record.ExceptionObject.Message.c_str());
    crash::TDialogResult result;
    result.Shown = true;
    result.Send = true;
    result.Screenshot = Env("ZV_SCREENSHOT_BOX", "1") != "0";
    return result;
  });
  TAnsweringDialogs dialogs;
  vcl::ScopedDialogs scoped(dialogs);
  QWidget window;
  window.resize(320, 200);
  QPushButton button("Gravar", &window);
  QObject::connect(&button, &QPushButton::clicked, [] { vcl::Dispatch(RaiseInHandler); });
  window.show();
  const auto progressWatcher = WatchProgressWindow();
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
  PrintPeakMemory();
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

// --- faults the process cannot survive: each ends the program by its signal ---------------------

// Not of the program's own code: a fault here is the C library's.
const char* volatile g_badText = reinterpret_cast<const char*>(0x10);

__attribute__((noinline)) std::size_t FaultInLibrary() {
  const std::size_t length = std::strlen(g_badText);
  asm volatile("" ::: "memory");  // no tail call: this routine keeps its frame
  return length + 1;
}

// The library without the reporter's data, loaded from the build; its routine `name`. Tells where
// the library lies, so the test can turn reported addresses into its own.
void* ForeignFunction(const char* name) {
  void* library = dlopen(FOREIGN_LIB, RTLD_NOW);
  void* function = library ? dlsym(library, name) : nullptr;
  Dl_info info{};
  if (!function || dladdr(function, &info) == 0) {
    std::fprintf(stderr, "no %s in the foreign library\n", name);
    std::exit(5);
  }
  std::fprintf(stderr, "foreign base: %lx\n", reinterpret_cast<unsigned long>(info.dli_fbase));
  return function;
}

// A fault inside one of the library's exported functions, called from the program's code.
__attribute__((noinline)) void FaultInForeignLibrary() {
  auto* measure = reinterpret_cast<std::size_t (*)(const char*)>(ForeignFunction("foreign_measure"));
  std::fprintf(stderr, "%zu\n", measure(g_badText));
  asm volatile("" ::: "memory");
}

// An endless recursion inside the library.
__attribute__((noinline)) void OverflowInForeignLibrary() {
  auto* recurse = reinterpret_cast<int (*)(int)>(ForeignFunction("foreign_recurse"));
  std::fprintf(stderr, "%d\n", recurse(0));
  asm volatile("" ::: "memory");
}

// The program's own exception, raised in a callback the library makes.
__attribute__((noinline)) void RaiseInForeignCallback() { throw win::Exception("Falha dentro da biblioteca"); }
void CallThroughForeignLibrary() {
  auto* call = reinterpret_cast<int (*)(void (*)())>(ForeignFunction("foreign_call"));
  std::fprintf(stderr, "%d\n", call(RaiseInForeignCallback));
}

// Waits, in the C library's sleep, for a signal another process sends.
__attribute__((noinline)) void WaitToBeKilled() {
  std::fprintf(stderr, "waiting for a signal\n");
  for (;;) {
    sleep(20);
    asm volatile("" ::: "memory");
  }
}

// Endless recursion in the program's own code.
bool volatile g_deeper = true;
__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  return g_deeper ? Recurse(depth + 1) + frame[0] : 0;
}

// Writes past the end of a small block into the free block behind it, whose list link then
// leads the allocator to an unmapped address: the next allocations fault inside malloc.
// Called through pointers, so the compiler keeps every allocation as written.
void* (*volatile g_malloc)(std::size_t) = std::malloc;
void (*volatile g_free)(void*) = std::free;

__attribute__((noinline)) void MallocAfterOverrun() {
  char* block = static_cast<char*>(g_malloc(24));
  char* next = static_cast<char*>(g_malloc(24));
  g_free(next);
  char* link = next == block + 32 ? block + 32 : next;  // the overrun lands on the freed block
  const std::uintptr_t bogus = 0x100000;
  const std::uintptr_t mangled = (reinterpret_cast<std::uintptr_t>(link) >> 12) ^ bogus;
  std::memcpy(link, &mangled, sizeof mangled);
  void* first = g_malloc(24);
  void* second = g_malloc(24);
  std::fprintf(stderr, "not reached %p %p %p %p\n", first, second, static_cast<void*>(block), static_cast<void*>(next));
}

__attribute__((noinline)) void FreeTwice(std::size_t size) {
  void* block = g_malloc(size);
  g_free(block);
  g_free(block);
  std::fprintf(stderr, "not reached\n");
}

__attribute__((noinline)) void AbortOnHandlerThread() { std::abort(); }

void ThrowFromNoexcept() noexcept { RaiseUncaught(); }

// The routine that starts a worker which fails: the report names it in the worker's calling
// thread block.
__attribute__((noinline)) void StartWorker() {
  std::thread worker(RaiseUncaught);
  worker.join();
}
__attribute__((noinline)) void TerminateOnHandlerThread() { ThrowFromNoexcept(); }

// The reporter's handler thread runs `fault` instead of the core procedure; an exception of the
// main thread starts it.
int FaultOnHandlerThread(void (*fault)()) {
  static void (*chosen)() = fault;
  crash::SetProcessException([](const crash::TDispatchRequest&) {
    chosen();
    return false;
  });
  RaiseCaughtAndReport();
  std::fprintf(stderr, "not reached\n");
  return 0;
}

int volatile g_offset = 0;
__attribute__((noinline)) int ParseNumber(const std::string& text) { return std::stoi(text) + g_offset; }

void ReportCaught(const char* what) {
  const crash::TExceptionObject object = crash::MakeExceptionObject(std::current_exception());
  std::fprintf(stderr, "%s\n", what);
  crash::ExceptionManager(object, crash::RaiseAddressOf(object), crash::kDispatchApplication, 0);
}

// The program's own exception, caught and reported; then a foreign one, caught and reported: the
// second report has the stack of its own raise.
int CaughtForeignAfterOwn() {
  try {
    RaiseCaughtAndReport();
  } catch (...) {
  }
  try {
    std::fprintf(stderr, "parsed %d\n", ParseNumber("sem número"));
  } catch (const std::invalid_argument&) {
    ReportCaught("caught invalid_argument");
  }
  return 0;
}

int EightThreadsFault() {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&ready] {
      ++ready;
      while (ready.load() < 8) {
      }
      std::fprintf(stderr, "%zu\n", FaultInLibrary());
    });
  for (auto& t : threads) t.join();
  std::fprintf(stderr, "not reached\n");
  return 0;
}

// While a worker's report is being made (the worker holds the reporter's lock), the main thread
// forks; the child's own uncaught exception must still be reported and end it by SIGABRT.
int ForkWhileReporting() {
  static std::atomic<bool> reporting{false};
  crash::SetProcessException([](const crash::TDispatchRequest& request) {
    reporting = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return crash::ProcessException(request);
  });
  std::thread worker([] {
    try {
      RaiseCaughtAndReport();
    } catch (...) {
      ReportCaught("worker reports");
    }
  });
  while (!reporting.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const pid_t child = fork();
  if (child == 0) {
    // Another log, so the child's report cannot meet the parent's.
    crash::CurrentZorvakLogOptions().SetLogFilePath((std::filesystem::current_path() / "forked").string());
    RaiseUncaught();
  }
  // Up to 40 s for the child's full report: a loaded machine takes long over one.
  int status = 0;
  for (int waited = 0; waited < 4000 && waitpid(child, &status, WNOHANG) == 0; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (WIFSIGNALED(status))
    std::fprintf(stderr, "fork child ended by signal %d\n", WTERMSIG(status));
  else
    std::fprintf(stderr, "fork child did not end by a signal (%d)\n", status);
  if (!WIFSIGNALED(status)) kill(child, SIGKILL);
  worker.join();
  return 0;
}

// A thread started before the reporter, as a library's start-up might: it recurses without end
// once told to. Only in its own scenario.
std::atomic<bool> g_earlyGo{false};
bool StartsEarlyThread() {
  std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (!f) return false;
  char line[512] = {};
  const std::size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  const std::string args(line, n);
  if (args.find("early-thread-overflow") == std::string::npos) return false;
  std::thread([] {
    while (!g_earlyGo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::fprintf(stderr, "%d\n", Recurse(0));
  }).detach();
  return true;
}
const bool g_earlyThread = StartsEarlyThread();

// A thread started before the reporter that sleeps 6 s in usleep, tells how long it slept, then
// faults in the C library. Only in its own scenario.
bool StartsSleepingThread() {
  std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (!f) return false;
  char line[512] = {};
  const std::size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  if (std::string(line, n).find("early-sleep") == std::string::npos) return false;
  std::thread([] {
    const auto start = std::chrono::steady_clock::now();
    const int result = usleep(6000000);
    const auto slept =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "slept %lld ms (%d)\n", static_cast<long long>(slept), result);
    std::fprintf(stderr, "%zu\n", FaultInLibrary());
  }).detach();
  return true;
}
const bool g_sleepingThread = StartsSleepingThread();

// Run as the crash helper with ZV_HELPER_FDS set: writes there every descriptor the helper
// inherited and what it leads to, before the reporter's start-up takes over.
bool ListsHelperDescriptors() {
  const char* list = std::getenv("ZV_HELPER_FDS");
  if (!list || !std::getenv("VELDORIN_CRASH_HELPER")) return false;
  std::FILE* out = std::fopen(list, "w");
  if (!out) return false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    std::fprintf(out, "%s %s\n", entry.path().filename().c_str(), target.c_str());
  }
  std::fclose(out);
  return true;
}
const bool g_helperDescriptors = ListsHelperDescriptors();

// What the test does to the process after its reporter started and before it crashes
// (ZV_BEFORE_CRASH, several parted by commas): "delete" the program's file, "replace" it by a
// script, "nproc" leave it no process slot (as an ordinary user when run as root), "as" leave it
// no address space, "open-database" hold a file open as the desk holds its database, "nofile" use
// every descriptor under a limit lowered to 64, "nofile-low" lower the limit below every open
// descriptor, "fsize" limit the size of a file to 8 KB.
void BeforeCrash(const std::string& what, const char* program) {
  if (const auto comma = what.find(','); comma != std::string::npos) {
    BeforeCrash(what.substr(0, comma), program);
    BeforeCrash(what.substr(comma + 1), program);
    return;
  }
  if (what == "nofile" || what == "nofile-low") {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = what == "nofile" ? 64 : 3;
    if (setrlimit(RLIMIT_NOFILE, &files) != 0) std::fprintf(stderr, "cannot limit descriptors\n");
    int taken = 0;
    while (open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) ++taken;
    std::fprintf(stderr, "descriptors taken: %d (%s)\n", taken, std::strerror(errno));
  } else if (what == "fsize") {
    const rlimit size{8192, 8192};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) std::fprintf(stderr, "cannot limit file sizes\n");
  } else if (what == "delete" || what == "replace") {
    char path[4096] = {};
    if (!realpath(program, path) || unlink(path) != 0) std::fprintf(stderr, "cannot remove %s\n", program);
    if (what == "replace") {
      const std::string ran = std::filesystem::path(path).parent_path() / "script-ran";
      std::FILE* script = std::fopen(path, "w");
      if (script) {
        std::fprintf(script, "#!/bin/sh\necho ran > '%s'\n", ran.c_str());
        std::fclose(script);
        chmod(path, 0755);
      }
    }
  } else if (what == "nproc") {
    if (geteuid() == 0) {
      // Root has no process limit: the crash comes as another user, whose log folder is open to it.
      const std::string folder = std::filesystem::current_path().string();
      chmod(folder.c_str(), 0777);
      if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
        std::fprintf(stderr, "cannot become another user\n");
      prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    }
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) std::fprintf(stderr, "cannot limit processes\n");
  } else if (what == "open-database") {
    // A database file the desk holds open, as the data layer opens it (inherited by children).
    if (open("desk.fdb", O_RDWR | O_CREAT, 0600) < 0) std::fprintf(stderr, "cannot open the database\n");
  } else if (what == "as") {
    const rlimit little{32 << 20, 32 << 20};
    if (setrlimit(RLIMIT_AS, &little) != 0) std::fprintf(stderr, "cannot limit the address space\n");
  }
  std::fprintf(stderr, "before crash: %s\n", what.c_str());
}

// The program's side of the event tests, as the environment asks: ZV_EVENTS tells every exception
// event of the program's global handler, ZV_NO_PROGRAM_HANDLER leaves the program without a
// handled-exception handler of its own, ZV_COMPONENT puts a component on the program's form that
// tells its events and adds its data, ZV_CUSTOM_DATA adds the program's own data, ZV_FILTER_KIND
// adds a filter of that kind for every exception that hands it back to the program unreported,
// ZV_FILTER_TERMINATE a filter for every exception that lets the report go on with that stored
// terminate choice.
std::unique_ptr<crash::TZorvakLog> SetUpEvents() {
  crash::TZorvakLogEvents& events = crash::GlobalZorvakLogEvents();
  if (Env("ZV_EVENTS") == "1")
    events.OnExceptionNotify = [](const crash::TZorvakExceptionRecord& r, bool&) {
      std::fprintf(stderr, "exception event: %s\n", r.ExceptionObject.Message.c_str());
    };
  if (Env("ZV_NO_PROGRAM_HANDLER") == "1") events.OnHandledExceptionNotify = nullptr;
  if (Env("ZV_CUSTOM_DATA") == "1")
    events.OnCustomDataRequest = [](const crash::TZorvakExceptionRecord&, std::vector<std::string>& list) {
      list = {"Programa=1"};
    };
  if (const std::string kind = Env("ZV_FILTER_KIND"); !kind.empty()) {
    crash::TZorvakModuleOptions& options = crash::CurrentZorvakLogOptions();
    crash::TZorvakExceptionFilter filter;
    filter.ExceptionClassName = "Exception";
    filter.FilterKind = static_cast<std::uint8_t>(std::stoi(kind));
    filter.HandlerKind = crash::kFilterHandlerHandled;
    options.ExceptionsFilters().Add(filter);
    options.SetFiltersSwitch(true);
  }
  if (const std::string choice = Env("ZV_FILTER_TERMINATE"); !choice.empty()) {
    crash::TZorvakModuleOptions& options = crash::CurrentZorvakLogOptions();
    crash::TZorvakExceptionFilter filter;
    filter.ExceptionClassName = "Exception";
    filter.Action = 1;  // the report switch's dialog, as without the filter
    filter.HandlerKind = crash::kFilterHandlerReport;
    filter.TerminateChoice = static_cast<std::uint8_t>(std::stoi(choice));
    options.ExceptionsFilters().Add(filter);
    options.SetFiltersSwitch(true);
  }
  if (Env("ZV_COMPONENT") != "1") return nullptr;
  auto component = std::make_unique<crash::TZorvakLog>("ZorvakLog1");
  component->OnHandledExceptionNotify = [](const crash::TZorvakExceptionRecord& r, bool&) {
    std::fprintf(stderr, "component handled event: %s\n", r.ExceptionObject.Message.c_str());
  };
  component->OnExceptionNotify = [](const crash::TZorvakExceptionRecord& r, bool&) {
    std::fprintf(stderr, "component event: %s\n", r.ExceptionObject.Message.c_str());
  };
  component->OnCustomDataRequest = [](const crash::TZorvakExceptionRecord&, std::vector<std::string>& list) {
    list = {"Componente=3"};
  };
  return component;
}

// The routine of the library loaded by a module scenario.
void (*g_moduleRoutine)() = nullptr;
void CallModuleRoutine() { g_moduleRoutine(); }

// Loads the library and finds one of its routines; nullptr when it cannot.
void (*ModuleRoutine(const char* library, const char* name))() {
  void* handle = dlopen(library, RTLD_NOW);
  if (!handle) return nullptr;
  auto* routine = reinterpret_cast<void (*)()>(dlsym(handle, name));
  Dl_info info{};
  if (!routine || dladdr(reinterpret_cast<void*>(routine), &info) == 0) return nullptr;
  std::fprintf(stderr, "module base: %lx\n", reinterpret_cast<unsigned long>(info.dli_fbase));
  return routine;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "component") == 0) {
    // A component on a form of a program whose reporter is not active.
    vcl::TApplication app(argc, argv);
    app::TReporterScreenLink link;
    TAnsweringDialogs dialogs;
    vcl::ScopedDialogs scoped(dialogs);
    crash::TZorvakLog component("ZorvakLog1");
    std::fprintf(stderr, "component made\n");
    return 0;
  }
  crash::TExceptionLog reporter;
  // Where the program lies, so the test can turn reported addresses into file addresses.
  std::fprintf(stderr, "base: %lx\n", static_cast<unsigned long>(crash::ProgramModuleHandle()));
  crash::GlobalZorvakLogEvents().OnHandledExceptionNotify = [](const crash::TZorvakExceptionRecord& r, bool&) {
    std::fprintf(stderr, "handled event: %s\n", r.ExceptionObject.Message.c_str());
  };
  if (const std::string logSwitches = Env("ZV_LOG_SWITCHES"); !logSwitches.empty())
    crash::CurrentZorvakLogOptions().SetLogSwitches(static_cast<std::uint8_t>(std::stoi(logSwitches)));
  const std::string scenario = argc > 1 ? argv[1] : "";
  const std::unique_ptr<crash::TZorvakLog> component = SetUpEvents();
  // The log's folder (ZV_LOG_FOLDER), as the options would name it.
  if (const std::string folder = Env("ZV_LOG_FOLDER"); !folder.empty()) {
    crash::CurrentZorvakLogOptions().SetLogFilePath(folder);
    crash::SetLastResortLogFile(crash::CurrentZorvakLogOptions().GetLogFileName());
  }
  if (const std::string what = Env("ZV_BEFORE_CRASH"); !what.empty()) BeforeCrash(what, argv[0]);
  // The dialog to show (ZV_REPORT_SWITCH) and the log switches (ZV_LOG_SWITCHES), when given.
  if (const std::string value = Env("ZV_REPORT_SWITCH"); !value.empty())
    crash::CurrentZorvakLogOptions().SetReportSwitch(static_cast<std::uint8_t>(std::stoi(value)));
  if (const std::string value = Env("ZV_LOG_SWITCHES"); !value.empty())
    crash::CurrentZorvakLogOptions().SetLogSwitches(static_cast<std::uint8_t>(std::stoi(value, nullptr, 0)));
  if (scenario == "button") return RunAsEvent(argc, argv, RaiseInHandler);
  if (scenario == "password") {
    // Protected debug data opens with what the program's handler answers (ZV_PASSWORD).
    crash::GlobalZorvakLogEvents().OnPasswordRequest = [](const crash::TZorvakExceptionRecord&, std::string& password) {
      password = Env("ZV_PASSWORD");
    };
    return RunAsEvent(argc, argv, RaiseInHandler);
  }
  if (scenario == "paused-workers") return RunPausedWorkers(argc, argv, argc > 2 ? std::stoi(argv[2]) : 100);
  if (scenario == "send") return RunSends(argc, argv);
  if (scenario == "errors") return RunErrors(argc, argv);
  if (scenario == "segv") return RunAsEvent(argc, argv, [] { WriteThroughNull(nullptr); });
  if (scenario == "divzero") return RunAsEvent(argc, argv, [] { std::printf("%d\n", Divide(7, 0)); });
  if (scenario.starts_with("freeze-") && scenario != "freeze-switch") return RunFreeze(argc, argv, scenario);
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
    filter.HandlerKind = crash::kFilterHandlerReport;
    options.ExceptionsFilters().Add(filter);
    options.SetFiltersSwitch(true);
    // The steps the user types join the logged report too.
    options.SetLogSwitches(options.LogSwitches() | 2);
    const int code = RunWithDialog(argc, argv, [](const crash::TZorvakExceptionRecord&, const crash::TDialogCall&) {
      crash::TDialogResult result;
      result.Shown = true;
      result.ReproduceText = "Abri o pedido e cliquei em Gravar.";
      return result;
    });
    std::fprintf(stderr, "program goes on\n");
    return code;
  }
  if (scenario == "overflow-handler") return RunAsEvent(argc, argv, Overflow);
  if (scenario == "overflow-queued") {
    // The recursion runs from a queued call of the event loop, outside any event handler.
    vcl::TApplication app(argc, argv);
    app::TReporterScreenLink link;
    TAnsweringDialogs dialogs;
    vcl::ScopedDialogs scoped(dialogs);
    const auto answerer = AnswerDialogsByCloseBox();
    QWidget window;
    window.show();
    QMetaObject::invokeMethod(qApp, [] { Overflow(); }, Qt::QueuedConnection);
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QApplication::exec();
    std::fprintf(stderr, "program goes on\n");
    return 0;
  }
  if (scenario == "reserve") {
    // The address-space reserve is there from start-up: a 5 MB mapping without access.
    int reserves = 0;
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    unsigned long from = 0, to = 0;
    char perms[8] = {};
    char line[512];
    while (maps && std::fgets(line, sizeof line, maps))
      if (std::sscanf(line, "%lx-%lx %7s", &from, &to, perms) == 3 && to - from == 0x500000 &&
          std::strcmp(perms, "---p") == 0)
        ++reserves;
    if (maps) std::fclose(maps);
    std::fprintf(stderr, "reserves: %d\n", reserves);
    return 0;
  }
  if (scenario == "email") {
    // The user gives an e-mail address in the dialog; the dialog tells what the log holds while
    // it is up.
    return RunWithDialog(argc, argv, [](const crash::TZorvakExceptionRecord& record, const crash::TDialogCall&) {
      const std::string log = record.CurrentModuleOptions->GetLogFileName();
      std::fprintf(stderr, "entries while the dialog is up: %d\n", crash::TLogFile(log, true).GetCount());
      crash::TDialogResult result;
      result.Shown = true;
      result.UserEmail = "ana@farmacia.test";
      return result;
    });
  }
  if (scenario == "priority") {
    // The sender runs on the handler thread: it tells its priority and the program's.
    crash::TZorvakModuleOptions& options = crash::CurrentZorvakLogOptions();
    options.SetMailDeliveryKind(2);
    options.SetReportSwitch(0);
    const int program = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    crash::SetReportSender([program](const crash::TZorvakExceptionRecord&, bool) {
      std::fprintf(stderr, "handler nice %d, program nice %d\n", getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())),
                   program);
      return true;
    });
    try {
      RaiseCaught();
      throw win::Exception("Enviada");
    } catch (...) {
      const crash::TExceptionObject object = crash::MakeExceptionObject(std::current_exception());
      crash::ExceptionManager(object, crash::RaiseAddressOf(object), crash::kDispatchApplication, 0);
    }
    return 0;
  }
  if (scenario == "switched-off") {
    // The reporter switched off at run time: the class library's own message box shows.
    crash::CurrentZorvakLogOptions().SetActive(false);
    return RunAsEvent(argc, argv, RaiseInHandler);
  }
  if (scenario == "end-of-except") {
    // Behaviour bit 8: an exception the program catches is reported as handled when its handler
    // ends; one that the application's handler reported already is not reported again.
    crash::TZorvakModuleOptions& options = crash::CurrentZorvakLogOptions();
    options.SetBehaviourSwitches(static_cast<std::uint16_t>(options.BehaviourSwitches() | 0x100));
    RaiseCaught();
    try {
      std::stoi("doze");
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "caught: %s\n", e.what());
    }
    return RunAsEvent(argc, argv, RaiseInHandler);
  }
  if (scenario == "no-pump") {
    // Behaviour bit 0 on and bit 1 off: the GUI thread does not pump while it waits.
    crash::TZorvakModuleOptions& options = crash::CurrentZorvakLogOptions();
    options.SetBehaviourSwitches(static_cast<std::uint16_t>((options.BehaviourSwitches() | 1) & ~2));
    return RunAsEvent(argc, argv, RaiseInHandler);
  }
  if (scenario == "join") return RunAsEvent(argc, argv, JoinWorker);
  if (scenario == "mutex") return RunAsEvent(argc, argv, WaitOnWorkersMutex);
  if (scenario == "lock-input") {
    const int code = RunAsEvent(argc, argv, RaiseWhileWorkerReports, TAnswer::Escape);
    if (g_reportingWorker.joinable()) g_reportingWorker.join();
    return code;
  }
  if (scenario == "dialog-up") return RunAsEvent(argc, argv, RaiseInHandler, TAnswer::None);
  if (scenario == "uncaught") RaiseUncaught();
  if (scenario == "module" && argc > 2) {
    // A library with its own reporter raises; nothing catches it.
    void* library = dlopen(argv[2], RTLD_NOW);
    if (!library) return 3;
    auto* raise = reinterpret_cast<void (*)()>(dlsym(library, "ModuleLibRaise"));
    Dl_info info{};
    if (!raise || dladdr(reinterpret_cast<void*>(raise), &info) == 0) return 4;
    std::fprintf(stderr, "module base: %lx\n", reinterpret_cast<unsigned long>(info.dli_fbase));
    // An upgrade puts the file ZV_NEW_LIBRARY names in the loaded library's place ("-": the
    // file is removed), after the reporter has read the library (as an earlier report would have).
    if (const std::string upgrade = Env("ZV_NEW_LIBRARY"); !upgrade.empty()) {
      crash::RefreshModulesList(crash::ModuleRegistry());
      if (upgrade == "-" ? unlink(argv[2]) != 0 : rename(upgrade.c_str(), argv[2]) != 0)
        std::fprintf(stderr, "cannot upgrade the library\n");
    }
    raise();
  }
  if ((scenario == "module-caught" || scenario == "module-button") && argc > 2) {
    // A library with its own reporter raises: it catches the exception itself, or it raises in
    // a button's handler.
    g_moduleRoutine = ModuleRoutine(argv[2], scenario == "module-caught" ? "ModuleLibRaiseCaught" : "ModuleLibRaise");
    if (!g_moduleRoutine) return 4;
    if (scenario == "module-button") return RunAsEvent(argc, argv, CallModuleRoutine);
    g_moduleRoutine();
    return 0;
  }
  if (scenario == "module-unload" && argc > 2) {
    // The library is loaded and unloaded again; its finaliser may report (ZV_REPORT_AT_UNLOAD).
    void* handle = dlopen(argv[2], RTLD_NOW);
    if (!handle) return 4;
    dlclose(handle);
    std::fprintf(stderr, "program goes on\n");
    return 0;
  }
  if (scenario == "reported") {
    // The program catches its exception and hands it to the reporter itself.
    RaiseCaughtAndReport();
    return 0;
  }
  if (scenario == "caught-end-of-except") {
    // Behaviour bit 8: the exception the program caught is reported when its handler ends.
    crash::TZorvakModuleOptions& options = crash::CurrentZorvakLogOptions();
    options.SetBehaviourSwitches(static_cast<std::uint16_t>(options.BehaviourSwitches() | 0x100));
    RaiseCaught();
    return 0;
  }
  if (scenario == "segv-then-uncaught") {
    RunAsEvent(argc, argv, [] { WriteThroughNull(nullptr); });
    RaiseUncaught();
  }
  if (scenario == "thread") {
    // A named worker, as the desk names its own.
    std::thread worker([] {
      pthread_setname_np(pthread_self(), "zv-requisicao");
      RaiseUncaught();
    });
    worker.join();
  }
  if (scenario == "calling-thread") StartWorker();
  if (scenario == "thread-from-own-stack") {
    // A thread started from a stack of the program's own making, with no mapping above it.
    const std::size_t size = 64 * 1024, page = 4096;
    void* area = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED || mprotect(static_cast<char*>(area) + size, page, PROT_NONE) != 0) return 3;
    static ucontext_t back, own;
    getcontext(&own);
    own.uc_stack.ss_sp = area;
    own.uc_stack.ss_size = size;
    own.uc_link = &back;
    makecontext(&own, [] { std::thread([] {}).join(); }, 0);
    swapcontext(&back, &own);
    std::fprintf(stderr, "thread started from its own stack\n");
    return 0;
  }
  if (scenario == "event-fault") {
    // A handler of the reporter's own event that faults while the report is being made.
    crash::GlobalZorvakLogEvents().OnExceptionActionNotify = [](const crash::TZorvakExceptionRecord&,
                                                                crash::TZorvakActionType action, bool&) {
      if (action == crash::TZorvakActionType::atShowingExceptionInfo) WriteThroughNull(nullptr);
    };
    return RunAsEvent(argc, argv, RaiseInHandler);
  }
  if (scenario == "handled-event-throws") {
    // The program's handled-exception handler throws, then the program goes on.
    crash::GlobalZorvakLogEvents().OnHandledExceptionNotify = [](const crash::TZorvakExceptionRecord&, bool&) {
      throw std::runtime_error("Falha no aviso de exceção tratada");
    };
    RaiseCaught();
    std::fprintf(stderr, "program goes on\n");
    return 0;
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
  if (scenario == "own-fault") WriteThroughNull(nullptr);
  if (scenario == "malloc-fault") MallocAfterOverrun();
  if (scenario == "wait-for-kill") WaitToBeKilled();
  if (scenario == "foreign-fault") FaultInForeignLibrary();
  if (scenario == "foreign-overflow") OverflowInForeignLibrary();
  if (scenario == "foreign-overflow-worker") {
    std::thread worker(OverflowInForeignLibrary);
    worker.join();
  }
  if (scenario == "foreign-callback") return RunAsEvent(argc, argv, CallThroughForeignLibrary);
  if (scenario == "double-free-small") FreeTwice(32);
  if (scenario == "double-free-large") FreeTwice(64 * 1024);
  if (scenario == "abort-handler") return FaultOnHandlerThread(AbortOnHandlerThread);
  if (scenario == "terminate-handler") return FaultOnHandlerThread(TerminateOnHandlerThread);
  if (scenario == "library-fault-in-dialog")
    return RunAsEvent(argc, argv, RaiseInHandler, TAnswer::CloseBox, [] {
      crash::SetExceptionDialog([](const crash::TZorvakExceptionRecord&, const crash::TDialogCall&) {
        std::fprintf(stderr, "dialog up\n");
        std::fprintf(stderr, "%zu\n", FaultInLibrary());
        return crash::TDialogResult{};
      });
    });
  if (scenario == "overflow-worker") {
    std::thread worker([] { std::fprintf(stderr, "%d\n", Recurse(0)); });
    worker.join();
  }
  if (scenario == "early-thread-overflow" && g_earlyThread) {
    g_earlyGo = true;
    std::this_thread::sleep_for(std::chrono::seconds(15));
  }
  if (scenario == "early-sleep" && g_sleepingThread) std::this_thread::sleep_for(std::chrono::seconds(15));
  if (scenario == "eight-threads") return EightThreadsFault();
  if (scenario == "stoi-after-caught") return CaughtForeignAfterOwn();
  if (scenario == "fork-while-reporting") return ForkWhileReporting();
  if (scenario == "caught") {
    RaiseCaught();
    return 0;
  }
  std::fprintf(stderr, "unknown scenario\n");
  return 2;
}
