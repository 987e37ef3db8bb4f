// The core procedure: turns one captured exception into a report and an outcome. It chooses the
// options in force, applies the filters, builds the call stacks (the raising thread's from its
// raise-time snapshot, the other threads' from copies taken in passing), the modules and
// processes lists and the report text, keeps the report in the log file, raises the events, shows
// the dialog or writes the report to the console, has the report sent, and finally lets the
// program go on, or terminates or restarts it. Runs on the handler thread while the raising thread
// waits in the dispatcher; windows open on the GUI thread.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crash/engine/EDispatcher.h"
#include "crash/engine/EExceptionRecord.h"
#include "crash/engine/EGuiServices.h"
#include "crash/core/EMemoryMap.h"
#include "crash/core/EThreadsList.h"
#include "crash/report/EReport.h"
#include "platform/win/Clock.h"

namespace veldorin::crash {

bool ProcessException(const TDispatchRequest& request);

// --- the decisions, as the options and the thread records give them -------------------------

// A mail or web delivery kind is set, the exception was not logged before, and the user asked
// for sending or the report switch shows no dialog.
bool SendWanted(const TZorvakModuleOptions& options, bool alreadyLogged, bool userAskedToSend);
// Program kinds other than an ordinary windowed program.
struct TProgramKind {
  bool Web = false;
  bool Console = false;
};
bool AskForReproduceText(std::uint8_t dispatchKind, TProgramKind program, bool sendWanted,
                         const TZorvakModuleOptions& options);
// 0 the exception dialog, 1 the console, 2 the web error page.
std::uint8_t DialogKind(std::uint8_t dispatchKind, TProgramKind program);
bool SuspendDuringReport(const TThreadRecord& record, pid_t mainThread, std::uint16_t behaviour);
bool WalkThread(const TThreadRecord& record, pid_t mainThread, std::uint8_t threadSwitches);
// Index of the first active filter that matches; -1 when none.
int FindExceptionFilter(const TZorvakModuleOptions& options, const TExceptionObject& exception,
                        bool handled);

// The report header's values by their bit in the report-field set.
std::array<std::string, kReportHeaderFields> HeaderFields(const TZorvakExceptionRecord& record,
                                                          const TZorvakModuleOptions& options,
                                                          const std::string& errorId,
                                                          const TFocusedControl& focus);
// The report reads memory through `memory` and names addresses from the registered modules,
// whichever process it describes.
void UseMemoryAndSourceLookup(TReportSources& sources, const TProcessMemoryReader& memory);
// The error id of a report: the CRC-16 of the program, the exception's module, its class and the
// raising thread's known lines, as 4 hexadecimal digits.
std::string ErrorIdOf(const std::string& applicationText, const std::string& moduleText,
                      const std::string& className, const TZorvakStackList& stack,
                      std::uint32_t raisingThread);

// --- steps installed from above: the exception dialog, the screenshot and the send -----------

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
  std::uint8_t Action = 0;  // the dialog variant: 1 message box, 2 classic, 3 detailed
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

// The program's kind as the reporter sees it (of the web-server kinds, CGI programs).
TProgramKind CurrentProgramKind();
// When set, a pending termination asked for by a dialog or filter: 1 terminate, 2 restart.
void RequestTermination(std::uint8_t finalAction);
std::uint8_t TerminationRequested();
// The times of the latest reported errors, oldest first (kept when the error-count mode is on).
std::vector<win::DateTime> ErrorHistoryTimes();
// Puts the user's e-mail address as the value of the report's user e-mail line.
void SetReportUserEmail(std::string& report, const std::string& address);

}  // namespace veldorin::crash
