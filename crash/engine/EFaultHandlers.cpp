#include "crash/engine/EFaultHandlers.h"

#include <sys/syscall.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>

#include "crash/engine/EDispatcher.h"
#include "crash/engine/ELastResort.h"
#include "crash/engine/ERaiseHooks.h"
#include "crash/engine/EThreadState.h"
#include "crash/core/EAddressWidth.h"
#include "crash/core/ECodeRanges.h"
#include "crash/core/EHook.h"
#include "crash/core/EModules.h"
#include "crash/core/EPreparedThread.h"
#include "crash/report/EModuleRegistry.h"
#include "crash/report/EStackSnapshot.h"
#include "platform/win/SysUtils.h"

namespace veldorin::crash {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

std::array<struct sigaction, 4> g_previousFault{};
struct sigaction g_previousAbort {};
std::terminate_handler g_previousTerminate = nullptr;
std::atomic<bool> g_installed{false};
std::atomic<bool> g_ending{false};
// Zero-initialised, no constructor, in static TLS: safe to touch in a handler.
thread_local int tHandlerDepth __attribute__((tls_model("initial-exec"))) = 0;

// The guard range of the thread's stack: a fault there, near the stack pointer, is an overflow.
// The bounds were read when the thread registered.
bool IsStackOverflow(std::uintptr_t faultAddress, std::uintptr_t stackPointer) {
  const TPreparedThread* thread = PreparedThread();
  return thread && thread->StackHigh != 0 && IsStackOverflowFault(faultAddress, stackPointer, thread->StackLow);
}

[[noreturn]] void ThrowFault(int signal, const siginfo_t& info, std::uintptr_t pc, bool overflow, bool write,
                             const char* module) {
  const auto faultAddress = reinterpret_cast<std::uintptr_t>(info.si_addr);
  const std::string where = HexAddress(pc);
  const std::string inModule = *module ? std::string(" in module '") + module + "'" : "";
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
      if (overflow) throw win::EStackOverflow("Stack overflow", pc);
      if (signal == SIGBUS)
        throw win::EExternalException("Bus error at address " + where + inModule + ". Access of address " +
                                          HexAddress(faultAddress),
                                      pc);
      throw win::EAccessViolation("Access violation at address " + where + inModule + ". " +
                                      (write ? "Write" : "Read") + " of address " + HexAddress(faultAddress),
                                  pc);
    case SIGFPE:
      if (info.si_code == FPE_INTDIV) throw win::EDivByZero("Division by zero", pc);
      if (info.si_code == FPE_INTOVF) throw win::EIntOverflow("Integer overflow", pc);
      throw win::EExternalException("Floating point exception at address " + where + inModule, pc);
    default:
      if (info.si_code == ILL_PRVOPC || info.si_code == ILL_PRVREG)
        throw win::EPrivilege("Privileged instruction", pc);
      throw win::EExternalException("Illegal instruction at address " + where + inModule, pc);
  }
}

void SetDefaultAction(int signal) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
}

// Ends the process by the signal with its default action.
[[noreturn]] void EndBySignal(int signal) {
  g_ending = true;
  SetDefaultAction(signal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), signal);
  raise(signal);
  _exit(128 + signal);
}

// After the report of a fault the process cannot survive: a fault of the hardware repeats when
// the handler returns and now takes the default action; a sent signal is sent again.
void EndAfterFault(int signal, const siginfo_t* info) {
  g_ending = true;
  SetDefaultAction(signal);
  if (!info || info->si_code <= 0) EndBySignal(signal);
}

void FaultHandler(int signal, siginfo_t* info, void* context) {
  auto& uc = *static_cast<ucontext_t*>(context);
  if (tHandlerDepth > 0 || g_ending.load()) {
    // The default action: returning re-runs the instruction, which now ends the process.
    EndAfterFault(signal, info);
    return;
  }
  if (!LibraryActive()) {
    // While the reporter starts or ends nothing may be thrown; the last resort still reports.
    ++tHandlerDepth;
    RunLastResort(signal, info, &uc);
    EndAfterFault(signal, info);
    --tHandlerDepth;
    return;
  }
  const auto pc = static_cast<std::uintptr_t>(uc.uc_mcontext.gregs[REG_RIP]);
  const auto sp = static_cast<std::uintptr_t>(uc.uc_mcontext.gregs[REG_RSP]);
  TCodeRange range;
  const bool own = FindCodeRange(pc, range) && range.Own;
  ++tHandlerDepth;
  if (!own || info->si_code <= 0 || LastResortRunning()) {
    // Outside the program's own code (the C library may hold its heap's lock), or sent by
    // someone: nothing may be thrown from here.
    RunLastResort(signal, info, &uc);
    EndAfterFault(signal, info);
    --tHandlerDepth;
    return;
  }
  // The program's own code, built so that a fault in it can be thrown as its exception.
  const bool overflow = signal == SIGSEGV && IsStackOverflow(reinterpret_cast<std::uintptr_t>(info->si_addr), sp);
  const bool write = (uc.uc_mcontext.gregs[REG_ERR] & 2) != 0;
  TThreadState& state = ThreadState();
  state.Context = RegistersOf(uc);
  state.FaultSignal = signal;
  if (!state.Reporting && !state.DispatcherGuard) {
    if (PreparedThread()) {
      // From the real stack pointer, within the thread's stack: after an overflow it lies in the
      // guard, and the copy starts at the first page that can be read.
      SnapshotStackInSignal(pc, sp);
    } else {
      SetRaiseStackPointer(sp);
      SnapshotStack(pc, false);
    }
  }
  --tHandlerDepth;
  ThrowFault(signal, *info, pc, overflow, write, range.Name);
}

void AbortHandler(int signal, siginfo_t* info, void* context) {
  if (g_ending.load() || !LibraryActive() || tHandlerDepth > 0) EndBySignal(SIGABRT);
  // The C library aborts on a corrupt heap, with its lock perhaps held: only the last resort.
  ++tHandlerDepth;
  RunLastResort(signal, info, static_cast<ucontext_t*>(context));
  EndBySignal(SIGABRT);
}

// The last resort with the calling thread's registers, from outside a signal handler.
__attribute__((noinline)) void LastResortHere(const char* className, const char* message) {
  ucontext_t context;
  getcontext(&context);
  RunLastResort(SIGABRT, nullptr, &context, className, message);
}

void TerminateHandler() {
  static std::atomic<bool> once{false};
  TThreadState& state = ThreadState();
  const std::exception_ptr current = std::current_exception();
  TExceptionObject exception = MakeExceptionObject(current);
  // The signal behind the exception when it was a fault's; else the abort the run-time makes.
  const int signal =
      !exception.Empty() && exception.Object == state.FaultObject && state.FaultObjectSignal ? state.FaultObjectSignal
                                                                                              : SIGABRT;
  if (LibraryActive() && !g_ending.load() && !once.exchange(true)) {
    if (state.Reporting || state.DispatcherGuard || HoldsGlobalLock()) {
      // The reporter's own thread, or a thread inside the reporter's handling: a dispatch would
      // wait for itself.
      ++tHandlerDepth;
      LastResortHere(exception.Empty() ? "" : exception.ClassName.c_str(),
                     exception.Empty() ? "std::terminate was called" : exception.Message.c_str());
    } else if (!exception.Empty() && !AlreadyReportedByRaise(exception) && !exception.InheritsFrom("EAbort")) {
      TDispatchRequest request;
      request.Exception = exception;
      request.Address = RaiseAddressOf(exception);
      request.Context = state.Context;
      DispatchException(std::move(request));
    }
  }
  EndBySignal(signal);
}

}  // namespace

void EnsureAlternateStack() { PrepareCurrentThread(); }

bool InstallFaultHandlers() {
  EnsureAlternateStack();
  RefreshOwnCodeRanges();
  SetModuleLoadListener(RefreshOwnCodeRanges);
  PrepareLastResort();
  struct sigaction action {};
  action.sa_sigaction = FaultHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  bool ok = true;
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i)
    ok = sigaction(kFaultSignals[i], &action, &g_previousFault[i]) == 0 && ok;
  struct sigaction abortAction {};
  abortAction.sa_sigaction = AbortHandler;
  abortAction.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&abortAction.sa_mask);
  ok = sigaction(SIGABRT, &abortAction, &g_previousAbort) == 0 && ok;
  g_previousTerminate = std::set_terminate(TerminateHandler);
  g_installed = true;
  return ok;
}

void RefreshOwnCodeRanges() {
  const std::uintptr_t program = ProgramModuleHandle();
  RefreshCodeRanges([program](std::uintptr_t base, const char*) { return base == program || HasModuleData(base); });
}

void RemoveFaultHandlers() {
  if (!g_installed.exchange(false)) return;
  SetModuleLoadListener(nullptr);
  std::set_terminate(g_previousTerminate);
  sigaction(SIGABRT, &g_previousAbort, nullptr);
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i)
    sigaction(kFaultSignals[i], &g_previousFault[i], nullptr);
}

}  // namespace veldorin::crash
