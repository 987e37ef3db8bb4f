// The dispatcher: every road by which an exception reaches the reporter (the raise hooks, the
// application's exception handler, the unhandled-exception filter, the freeze detector, the leak
// report, the exported ExceptionManager) ends in DispatchException. It serialises reports for the
// whole process under the global lock, refuses re-entry on one thread, and runs the core
// procedure on a TExceptionThread while the raising thread waits, polling every 10 ms and running
// the procedures the handler thread posts to it (RunOnRaisingThread). On the GUI thread the wait
// also serves Qt's queued calls, so the reporter's windows are made there.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "crash/engine/EExceptionObject.h"
#include "crash/engine/EGuiServices.h"
#include "crash/core/EInternalError.h"
#include "crash/core/InstructionLength.h"
#include "crash/core/EModules.h"
#include "crash/core/EOptions.h"
#include "crash/core/EThreadPause.h"
#include "crash/report/EReport.h"
#include "crash/report/EStackSnapshot.h"

namespace veldorin::crash {

// Where an exception comes from: the raise hooks, the unhandled filter and the other low roads
// (0), the application's handlers and the freeze detector (1), a web server controller (2).
enum TDispatchKind : std::uint8_t { kDispatchRaise = 0, kDispatchApplication = 1, kDispatchWeb = 2 };
// The handled test's out kind: an ordinary answer (0), an automatic handler under behaviour bit 6
// (1), or only the thread wrapper would catch the exception (2): then no filter applies, no
// thread pauses and the report does not end the program.
enum THandledOutKind : std::uint8_t { kHandledOutPlain = 0, kHandledOutAutomatic = 1, kHandledOutThreadWrapper = 2 };

struct TDispatchRequest {
  TExceptionObject Exception;
  std::uintptr_t Address = 0;
  std::uint8_t SafecallKind = 0;
  std::uint8_t Kind = kDispatchRaise;
  ModuleHandle Module = 0;
  std::uint8_t HandledKind = kHandledOutPlain;  // the out kind of the handled test
  bool FirstRaise = false;       // the address is a return address: step back onto the call
  bool Handled = false;          // the handled test said a handler will catch it
  // The raising thread's registers and stack pointer, when the caller has them (a fault, the
  // freeze detector); else the thread's own per-thread values.
  std::optional<TReportRegisters> Context;
  std::uintptr_t StackPointer = 0;
  pid_t ThreadId = 0;  // 0: the calling thread
  // The raising thread's stack as its raise left it, taken on that thread when dispatched.
  std::shared_ptr<const TStackSnapshot> Snapshot;
  // A call stack made by the caller instead of one walked from a thread (the leak report's).
  std::shared_ptr<const std::vector<TZorvakSourceInfo>> CallStack;
  // True once the side that raised is being stopped (the freeze detector switched off, or the
  // program ending): the report then stops waiting for the GUI thread, which may be the stopper.
  std::function<bool()> Stopping;

  // The address the report names: a return address steps back onto its call.
  std::uintptr_t ReportedAddress() const { return FirstRaise && Address ? Address - kNearCallLength : Address; }
};

// True when the exception counts as handled by the reporter. `taken` tells whether the reporter
// took the exception at all (it is not when switched off, or on a raise inside its own handling).
bool DispatchException(TDispatchRequest request, bool* taken = nullptr);

// The entry of the replacement handlers and of other modules: false when the reporter handled
// the exception, true when the replaced routine (the class library's message box) should run,
// among others when no reporter took the exception, so that it never vanishes.
bool ExceptionManager(const TExceptionObject& exception, std::uintptr_t address, std::uint8_t kind,
                      ModuleHandle module);

// Runs `procedure` on the thread that waits in the dispatcher (directly when called elsewhere).
void RunOnRaisingThread(const std::function<void()>& procedure);
// Runs `procedure` on the GUI thread: through the posted-procedure slot when the GUI thread waits
// in the dispatcher, else through a queued call that the GUI thread must take up within
// `startTimeout`. False when it did not run: no GUI thread, or it did not answer in time (for the
// rest of that report the GUI thread then counts as not answering, and the report goes on
// without it), or a freeze of it is being reported, or the report was told to stop. Without a
// bound (a freeze's windows), the wait still ends when the report is told to stop.
bool RunOnGuiThread(const std::function<void()>& procedure,
                    std::chrono::milliseconds startTimeout = kGuiAnswerTimeout);
// Whether the calling thread's last dispatched exception had this class and address.
bool IsLastReportedException(const std::string& className, std::uintptr_t address);

// What the internal-error report tells of a failure of the reporter, asked inside its catch block:
// the exception being reported (else the calling thread's last one) and the call stack of the
// failure, as its raise on this thread left it (else as the stack is now).
TInternalErrorFacts InternalErrorFacts();

// The GUI thread did not answer a call of the report being made.
bool GuiThreadUnanswered();

// The options object of the running module's registry record.
TZorvakModuleOptions& CurrentZorvakLogOptions();
// Where the internal-error report goes: beside the log, or beside the program without options.
std::string LogFileNameForErrors();

// The 5 MB address-space reserve: made at start-up, released while a report runs and made again
// after it, released at shut-down.
void ReserveAddressSpace();
void ReleaseAddressSpace();

// Process-wide state of the dispatcher.
void SetLibraryActive(bool active);
bool LibraryActive();
void SetDialogUp(bool up);
bool DialogUp();
void SetPostingSuppressed(bool suppressed);
// The thread whose exception is being processed; 0 when none.
pid_t RaisingThreadId();
// The thread that waits in the dispatcher for the exception being processed; 0 when none. It is
// the raising thread, except for a freeze, where the detector waits for the frozen GUI thread.
pid_t WaitingThreadId();
// A freeze of the GUI thread is being reported: that thread cannot serve anything until it
// answers again.
bool GuiThreadFrozen();
// The report being made was told to stop waiting for the GUI thread (its request's Stopping).
bool ReportStopping();
// The process's main (GUI) thread.
void SetMainThreadId(pid_t id);
pid_t MainThreadId();

// The global lock, held for one whole dispatch. On the GUI thread, waiting for it serves the
// GUI's queued calls meanwhile.
std::recursive_mutex& GlobalLock();
// The calling thread holds the global lock.
bool HoldsGlobalLock();
// In the child of a fork: the locks and the state of a dispatch another thread ran are reset.
void ResetDispatcherInForkChild();
class TGlobalLockGuard final {
 public:
  TGlobalLockGuard();
  ~TGlobalLockGuard();
  TGlobalLockGuard(const TGlobalLockGuard&) = delete;
  TGlobalLockGuard& operator=(const TGlobalLockGuard&) = delete;

 private:
  std::optional<TPauseExempt> exempt_;
};

// The core procedure the handler thread runs; set by the reporter's start-up.
using TProcessException = std::function<bool(const TDispatchRequest&)>;
void SetProcessException(TProcessException procedure);

}  // namespace veldorin::crash
