/*
 * Checks screen capture in separate processes: each parent test starts this binary again, and the
 * child test picked by VELDORIN_SCREENSHOT_CHILD runs while every other test skips. Under Xvfb the
 * child builds a window with two edits, captures it with one edit focused and a pointer position,
 * checks the red frame, the pointer and the background in the image, then saves a PNG. The parent
 * then runs pngcheck on that file. The other child has no application object and expects the
 * capture and the save to fail with a warning.
 */
#include "crash/windows/EScreenshot.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "crash/core/EInternalError.h"
#include "tests/crash/windows/UiApp.h"
#include "tests/crash/windows/Xvfb.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;

// True only when the variable equals the role exactly, so in an ordinary run both child tests
// skip.
bool ChildRole(const char* role) {
  const char* r = std::getenv("VELDORIN_SCREENSHOT_CHILD");
  return r && std::string(r) == role;
}

TEST(Screenshot, UnderXvfbTheRedFrameSitsOnTheFocusedEdit) {
  TXvfb xvfb;
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  test::TempDir dir;
  // The parent sees only the child's exit code; the variables pick the xcb platform, the Xvfb
  // display and the output path.
  EXPECT_EQ(RunChild("ScreenshotChild.Xvfb", "VELDORIN_SCREENSHOT_CHILD=xvfb QT_QPA_PLATFORM=xcb DISPLAY=" +
                                                  xvfb.Display() + " VELDORIN_SCREENSHOT_OUT=" +
                                                  test::ShellQuote((dir / "Screenshot.png").string())),
            0);
  const auto check = test::RunCommand("pngcheck -v " + test::ShellQuote((dir / "Screenshot.png").string()));
  EXPECT_EQ(check.exitCode, 0) << check.out;
  // The saved file must be a paletted PNG, not truecolour.
  EXPECT_NE(check.out.find("8-bit palette"), std::string::npos) << check.out;
}

TEST(Screenshot, WithoutADisplayThereIsNoAttachmentAndAWarning) {
  EXPECT_EQ(RunChild("ScreenshotChild.NoDisplay", "VELDORIN_SCREENSHOT_CHILD=nodisplay"), 0);
}

// ---- the children ----

// Red at a point of the picture.
bool Red(const QImage& img, QPoint p) { return img.pixelColor(p) == QColor(255, 0, 0); }

TEST(ScreenshotChild, Xvfb) {
  if (!ChildRole("xvfb")) GTEST_SKIP() << "runs as a child of the Xvfb test";
  test::UiApp();
  QWidget window;
  window.setWindowTitle("Requisição");
  window.setGeometry(100, 80, 420, 260);
  window.setStyleSheet("background: rgb(236, 233, 216)");
  QLineEdit edit(&window);
  edit.setGeometry(40, 60, 200, 24);
  edit.setText("Dipirona 500 mg");
  QLineEdit other(&window);
  other.setGeometry(40, 120, 200, 24);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  edit.setFocus();
  // Gives activation and focus time to settle before capture.
  QTest::qWait(200);

  TScreenshotRequest request;
  request.Focused = &edit;
  // A point over the window's plain background; its pixel is checked for the pointer's black tip.
  request.Cursor = window.mapToGlobal(QPoint(350, 200));
  ASSERT_TRUE(TakeScreenshot(request));
  const QImage img = ScreenshotImage();
  const QRect captured = ScreenshotRect();
  ASSERT_FALSE(img.isNull());
  EXPECT_TRUE(captured.contains(window.geometry())) << captured.x() << "," << captured.y();

  // The edit's rectangle in the picture: its outer ring and the ring inside are red; the pixel
  // just outside and the third ring are not.
  const QRect e(edit.mapToGlobal(QPoint(0, 0)) - captured.topLeft(), edit.size());
  // Rings 0 and 1 make a frame two pixels wide, sampled every 7 pixels across and every 5 down.
  for (int ring = 0; ring < 2; ++ring) {
    const QRect r = e.adjusted(ring, ring, -ring, -ring);
    for (int x = r.left(); x <= r.right(); x += 7) {
      EXPECT_TRUE(Red(img, {x, r.top()})) << "top " << x;
      EXPECT_TRUE(Red(img, {x, r.bottom()})) << "bottom " << x;
    }
    for (int y = r.top(); y <= r.bottom(); y += 5) {
      EXPECT_TRUE(Red(img, {r.left(), y})) << "left " << y;
      EXPECT_TRUE(Red(img, {r.right(), y})) << "right " << y;
    }
  }
  EXPECT_FALSE(Red(img, e.topLeft() - QPoint(1, 1)));
  EXPECT_FALSE(Red(img, e.center() + QPoint(0, 0)));
  // Ring 2, just inside the frame, is not red.
  EXPECT_FALSE(Red(img, QPoint(e.left() + 2, e.center().y())));
  // The other edit has no frame; the window's own colour shows where the screen was read.
  const QRect o(other.mapToGlobal(QPoint(0, 0)) - captured.topLeft(), other.size());
  EXPECT_FALSE(Red(img, o.topLeft()));
  EXPECT_EQ(img.pixelColor(window.mapToGlobal(QPoint(300, 30)) - captured.topLeft()), QColor(236, 233, 216));
  // The pointer: its tip is black on the window.
  EXPECT_EQ(img.pixelColor(request.Cursor - captured.topLeft()), QColor(0, 0, 0));

  const char* out = std::getenv("VELDORIN_SCREENSHOT_OUT");
  ASSERT_TRUE(out);
  ASSERT_TRUE(SaveScreenshotPNG(out));
  // An empty path makes the save fail.
  EXPECT_FALSE(SaveScreenshotPNG(""));
  FreeScreenshot();
  EXPECT_TRUE(ScreenshotImage().isNull());
}

TEST(ScreenshotChild, NoDisplay) {
  if (!ChildRole("nodisplay")) GTEST_SKIP() << "runs as a child of the no-display test";
  // No application object: nothing to capture.
  ClearInternalWarning();
  EXPECT_FALSE(TakeScreenshot(TScreenshotRequest{}));
  EXPECT_FALSE(LastInternalWarning().Text.empty());
  EXPECT_NE(LastInternalWarning().Text.find("Screenshot"), std::string::npos);
  test::TempDir dir;
  EXPECT_FALSE(SaveScreenshotPNG((dir / "Screenshot.png").string()));
  // A failed save leaves no file behind.
  EXPECT_FALSE(fs::exists(dir / "Screenshot.png"));
}

}  // namespace
}  // namespace veldorin::crash
