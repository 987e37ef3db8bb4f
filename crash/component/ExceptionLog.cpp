#include "crash/component/ExceptionLog.h"

#include <pthread.h>

#include "crash/engine/EDispatcher.h"
#include "crash/engine/EExceptionRecord.h"
#include "crash/engine/EEndExceptHandler.h"
#include "crash/engine/EExports.h"
#include "crash/engine/EFaultHandlers.h"
#include "crash/engine/EFreezeThread.h"
#include "crash/engine/EModuleEvents.h"
#include "crash/engine/ELastResort.h"
#include "crash/engine/ELeakReport.h"
#include "crash/engine/EProcessException.h"
#include "crash/engine/EReportHooks.h"
#include "crash/engine/ERaiseHooks.h"
#include "crash/sending/ESendBugReport.h"
#include "crash/engine/EThreadHooks.h"
#include "crash/engine/EThreadRegistry.h"
#include "crash/engine/EWriteHook.h"
#include "crash/engine/EZorvakLogEvents.h"
#include "crash/core/ECore.h"
#include "crash/core/EHook.h"
#include "crash/core/EInternalError.h"
#include "crash/core/EModules.h"
#include "crash/core/EOptionsEx.h"
#include "crash/core/EThreadStop.h"
#include "crash/core/EUnitGuard.h"
#include "crash/delivery/EMAPI.h"
#include "crash/report/EModuleRegistry.h"
#include "crash/report/EModulesList.h"

namespace veldorin::crash {
namespace {

// The end of the module's initialisation and the start of its finalisation. This file is linked
// after the module's own files, so this initialiser runs after theirs, and its destructor, made
// last, runs first.
struct TModuleLifeMarks {
  TModuleLifeMarks() { MarkInitialisationEnded(); }
  ~TModuleLifeMarks() { MarkFinalisationBegun(); }
};
const TModuleLifeMarks g_moduleLifeMarks;

}  // namespace

TExceptionLog::TExceptionLog() {
  MarkInitialisationRunning();
  // A library of a program that carries the reporter leaves everything to the program's copy:
  // the program's hooks already cover this module, and a second set would report twice.
  SafeExec([](int) { SetupModuleForwarding(); }, "ExceptionLog.Init");
  if (ForwardsToProgram()) {
    // Its own record all the same, for CurrentZorvakLogOptions: its options, read from its data as
    // the program's record of it reads them, and published to the shared area that record reloads.
    SafeExec([](int) { ModuleRegistry().AddModuleByHandle(CurrentModuleHandle()); }, "ExceptionLog.Init");
    return;
  }
  // Run as the crash helper of another run of this program, this process does only that.
  RunCrashHelperWhenAsked();
  SafeExec(
      [](int) {
        SetMainThreadId(CurrentThreadId());
        ClearInternalWarning();
        // Protected debug data opens with the password the request events give, asked on the
        // raising thread during a report; a library's second source is the program's password.
        ModuleRegistry().SetPasswordSource([](int attempt) {
          if (attempt == 1) {
            const TZorvakModuleInfo* program = ModuleRegistry().GetModuleInfoByHandle(ProgramModuleHandle());
            return program ? program->Password : std::string();
          }
          std::string password;
          RunOnRaisingThread([&] { password = PasswordRequest(ExceptionRecord()); });
          return password;
        });
        // The program's record: its options come from its own data section.
        ModuleRegistry().AddModuleByHandle(ProgramModuleHandle());
        ModuleRegistry().AddModuleByHandle(CurrentModuleHandle());
        RegisterCurrentThread(0);
        SetProcessException(ProcessException);
        SetReportSender(ReportSender);
        RemoveStaleMailCopies();
        InstallInternalErrorMailer();
        SetInternalErrorFactsSource(InternalErrorFacts);
        // The exports are part of the program; asking for the table keeps them linked in.
        (void)ExportedEntryPoints();
      },
      "ExceptionLog.Init");
  if (!IsRunningInIDE()) {
    // First of the hooks: a thread of the program may fault at any moment from now on.
    SafeExec([](int) { InstallFaultHandlers(); }, "ExceptionLog.Init");
    SafeExec([](int) { InstallRaiseHooks(); }, "ExceptionLog.Init");
    SafeExec([](int) { InstallThreadHooks(); }, "ExceptionLog.Init");
    SafeExec([](int) { InstallEndExceptHandler(); }, "ExceptionLog.Init");
    SafeExec([](int) { InstallWriteHook(); }, "ExceptionLog.Init");
    SafeExec([](int) { RegisterRunningThreads(); }, "ExceptionLog.Init");
    SafeExec([](int) { InstallHookGuarded(FollowModuleLoads); }, "ExceptionLog.Init");
    SafeExec([](int) { InstallThreadStopHandler(); }, "ExceptionLog.Init");
    SafeExec(
        [](int) {
          // The options' switches start and stop the detector from now on.
          SetFreezeDetectorControl({[]() -> const TZorvakModuleOptions* {
                                      try {
                                        return &CurrentZorvakLogOptions();
                                      } catch (...) {
                                        return nullptr;
                                      }
                                    },
                                    StartFreezeThread, StopFreezeThread});
          StartFreezeThread();
        },
        "ExceptionLog.Init");
    SafeExec([](int) { RefreshModulesList(); }, "ExceptionLog.Init");
  }
  SafeExec([](int) { pthread_atfork(nullptr, nullptr, [] { ResetDispatcherInForkChild(); }); }, "ExceptionLog.Init");
  SetLibraryActive(true);
  SafeExec([](int) { InstallLeakCallbacks(); }, "ExceptionLog.Init");
  ReserveAddressSpace();
}

TExceptionLog::~TExceptionLog() {
  if (ForwardsToProgram()) return;
  SafeExec([](int) { WaitForSendThreads(); }, "ExceptionLog.Done");
  // Before anything of the shut-down allocates: what is still allocated now is the program's.
  ReportProgramLeaks();
  SafeExec(
      [](int) {
        SetFreezeDetectorControl({});
        StopFreezeThread();
      },
      "ExceptionLog.Done");
  SafeExec(
      [](int) {
        TGlobalLockGuard lock;
        SetLibraryActive(false);
      },
      "ExceptionLog.Done");
  SafeExec([](int) { RemoveFaultHandlers(); }, "ExceptionLog.Done");
  SafeExec([](int) { UnhookAll(); }, "EHook.Done");
  SetProcessException(nullptr);
  SetInternalErrorFactsSource(nullptr);
  ReleaseAddressSpace();
}

}  // namespace veldorin::crash
