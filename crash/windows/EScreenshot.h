// The report's screenshot: the program's windows (or the active window) grabbed on the GUI
// thread, a 2-pixel red frame round the control that had the focus and the mouse pointer drawn
// in; saved as an 8-bit palette PNG ("Screenshot.png"). The capture lives from TakeScreenshot to
// FreeScreenshot; any thread may save or free it, the capture itself runs on the GUI thread.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <string>

#include "crash/core/EOptions.h"

namespace veldorin::crash {

inline constexpr const char* kScreenshotFileName = "Screenshot.png";

struct TScreenshotRequest {
  bool ForegroundWindow = false;   // delivery switch bit 5: the active window only
  QPointer<QWidget> Focused;       // the control that had the focus at the exception
  QPoint Cursor;                   // the pointer's global position then
  bool DrawCursor = true;
};

// The request the options ask for: bit 5 of the delivery switches picks the active window.
TScreenshotRequest ScreenshotRequestFor(const TZorvakModuleOptions& options, QWidget* focused, QPoint cursor);

// Captures into the module's capture state, on the GUI thread only (called from another thread
// it captures nothing). Without a display (no application, no screen, an empty grab) nothing is captured and
// an internal warning names the cause. Returns whether a capture exists.
bool TakeScreenshot(const TScreenshotRequest& request);
// Writes the capture as PNG into a new file (0600, never through a link nor over an existing
// file); nothing happens for an empty file name or without a capture. A failure (compression,
// file) leaves no file and an internal warning. Returns success.
bool SaveScreenshotPNG(const std::string& fileName);
void FreeScreenshot();

// The capture as it stands (a null image when none), and where it lies on the desktop.
QImage ScreenshotImage();
QRect ScreenshotRect();

// The capture itself, for tests and the encoder: the desktop rectangle grabbed, the frame and
// the pointer drawn. A null image on failure with `error` set.
QImage CaptureScreen(const TScreenshotRequest& request, QRect& captured, std::string& error);

}  // namespace veldorin::crash
