#include "app/TReporterGui.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QLineEdit>
#include <QThread>
#include <QWidget>

namespace veldorin::app {
namespace {

// Eats keyboard and mouse input while the reporter pumps, with a beep, as a modal window would.
class TInputFilter final : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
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
  // Undone by Detach on the GUI thread; a watcher still here belongs to an application gone.
  if (watcher_) (void)watcher_.release();
}

std::chrono::steady_clock::time_point TReporterGui::LastActive() {
  return std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(probe_->LastActive.load(std::memory_order_relaxed)));
}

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

bool TReporterGui::RunOnGuiThread(const std::function<void()>& code) {
  if (IsGuiThread()) {
    code();
    return true;
  }
  std::unique_lock attach(attachLock_);
  QCoreApplication* app = QCoreApplication::instance();
  if (detached_ || !app) return false;
  attach.unlock();
  return QMetaObject::invokeMethod(app, [&code] { code(); }, Qt::BlockingQueuedConnection);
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
