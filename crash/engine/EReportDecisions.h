// The decisions of a report, as the options and the thread records give them: whether it is sent,
// whether the user is asked for the steps to reproduce, where it is shown, which threads pause and
// which call stacks it carries, and which exception filter applies. Pure functions of their
// arguments, besides the program's kind.
#pragma once
#include <sys/types.h>

#include <cstdint>

#include "crash/engine/EExceptionObject.h"
#include "crash/core/EOptions.h"
#include "crash/core/EThreadsList.h"

namespace veldorin::crash {

// A mail or web delivery kind is set, the exception was not logged before, and the user asked
// for sending or the report switch shows no dialog.
bool SendWanted(const TZorvakModuleOptions& options, bool alreadyLogged, bool userAskedToSend);
// Program kinds other than an ordinary windowed program.
struct TProgramKind {
  bool Web = false;
  bool Console = false;
};
// The program's kind as the reporter sees it (of the web-server kinds, CGI programs).
TProgramKind CurrentProgramKind();
bool AskForReproduceText(std::uint8_t dispatchKind, TProgramKind program, bool sendWanted,
                         const TZorvakModuleOptions& options);
// Where a report is shown.
enum TDialogKind : std::uint8_t { kShowDialog = 0, kShowConsole = 1, kShowWebPage = 2 };
std::uint8_t DialogKind(std::uint8_t dispatchKind, TProgramKind program);
bool SuspendDuringReport(const TThreadRecord& record, pid_t mainThread, std::uint16_t behaviour);
bool WalkThread(const TThreadRecord& record, pid_t mainThread, std::uint8_t threadSwitches);
// Index of the first active filter that matches; -1 when none.
int FindExceptionFilter(const TZorvakModuleOptions& options, const TExceptionObject& exception,
                        bool handled);

}  // namespace veldorin::crash
