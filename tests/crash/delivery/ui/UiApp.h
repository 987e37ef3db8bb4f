// The application object of the dialogs' tests: made once, on the platform the environment names
// (offscreen unless a test runs itself under Xvfb).
#pragma once
#include <QApplication>

namespace veldorin::test {

inline QApplication& UiApp() {
  static int argc = 1;
  static char name[] = "crash_delivery_ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

}  // namespace veldorin::test
