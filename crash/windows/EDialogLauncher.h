// The dialog launcher: shows the window of the dialog variant (3 detailed, 2 classic, 1 a plain
// message box) and follows the classic dialog's link to the detailed dialog, expanded. A window
// that cannot be shown (no application, no display, never painted) leaves the warning
// "Cannot show the DialogBox window." and the dialog-failed flag. GUI thread only.
#pragma once

#include <cstdint>

#include "crash/windows/EDialogCommon.h"

namespace veldorin::crash {

// `state` brings the starting send flag and returns the results; Painted tells whether a window
// really appeared.
void ShowExceptionDialog(const TDialogInput& input, TDialogState& state, bool beep);

}  // namespace veldorin::crash
