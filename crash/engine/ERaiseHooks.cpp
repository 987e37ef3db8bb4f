#include "crash/engine/ERaiseHooks.h"

#include <atomic>
#include <cerrno>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "crash/engine/EDispatcher.h"
#include "crash/core/EHandledTest.h"
#include "crash/engine/EThreadState.h"
#include "crash/engine/EZorvakLogEvents.h"
#include "crash/core/EHook.h"
#include "crash/core/EInternalError.h"
#include "crash/core/InstructionLength.h"
#include "crash/core/EThreadPause.h"
#include "crash/core/EThreadsList.h"
#include "crash/report/EStackSnapshot.h"

namespace veldorin::crash {
namespace {

using TThrow = void(void*, std::type_info*, void (*)(void*));
using TRethrow = void();

TThrow* g_realThrow = nullptr;
TRethrow* g_realRethrow = nullptr;

// The last exception the raise hooks dispatched, so the terminate road does not report it again.
std::mutex& ReportedLock() {
  static std::mutex lock;
  return lock;
}
const void* g_reportedObject = nullptr;
std::atomic<const void*> g_notifiedObject{nullptr};
const std::type_info* g_reportedType = nullptr;

void RememberReported(const TExceptionObject& exception) {
  std::lock_guard guard(ReportedLock());
  g_reportedObject = exception.Object;
  g_reportedType = exception.Type;
}

// A new throw may reuse the memory of an exception reported earlier: that one is gone.
void ForgetReported(const void* object) {
  {
    std::lock_guard guard(ReportedLock());
    if (g_reportedObject == object) g_reportedObject = nullptr;
  }
  const void* expected = object;
  g_notifiedObject.compare_exchange_strong(expected, nullptr);
}

// Handled exceptions still raise the handled-exception event, with what the throw tells: for the
// handlers of this module's components, its global handler and the module the throw lies in.
void NotifyHandled(const TExceptionObject& exception, std::uintptr_t address) {
  g_notifiedObject = exception.Object;
  if (!HandledExceptionNotifyWanted(address)) return;
  TZorvakExceptionRecord record;
  record.ExceptionObject = exception;
  Describe(record.ExceptionObject);
  record.ExceptionAddress = address;
  record.ExceptionThreadID = static_cast<std::uint32_t>(CurrentThreadId());
  try {
    ExceptionNotify(record, true, true);
  } catch (...) {
    // A failing handler is the reporter's failure to tell, under the events' step, as when the
    // same handler fails during a report; the program's own throw goes on.
    InternalErrorReport("15", LogFileNameForErrors());
  }
}

// The handler the test found only hands the exception to the application's handler, which
// reports it as one the program did not handle.
bool CaughtByApplicationHandler(const THandlerSearch& found) {
  const std::shared_ptr<TGuiServices> services = GuiServices();
  return services && services->IsApplicationHandler(found.RoutineStart);
}

// A raise inside the reporter's own handling is not dispatched; its stack is kept, for the
// internal-error report should nothing catch it there.
void KeepFailureStack(const TExceptionObject& exception, std::uintptr_t returnAddress, std::uintptr_t stackPointer,
                      bool fromFault) {
  TThreadState& state = ThreadState();
  state.RaiseGuard = true;
  const int savedErrno = errno;
  if (fromFault && state.Context) {
    SetRaiseStackPointer(state.Context->Values[TReportRegisters::RSP]);
    SnapshotStack(state.Context->Values[TReportRegisters::RIP], false);
  } else {
    SetRaiseStackPointer(stackPointer);
    SnapshotStack(returnAddress, true);
  }
  TagStackSnapshot(exception.Object);
  errno = savedErrno;
  state.RaiseGuard = false;
}

// The raise bookkeeping of one throw. `returnAddress` is where the throwing routine goes on after
// the call; `rethrow` tells a rethrow of the exception being handled.
void HandleRaisedException(const TExceptionObject& exception, std::uintptr_t returnAddress,
                           std::uintptr_t stackPointer, bool rethrow) {
  TThreadState& state = ThreadState();
  // A hardware fault turned into an exception: its handler already copied the stack at the fault.
  // The fault belongs to this exception only; a later throw is a throw.
  const bool fromFault = state.FaultSignal != 0 && !rethrow;
  if (fromFault) {
    state.FaultObject = exception.Object;
    state.FaultObjectSignal = state.FaultSignal;
    state.FaultSignal = 0;
  } else if (!rethrow) {
    state.Context.reset();
  }
  if (state.RaiseGuard || !LibraryActive()) return;
  if (state.Reporting || state.DispatcherGuard) {
    // Once the report runs: the raising thread's own stack was taken for it before.
    if (!rethrow && (state.Reporting || RaisingThreadId() != 0))
      KeepFailureStack(exception, returnAddress, stackPointer, fromFault);
    return;
  }
  state.RaiseGuard = true;
  const TPauseExempt exempt;
  const int savedErrno = errno;
  struct TReset {
    TThreadState& State;
    int Errno;
    ~TReset() {
      State.RaiseGuard = false;
      errno = Errno;
    }
  } reset{state, savedErrno};

  const std::uintptr_t address =
      fromFault && state.Context ? state.Context->Values[TReportRegisters::RIP] : returnAddress;
  if (exception.Empty() || IsAbortException(exception)) return;
  if (!rethrow) ForgetReported(exception.Object);

  std::uint8_t outKind = 0;
  THandlerSearch found;
  const bool handled = IsHandledException(exception.Type, const_cast<void*>(exception.Object), returnAddress,
                                          false, outKind, &found, stackPointer);
  const TCurrentExceptionInfo current = CurrentExceptionInfo();
  const bool sameException = rethrow && current.Object == exception.Object;
  // Every raise gets its own copy, whoever's class it throws and whoever catches it: a report
  // made later of this exception (and its error id) must not show an earlier one's stack.
  if (!fromFault && !sameException) {
    SetRaiseStackPointer(stackPointer);
    SnapshotStack(returnAddress, true);
  }
  if (!sameException) TagStackSnapshot(exception.Object);
  // A raise is named by its call instruction, a fault by its own address.
  const std::uintptr_t reported = fromFault ? address : returnAddress - kNearCallLength;
  if (!sameException) SetCurrentExceptionInfo(exception.Object, reported, !fromFault);
  if (handled) {
    if (!rethrow && !CaughtByApplicationHandler(found)) NotifyHandled(exception, reported);
    return;
  }
  // A handler that rethrows what these hooks reported already (a stack overflow is reported at
  // its raise, whoever catches it) does not report it again.
  if (sameException && AlreadyReportedByRaise(exception)) return;
  TDispatchRequest request;
  request.Exception = exception;
  request.Address = sameException ? current.Address : fromFault ? address : returnAddress;
  request.FirstRaise = !fromFault && !sameException;
  request.Kind = kDispatchRaise;
  request.HandledKind = outKind;
  request.Context = state.Context;
  RememberReported(exception);
  DispatchException(std::move(request));
}

[[noreturn]] void RaiseHook(void* object, std::type_info* type, void (*destructor)(void*)) {
  const auto returnAddress = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const auto stackPointer = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  try {
    HandleRaisedException(QuickExceptionObject(type, object), returnAddress, stackPointer, false);
  } catch (...) {
    // Nothing of the reporter's own may escape into the program's throw.
  }
  g_realThrow(object, type, destructor);
  __builtin_unreachable();
}

[[noreturn]] void RethrowHook() {
  const auto returnAddress = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const auto stackPointer = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (LibraryActive() && !ThreadState().RaiseGuard) {
    try {
      HandleRaisedException(MakeExceptionObject(std::current_exception()), returnAddress, stackPointer, true);
    } catch (...) {
    }
  }
  g_realRethrow();
  __builtin_unreachable();
}

}  // namespace

bool InstallRaiseHooks() {
  const bool raise = InstallHookGuarded(
      [] { HookDllProcedure("", "__cxa_throw", &RaiseHook, &g_realThrow); });
  const bool rethrow = InstallHookGuarded(
      [] { HookDllProcedure("", "__cxa_rethrow", &RethrowHook, &g_realRethrow); });
  return raise || rethrow;
}

bool AlreadyReportedByRaise(const TExceptionObject& exception) {
  std::lock_guard guard(ReportedLock());
  return exception.Object && exception.Object == g_reportedObject && exception.Type == g_reportedType;
}

bool HandledEventRaised(const TExceptionObject& exception) {
  return exception.Object && g_notifiedObject.load() == exception.Object;
}

std::uintptr_t RaiseAddressOf(const TExceptionObject& exception) {
  const TCurrentExceptionInfo current = CurrentExceptionInfo();
  return exception.Object && current.Object == exception.Object ? current.Address : 0;
}

}  // namespace veldorin::crash
