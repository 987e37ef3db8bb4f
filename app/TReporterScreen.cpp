#include "app/TReporterScreen.h"

#include <QApplication>
#include <QClipboard>
#include <QScreen>
#include <QWidget>
#include <iterator>

#include "crash/engine/EDispatcher.h"
#include "crash/windows/ESendProgress.h"
#include "platform/vcl/Dialogs.h"

namespace veldorin::app {

bool TReporterScreen::SendProgressWindowExists() { return crash::SendProgressWindowShown(); }

namespace {

// A question about the screen, asked through the call the GUI thread serves while it waits in
// the dispatcher, or queued to it with a bound: when it does not answer in time the answer stays
// unknown and the report goes on.
template <typename Code>
void AskGuiThread(Code code) {
  crash::RunOnGuiThread(std::function<void()>(std::move(code)));
}

// A window of a freeze report shows once the frozen thread answers again, like the report's own
// dialog; any other waits for the GUI thread with the same bound as a question.
template <typename Code>
void OnGuiThread(Code code) {
  crash::RunOnGuiThread(std::function<void()>(std::move(code)),
                        crash::GuiThreadFrozen() ? crash::kGuiNoTimeout : crash::kGuiAnswerTimeout);
}

std::vector<QWidget*> VisibleWindows() {
  std::vector<QWidget*> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && !w->geometry().isEmpty()) windows.push_back(w);
  return windows;
}

// The window that owns `window`: its parent's window; none for a window without a parent.
QWidget* OwnerOf(const QWidget* window) {
  QWidget* parent = window->parentWidget();
  return parent ? parent->window() : nullptr;
}

// A window the program stands for: a normal window or dialog that no other window owns, after
// skipping one owning tool window. Popups, tooltips, splash screens and tool windows are not: on
// this platform no tool window carries the style that would make it one.
bool IsApplicationWindow(const QWidget* window) {
  const Qt::WindowType type = window->windowType();
  if (type != Qt::Window && type != Qt::Dialog) return false;
  const QWidget* owner = OwnerOf(window);
  if (owner && owner->windowType() == Qt::Tool) owner = OwnerOf(owner);
  return owner == nullptr;
}

// The class name by which the development environment's main window is known; a window carries
// it as its object name.
constexpr const char* kIDEWindowClass = "TAppBuilder";

}  // namespace

crash::WindowId TReporterScreen::FindProcessWindow() {
  crash::WindowId id = 0;
  AskGuiThread([&] {
    for (QWidget* window : VisibleWindows()) {
      if (!IsApplicationWindow(window)) continue;
      id = static_cast<crash::WindowId>(window->winId());
      return;
    }
  });
  return id;
}

bool TReporterScreen::ProcessHasIDEWindow() {
  bool found = false;
  AskGuiThread([&] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->objectName() == QLatin1String(kIDEWindowClass)) found = true;
  });
  return found;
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

int TReporterScreen::MessageBox(const std::string& text, const std::string& caption, unsigned style) {
  // The icon of the style's icon bits, in the order of their values (none, error, question,
  // warning, information).
  static constexpr vcl::MessageIcon kIcons[] = {vcl::MessageIcon::None, vcl::MessageIcon::Error,
                                                vcl::MessageIcon::Question, vcl::MessageIcon::Warning,
                                                vcl::MessageIcon::Information};
  static_assert(std::size(kIcons) == (crash::kBoxIconInformation >> crash::kBoxIconShift) + 1);
  const unsigned iconBits = (style & crash::kBoxIconMask) >> crash::kBoxIconShift;
  const vcl::MessageIcon icon = iconBits < std::size(kIcons) ? kIcons[iconBits] : vcl::MessageIcon::None;
  int answer = crash::kBoxAnswerNone;
  OnGuiThread([&] {
    if ((style & crash::kBoxButtonsMask) == crash::kBoxYesNo) {
      answer = vcl::Dialogs::Current().AskYesNoBox(text, caption, icon) == vcl::ModalResult::Yes ? crash::kBoxAnswerYes
                                                                                              : crash::kBoxAnswerNo;
    } else {
      vcl::Dialogs::Current().ShowMessageBox(text, caption, icon);
      answer = crash::kBoxAnswerOK;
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
