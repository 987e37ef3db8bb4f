#include "app/TReporterGui.h"

#include <QAbstractEventDispatcher>
#include <algorithm>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include "crash/engine/EDispatcher.h"
#include "platform/vcl/Application.h"
#include "crash/windows/EClassicDialog.h"
#include "crash/windows/EExceptionDialog.h"
#include "crash/windows/ERequestDialog.h"
#include "platform/vcl/Forms.h"

namespace veldorin::app {
namespace {

// A modal window of the reporter's own: its dialogs, the request for the steps, or a message
// box it shows while it makes a report.
bool IsReporterWindow(QWidget* window) {
  return dynamic_cast<crash::TClassicDialogWindow*>(window) || dynamic_cast<crash::TExceptionDialogWindow*>(window) ||
         dynamic_cast<crash::TRequestDialogWindow*>(window) ||
         (qobject_cast<QMessageBox*>(window) && crash::RaisingThreadId() != 0);
}

// Whether an input event goes to the reporter's modal window that is up, or to a pop-up of it.
bool ForModalWindow(QObject* target) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !IsReporterWindow(modal)) return false;
  if (auto* window = qobject_cast<QWindow*>(target)) {
    for (QWindow* w = window; w; w = w->transientParent())
      if (w == modal->windowHandle()) return true;
    return window->type() == Qt::Popup;
  }
  auto* widget = qobject_cast<QWidget*>(target);
  if (!widget) return false;
  return modal->isAncestorOf(widget) || widget == modal || widget->window()->windowType() == Qt::Popup;
}

// Eats keyboard and mouse input for the program's own windows while the reporter pumps, with a
// beep, as a modal window would; the reporter's own windows get theirs.
class TInputFilter final : public QObject {
 public:
  bool eventFilter(QObject* target, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
        if (ForModalWindow(target)) return false;
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress)
          QApplication::beep();
        return true;
      case QEvent::Quit:
        return true;
      default:
        return false;
    }
  }
};

// One call queued to the GUI thread. The caller may give up before the GUI thread takes it up;
// the call then never runs, since what it refers to is gone.
struct TQueuedCall {
  std::mutex Lock;
  std::condition_variable Changed;
  const std::function<void()>* Code = nullptr;
  bool Started = false, Done = false, Abandoned = false;
};


// Notes the showing of a top-level window as it happens, event loop or not.
class TWindowWatcher final : public QObject {
 public:
  explicit TWindowWatcher(std::shared_ptr<TReporterGui::TProbeState> probe) : probe_(std::move(probe)) {}
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && !probe_->WindowSeen.load(std::memory_order_relaxed))
      if (auto* widget = qobject_cast<QWidget*>(object); widget && IsApplicationWindow(*widget))
        probe_->WindowSeen.store(true, std::memory_order_relaxed);
    return false;
  }
  static bool IsApplicationWindow(const QWidget& widget) {
    return widget.isWindow() && widget.windowType() != Qt::Popup && widget.windowType() != Qt::ToolTip;
  }

 private:
  std::shared_ptr<TReporterGui::TProbeState> probe_;
};

void NoteActive(TReporterGui::TProbeState& probe) {
  probe.LastActive.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

}  // namespace

TReporterGui::TReporterGui() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !IsGuiThread()) return;
  watcher_ = std::make_unique<TWindowWatcher>(probe_);
  app->installEventFilter(watcher_.get());
  for (const QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && TWindowWatcher::IsApplicationWindow(*widget)) probe_->WindowSeen = true;
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    awake_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [probe = probe_] { NoteActive(*probe); });
    aboutToBlock_ =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [probe = probe_] { NoteActive(*probe); });
  }
}

TReporterGui::~TReporterGui() {
  // On the GUI thread with its application alive, undone as Detach does; elsewhere a watcher
  // still here belongs to an application gone.
  if (watcher_ && IsGuiThread()) Detach();
  if (watcher_) (void)watcher_.release();
}

std::chrono::steady_clock::time_point TReporterGui::LastActive() {
  return std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(probe_->LastActive.load(std::memory_order_relaxed)));
}

bool TReporterGui::IsApplicationHandler(std::uintptr_t entry) { return vcl::IsApplicationHandlerRoutine(entry); }

bool TReporterGui::IsGuiThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void TReporterGui::PumpMessages() {
  if (!IsGuiThread()) return;
  TInputFilter filter;
  QCoreApplication::instance()->installEventFilter(&filter);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QCoreApplication::instance()->removeEventFilter(&filter);
}

crash::TFocusedControl TReporterGui::FocusedControl() {
  crash::TFocusedControl control;
  QWidget* focus = QApplication::focusWidget();
  // The active form's class and caption, as the screen layer marks its windows.
  if (const QWidget* window = focus ? focus->window() : QApplication::activeWindow()) {
    const QVariant form_class = window->property(vcl::kFormClassProperty);
    if (form_class.isValid()) {
      control.FormClassName = form_class.toString().toStdString();
      // As the report takes it: at most 256 characters, control characters as blanks.
      QString text = window->windowTitle().left(256);
      for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');
      control.FormText = text.toStdString();
    }
  }
  if (!focus) return control;
  control.Window = static_cast<std::uintptr_t>(focus->winId());
  control.ClassName = focus->metaObject()->className();
  if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
    const QString text = edit->text();
    control.Text = edit->echoMode() == QLineEdit::Normal ? text.toStdString()
                                                         : std::string(static_cast<std::size_t>(text.size()), '*');
  }
  return control;
}

bool TReporterGui::RunOnGuiThread(const std::function<void()>& code, std::chrono::milliseconds startTimeout,
                                  const std::function<bool()>& giveUp) {
  if (IsGuiThread()) {
    code();
    return true;
  }
  auto call = std::make_shared<TQueuedCall>();
  call->Code = &code;
  {
    std::lock_guard attach(attachLock_);
    QCoreApplication* app = QCoreApplication::instance();
    if (detached_ || !app) return false;
    const bool queued = QMetaObject::invokeMethod(
        app,
        [call] {
          {
            std::lock_guard lock(call->Lock);
            if (call->Abandoned) return;
            call->Started = true;
          }
          struct TDone {
            TQueuedCall& Call;
            ~TDone() {
              std::lock_guard lock(Call.Lock);
              Call.Done = true;
              Call.Changed.notify_all();
            }
          } done{*call};
          (*call->Code)();
        },
        Qt::QueuedConnection);
    if (!queued) return false;
  }
  std::unique_lock lock(call->Lock);
  const auto started = [&] { return call->Started; };
  const bool bounded = startTimeout != crash::kGuiNoTimeout;
  const auto deadline = std::chrono::steady_clock::now() + (bounded ? startTimeout : std::chrono::milliseconds(0));
  // Given up when the caller says so, or when the application is going: a call queued to it
  // then never runs.
  const auto givenUp = [&] {
    lock.unlock();
    bool gone = giveUp && giveUp();
    {
      std::lock_guard attach(attachLock_);
      gone = gone || detached_;
    }
    lock.lock();
    return gone;
  };
  while (!started()) {
    auto until = std::chrono::steady_clock::now() + crash::kGuiGiveUpPoll;
    if (bounded) until = std::min(until, deadline);
    if (call->Changed.wait_until(lock, until, started)) break;
    if ((bounded && std::chrono::steady_clock::now() >= deadline) || givenUp()) {
      if (started()) break;
      call->Abandoned = true;
      return false;
    }
  }
  // Taken up: the GUI thread runs it now (a dialog waits for its user).
  call->Changed.wait(lock, [&] { return call->Done; });
  return true;
}

crash::TGuiProbe TReporterGui::ProbeGuiThread(std::chrono::milliseconds timeout) {
  std::shared_ptr<TProbeState> probe = probe_;
  std::unique_lock lock(probe->Lock);
  if (!probe->Pending) {
    std::lock_guard attach(attachLock_);
    QCoreApplication* app = QCoreApplication::instance();
    if (detached_ || !app) return crash::TGuiProbe::NoWindow;
    probe->Pending = true;
    QMetaObject::invokeMethod(
        app,
        [probe] {
          bool shown = false;
          for (const QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && TWindowWatcher::IsApplicationWindow(*widget)) {
              shown = true;
              break;
            }
          NoteActive(*probe);
          std::lock_guard answered(probe->Lock);
          probe->Pending = false;
          probe->WindowShown = shown;
          probe->Answered.notify_all();
        },
        Qt::QueuedConnection);
  }
  const bool answered = probe->Answered.wait_for(lock, timeout, [&] { return !probe->Pending; });
  // Before its first answer, a window seen shown is watched: the thread may freeze right away.
  if (!probe->WindowShown && (answered || !probe->WindowSeen.load(std::memory_order_relaxed)))
    return crash::TGuiProbe::NoWindow;
  return answered ? crash::TGuiProbe::Answered : crash::TGuiProbe::NotAnswered;
}

void TReporterGui::Detach() {
  {
    std::lock_guard attach(attachLock_);
    detached_ = true;
  }
  QObject::disconnect(awake_);
  QObject::disconnect(aboutToBlock_);
  if (watcher_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(watcher_.get());
  watcher_.reset();
}

}  // namespace veldorin::app
