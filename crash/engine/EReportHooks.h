// The steps of a report that the layers above install: the exception dialog (the reporter's
// windows), the screenshot of the program's windows and the report's send. Each is kept under one
// lock; a report takes a copy of the one it runs, so a step installed or removed meanwhile does
// not change a report under way. Any thread may install or read them.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "crash/engine/EExceptionRecord.h"
#include "crash/core/EOptions.h"
#include "crash/report/EReport.h"

namespace veldorin::crash {

// The exception dialog: returns the dialog's resulting action, and sets the check boxes' results
// (send, restart, copy to clipboard).
struct TDialogResult {
  bool Shown = false;  // false: the window could not be shown (never painted)
  bool Send = false;
  bool Terminate = false;
  bool Restart = false;
  bool CopyToClipboard = false;
  bool Screenshot = false;
  std::optional<std::string> ReproduceText;  // what the user typed in a steps box
  std::string UserEmail;                     // the address the user gave (empty: none)
};
// What the dialog shows besides the record.
struct TDialogCall {
  std::uint8_t Action = kDialogVariantNone;  // the dialog variant
  bool ShownAgain = false;
  const TReportTexts* Texts = nullptr;
  const TZorvakProcessesList* Processes = nullptr;
  bool AlreadyLogged = false;
  int ProcessedCount = 0;
  // The header row of the call-stack group that opens at an entry, as the report writes it.
  std::function<std::string(const TZorvakSourceInfo& first)> ThreadHeader;
};
using TExceptionDialog = std::function<TDialogResult(const TZorvakExceptionRecord&, const TDialogCall&)>;
void SetExceptionDialog(TExceptionDialog dialog);
// Sends the report; returns false when it could not be sent (the user was told).
using TReportSender = std::function<bool(const TZorvakExceptionRecord&, bool inBackground)>;
void SetReportSender(TReportSender sender);

// The screenshot of the program's windows: taken after the notify events when the options ask
// for one, saved as the report's picture when the report is to be sent, and freed.
struct TScreenshotStep {
  std::function<bool(const TZorvakModuleOptions&)> Take;
  std::function<bool(const std::string& fileName)> Save;
  std::function<void()> Free;
};
void SetScreenshotStep(TScreenshotStep step);

// Copies of the installed steps; empty when none is installed.
TExceptionDialog InstalledExceptionDialog();
TReportSender InstalledReportSender();
TScreenshotStep InstalledScreenshotStep();

}  // namespace veldorin::crash
