#include "app/TReporterScreen.h"

#include <QApplication>
#include <QClipboard>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include "crash/capture/EDispatcher.h"
#include "crash/delivery/ui/ESendProgress.h"
#include "platform/vcl/Dialogs.h"

namespace veldorin::app {

bool TReporterScreen::SendProgressWindowExists() { return crash::SendProgressWindowShown(); }

namespace {

// Runs `code` on the GUI thread and waits for it.
template <typename Code>
void OnGuiThread(Code code) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (QThread::currentThread() == app->thread()) code();
  else QMetaObject::invokeMethod(app, code, Qt::BlockingQueuedConnection);
}

// A question about the screen: while a freeze of the GUI thread is being reported it goes
// unanswered rather than holding the report until the thread answers.
template <typename Code>
void AskGuiThread(Code code) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() != app->thread() && crash::GuiThreadFrozen()) return;
  OnGuiThread(code);
}

std::vector<QWidget*> VisibleWindows() {
  std::vector<QWidget*> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && !w->geometry().isEmpty()) windows.push_back(w);
  return windows;
}

}  // namespace

crash::WindowId TReporterScreen::FindProcessWindow() {
  crash::WindowId id = 0;
  AskGuiThread([&] {
    const auto windows = VisibleWindows();
    if (!windows.empty()) id = static_cast<crash::WindowId>(windows.front()->winId());
  });
  return id;
}

std::vector<crash::WindowId> TReporterScreen::ProcessWindows() {
  std::vector<crash::WindowId> ids;
  AskGuiThread([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) ids.push_back(static_cast<crash::WindowId>(w->winId()));
  });
  return ids;
}

crash::TWindowRect TReporterScreen::GetProcessWindowsRect() {
  crash::TWindowRect rect;
  AskGuiThread([&] {
    QRect all;
    for (QWidget* w : VisibleWindows()) all = all.united(w->frameGeometry());
    if (!all.isEmpty()) rect = {all.left(), all.top(), all.right() + 1, all.bottom() + 1};
  });
  return rect;
}

bool TReporterScreen::CopyTextToClipboard(const std::string& text) {
  bool done = false;
  OnGuiThread([&] {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
      clipboard->setText(QString::fromStdString(text));
      done = true;
    }
  });
  return done;
}

int TReporterScreen::MessageBox(const std::string& text, const std::string& /*caption*/, unsigned style) {
  int answer = 0;
  OnGuiThread([&] {
    if ((style & 0x0F) == 4) {  // Yes and No
      answer = vcl::Dialogs::Current().AskYesNo(text) == vcl::ModalResult::Yes ? 6 : 7;
    } else {
      vcl::Dialogs::Current().ShowMessage(text);
      answer = 1;
    }
  });
  return answer;
}

bool TReporterScreen::RestoreAndActivate(crash::WindowId window) {
  bool done = false;
  AskGuiThread([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (static_cast<crash::WindowId>(w->winId()) != window) continue;
      if (w->isMinimized()) w->showNormal();
      w->raise();
      w->activateWindow();
      done = true;
    }
  });
  return done;
}

crash::TScreenFacts TReporterScreen::PrimaryScreen() {
  crash::TScreenFacts facts;
  AskGuiThread([&] {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      facts.Width = screen->size().width();
      facts.Height = screen->size().height();
      facts.Depth = screen->depth();
      facts.DpiY = static_cast<int>(screen->logicalDotsPerInchY());
    }
  });
  return facts;
}

}  // namespace veldorin::app
