#include "crash/engine/EEndExceptHandler.h"

#include <atomic>
#include <exception>

#include "crash/engine/EDispatcher.h"
#include "crash/engine/ERaiseHooks.h"
#include "crash/engine/EThreadState.h"
#include "crash/core/EHook.h"
#include "crash/core/EModules.h"

namespace veldorin::crash {
namespace {

using TEndCatch = void();
TEndCatch* g_realEndCatch = nullptr;
// The running module's options, looked up once: the hook runs at the end of every handler.
std::atomic<const TZorvakModuleOptions*> g_options{nullptr};

// Whether the options ask for the exception whose handler ends to be reported.
bool Wanted() {
  // A rethrow in flight, or a handler inside an unwinding: the exception is not handled yet.
  if (std::uncaught_exceptions() > 0) return false;
  const TThreadState& state = ThreadState();
  if (state.Reporting || state.DispatcherGuard || state.RaiseGuard) return false;
  const TZorvakModuleOptions* options = g_options.load(std::memory_order_relaxed);
  return options && options->Active() && SwitchOn(options->BehaviourSwitches(), kBehaviourReportHandled);
}

void ReportEndOfExcept(const std::exception_ptr& ended) {
  TExceptionObject exception = MakeExceptionObject(ended);
  if (exception.Empty() || exception.InheritsFrom("EAbort")) return;
  const std::uintptr_t address = RaiseAddressOf(exception);
  if (IsLastReportedException(exception.ClassName, address)) return;
  TDispatchRequest request;
  request.Exception = std::move(exception);
  request.Address = address;
  request.Kind = kDispatchRaise;
  request.Module = CurrentModuleHandle();
  request.Handled = true;
  DispatchException(std::move(request));
}

void EndCatchHook() {
  thread_local bool running = false;
  std::exception_ptr ended;
  if (!running && LibraryActive()) {
    running = true;
    try {
      // Kept alive past the end of its handler, to be reported.
      if (Wanted()) ended = std::current_exception();
    } catch (...) {
    }
    running = false;
  }
  g_realEndCatch();
  if (!ended) return;
  // An outer handler of the same exception still holds it (a nested catch, a rethrow caught
  // again): it ends there.
  if (std::current_exception() == ended) return;
  running = true;
  try {
    ReportEndOfExcept(ended);
  } catch (...) {
    // Nothing of the reporter's own may escape into the program's handler.
  }
  running = false;
}

}  // namespace

bool InstallEndExceptHandler() {
  try {
    g_options = &CurrentZorvakLogOptions();
  } catch (...) {
    return false;
  }
  return InstallHookGuarded([] { HookDllProcedure("", "__cxa_end_catch", &EndCatchHook, &g_realEndCatch); });
}

}  // namespace veldorin::crash
