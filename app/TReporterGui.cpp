#include "app/TReporterGui.h"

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
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  if (IsGuiThread()) {
    code();
    return true;
  }
  return QMetaObject::invokeMethod(app, [&code] { code(); }, Qt::BlockingQueuedConnection);
}

}  // namespace veldorin::app
