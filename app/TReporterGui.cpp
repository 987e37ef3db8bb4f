#include "app/TReporterGui.h"

#include <QApplication>
#include <QLineEdit>
#include <QThread>
#include <QVariant>
#include <QWidget>

#include "platform/vcl/Forms.h"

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

}  // namespace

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
      control.FormText = window->windowTitle().toStdString();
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
            if (widget->isVisible() && widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip) {
              shown = true;
              break;
            }
          std::lock_guard answered(probe->Lock);
          probe->Pending = false;
          probe->WindowShown = shown;
          probe->Answered.notify_all();
        },
        Qt::QueuedConnection);
  }
  const bool answered = probe->Answered.wait_for(lock, timeout, [&] { return !probe->Pending; });
  if (!probe->WindowShown) return crash::TGuiProbe::NoWindow;
  return answered ? crash::TGuiProbe::Answered : crash::TGuiProbe::NotAnswered;
}

void TReporterGui::Detach() {
  std::lock_guard attach(attachLock_);
  detached_ = true;
}

}  // namespace veldorin::app
