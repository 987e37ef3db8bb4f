// The crash reporter's window, message-box and clipboard services over the program's Qt screen.
// Every call is carried to the GUI thread; message boxes go through the screen layer's Dialogs
// service, so tests script them like the desk's own.
#pragma once
#include "crash/core/EScreen.h"

namespace veldorin::app {

class TReporterScreen final : public crash::TScreenServices {
 public:
  crash::WindowId FindProcessWindow() override;
  bool ProcessHasIDEWindow() override;
  std::vector<crash::WindowId> ProcessWindows() override;
  crash::TWindowRect GetProcessWindowsRect() override;
  bool CopyTextToClipboard(const std::string& text) override;
  int MessageBox(const std::string& text, const std::string& caption, unsigned style) override;
  bool SendProgressWindowExists() override;
  bool RestoreAndActivate(crash::WindowId window) override;
  crash::TScreenFacts PrimaryScreen() override;
};

}  // namespace veldorin::app
