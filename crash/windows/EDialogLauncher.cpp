#include "crash/windows/EDialogLauncher.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "crash/core/EInternalError.h"
#include "crash/windows/EClassicDialog.h"
#include "crash/windows/EExceptionDialog.h"

namespace veldorin::crash {

namespace {

// The plain message box: the message with the caption "Error occurred", on top. It ends by itself
// when it cannot appear within the paint wait, so a window that cannot be shown never hangs the
// report. Returns whether it painted.
bool ShowMessageBox(const TDialogInput& input) {
  QMessageBox box(QMessageBox::Critical, Text(*input.Options, kTextDialogCaption),
                  QString::fromStdString(input.Message));
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  bool exposed = false;
  QTimer::singleShot(kPaintWaitMs, &box, [&] {
    exposed = box.windowHandle() && box.windowHandle()->isExposed();
    if (!exposed) box.done(QMessageBox::Cancel);
  });
  box.exec();
  return exposed || box.result() != QMessageBox::Cancel;
}

}  // namespace

void ShowExceptionDialog(const TDialogInput& input, TDialogState& state, bool beep) {
  state.DialogFailed = false;
  const bool haveApplication = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  QPointer<QWidget> foreground = haveApplication ? QApplication::activeWindow() : nullptr;
  if (haveApplication && beep && state.Variant != kDialogVariantMessageBox) QApplication::beep();
  bool expandedRequest = false;
  bool everPainted = false;
  while (true) {
    state.Painted = false;
    const std::uint8_t variant = state.Variant;
    if (haveApplication) {
      switch (variant) {
        case 3: {
          TExceptionDialogWindow dialog(input, state, expandedRequest, expandedRequest);
          dialog.exec();
          break;
        }
        case 2: {
          TClassicDialogWindow dialog(input, state);
          dialog.exec();
          break;
        }
        case 1:
          state.Painted = true;
          ShowMessageBox(input);
          state.Variant = kDialogVariantNone;
          break;
        default: state.Painted = true; break;
      }
      // A dialog that never appeared: at least the message, in the plain box.
      if (!state.Painted) ShowMessageBox(input);
    }
    // The end of the program asked for: a handler may cancel it, and the window shows again.
    // Its handlers find no warning of an earlier step left as if it were the end's own.
    if (state.Painted && state.TerminateRequested && input.Terminating) {
      ClearInternalWarning();
      if (!input.Terminating()) {
        state.TerminateRequested = false;
        state.Variant = variant;
        everPainted = true;
        continue;
      }
    }
    if (!state.Painted) {
      ShowInternalWarning(TWarningCode::ShowError, "Cannot show the DialogBox window.");
      state.Variant = kDialogVariantNone;
      state.DialogFailed = true;
    }
    everPainted = everPainted || (state.Painted && variant != 0);
    if (state.Variant == kDialogVariantNone) break;
    // The classic dialog's link: the detailed dialog next, expanded.
    expandedRequest = true;
  }
  state.Painted = everPainted;
  if (foreground) foreground->activateWindow();
}

}  // namespace veldorin::crash
