/*
 * Works out the choices for one report from the options and thread records: whether it is sent,
 * whether the user is asked how to reproduce it, where it is shown, which threads pause or are
 * walked, and which exception filter applies. Only CurrentProgramKind looks at the running
 * program.
 */
#include "crash/engine/EReportDecisions.h"

#include "crash/engine/EDispatcher.h"
#include "crash/engine/EWebErrorPage.h"
#include "crash/core/ECore.h"

namespace veldorin::crash {

// Sending needs a mail or web delivery kind and is never repeated for an exception already logged;
// with no dialog shown, no user can ask, so sending goes ahead by itself.
bool SendWanted(const TZorvakModuleOptions& options, bool alreadyLogged, bool userAskedToSend) {
  const bool delivery = options.MailDeliveryKind() != kMailDeliveryNone || options.WebDeliveryKind() != kWebDeliveryNone;
  return delivery && !alreadyLogged && (userAskedToSend || options.ReportSwitch() == kDialogVariantNone);
}

bool AskForReproduceText(std::uint8_t dispatchKind, TProgramKind program, bool sendWanted,
                         const TZorvakModuleOptions& options) {
  const bool windowed = !program.Web && !program.Console;
  // Application dispatches always qualify; raise dispatches qualify only in windowed programs,
  // neither web nor console.
  const bool applies = dispatchKind == kDispatchApplication || (dispatchKind == kDispatchRaise && windowed);
  if (!applies) return false;
  const std::uint16_t delivery = options.DeliverySwitches();
  if (sendWanted && SwitchOn(delivery, kDeliveryShowProgress | kDeliveryScreenshot)) return true;
  return options.ReportSwitch() != kDialogVariantNone;
}

std::uint8_t DialogKind(std::uint8_t dispatchKind, TProgramKind program) {
  switch (dispatchKind) {
    case kDispatchRaise: return program.Web ? kShowWebPage : program.Console ? kShowConsole : kShowDialog;
    case kDispatchApplication: return program.Console ? kShowConsole : kShowDialog;
    case kDispatchWeb: return kShowWebPage;
    default: return kShowDialog;
  }
}

// A thread that is not the main thread and has no thread object follows only the plain-thread
// switch. Others need the suspend switch, and keep-main-running then spares the main thread: main
// thread with both switches on gives false.
bool SuspendDuringReport(const TThreadRecord& record, pid_t mainThread, std::uint16_t behaviour) {
  const bool main = record.ThreadID == mainThread;
  const bool plain = !main && record.ThreadObject == 0;
  if (plain) return SwitchOn(behaviour, kBehaviourSuspendPlainThreads);
  if (!SwitchOn(behaviour, kBehaviourSuspendThreads)) return false;
  if (!SwitchOn(behaviour, kBehaviourKeepMainRunning)) return true;
  return !main;
}

bool WalkThread(const TThreadRecord& record, pid_t mainThread, std::uint8_t threadSwitches) {
  const bool main = record.ThreadID == mainThread;
  // The main thread is never walked here, whatever the switches say.
  if (main) return false;
  const bool plain = record.ThreadObject == 0;
  return SwitchOn(threadSwitches, plain ? kThreadWalkPlain : kThreadWalkMainAndObject);
}

int FindExceptionFilter(const TZorvakModuleOptions& options, const TExceptionObject& exception,
                        bool handled) {
  const auto& filters = options.ExceptionsFilters().Items();
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const TZorvakExceptionFilter& f = filters[i];
    if (!f.Active) continue;
    if (f.FilterKind == kFilterHandledOnly && !handled) continue;
    if (f.FilterKind == kFilterUnhandledOnly && handled) continue;
    // The first match wins, so list order matters; a name that is empty after trimming never
    // matches.
    const std::string name = Trim(f.ExceptionClassName);
    if (!name.empty() && exception.InheritsFrom(name)) return static_cast<int>(i);
  }
  return -1;
}

TProgramKind CurrentProgramKind() {
  TProgramKind kind;
  kind.Console = IsConsoleApp();
  kind.Web = IsWebApplication();
  return kind;
}

}  // namespace veldorin::crash
