// The application object of the dialogs' tests: made once, on the platform the environment names
// (offscreen unless a test runs itself under Xvfb), and destroyed when the tests end, before the
// program's exit handlers run (Qt's input devices must go before their application).
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace veldorin::test {

class TUiAppEnvironment final : public ::testing::Environment {
 public:
  QApplication& App() {
    if (!app_) app_ = std::make_unique<QApplication>(argc_, argv_);
    return *app_;
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[24] = "crash_windows_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

inline QApplication& UiApp() {
  // gtest owns the environment and tears it down at the end of the run.
  static TUiAppEnvironment* const environment =
      static_cast<TUiAppEnvironment*>(::testing::AddGlobalTestEnvironment(new TUiAppEnvironment));
  return environment->App();
}

}  // namespace veldorin::test
