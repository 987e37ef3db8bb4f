/*
 * Shows the error dialog that state.Variant picks, and shows it again for as long as a dialog
 * leaves a non-zero variant behind. This is how the classic dialog's link opens the detailed
 * dialog. Without a QApplication nothing can be shown, so the pass is reported as a failure. At
 * the end, state.Painted tells whether any real dialog was shown, and focus returns to the window
 * that had it before.
 */
#include "crash/delivery/ui/EDialogLauncher.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include "crash/core/EInternalError.h"
#include "crash/delivery/ui/EClassicDialog.h"
#include "crash/delivery/ui/EExceptionDialog.h"

namespace veldorin::crash {

void ShowExceptionDialog(const TDialogInput& input, TDialogState& state, bool beep) {
  state.DialogFailed = false;
  // qobject_cast yields null for a plain QCoreApplication, so a console-only program takes the
  // no-window road.
  const bool haveApplication = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  // QPointer turns null if that window is destroyed while the dialog runs, so the re-activation at
  // the end skips it.
  QPointer<QWidget> foreground = haveApplication ? QApplication::activeWindow() : nullptr;
  if (haveApplication && beep && state.Variant != 1) QApplication::beep();
  bool expandedRequest = false;
  bool everPainted = false;
  while (true) {
    // Reset on each pass; the dialogs set it from their paint events, and it is checked after the
    // pass.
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
        case 1: {
          // Marked as shown up front, and the variant is cleared below, so the message box ends
          // the loop after one pass.
          state.Painted = true;
          QMessageBox box(QMessageBox::Critical, Text(*input.Options, 3), QString::fromStdString(input.Message));
          box.setWindowFlag(Qt::WindowStaysOnTopHint);
          box.exec();
          state.Variant = 0;
          break;
        }
        default: state.Painted = true; break;
      }
    }
    if (!state.Painted) {
      ShowInternalWarning(TWarningCode::ShowError, "Cannot show the DialogBox window.");
      state.Variant = 0;
      state.DialogFailed = true;
    }
    everPainted = everPainted || (state.Painted && variant != 0);
    if (state.Variant == 0) break;
    // The classic dialog's link: the detailed dialog next, expanded.
    expandedRequest = true;
  }
  // The caller sees true if any pass with a non-zero variant painted, even when a later pass
  // failed.
  state.Painted = everPainted;
  if (foreground) foreground->activateWindow();
}

}  // namespace veldorin::crash
