/*
 * Turns hardware faults, aborts and std::terminate into reported exceptions. InstallFaultHandlers
 * saves the actions already in place and sends SIGSEGV, SIGBUS, SIGFPE and SIGILL to FaultHandler,
 * SIGABRT to AbortHandler and std::terminate to TerminateHandler; RemoveFaultHandlers puts the
 * saved ones back. FaultHandler records the thread's registers, then ThrowFault throws a win
 * exception picked from the signal and si_code, so the fault unwinds like an ordinary throw.
 * AbortHandler and TerminateHandler dispatch one report at most and then end the process through
 * EndBySignal, whose g_ending flag sends any later signal straight to its default action.
 */
#include "crash/capture/EFaultHandlers.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>

#include "crash/capture/EDispatcher.h"
#include "crash/capture/ERaiseHooks.h"
#include "crash/capture/EThreadState.h"
#include "crash/core/EAddressWidth.h"
#include "crash/report/EStackSnapshot.h"
#include "platform/win/SysUtils.h"

namespace veldorin::crash {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kAltStackSize = 256 * 1024;  // room for the throw and the report's start

std::array<struct sigaction, 4> g_previousFault{};
struct sigaction g_previousAbort {};
std::terminate_handler g_previousTerminate = nullptr;
std::atomic<bool> g_installed{false};
// Once true, every handler takes the default action instead of reporting, so a signal met while
// ending starts no second report.
std::atomic<bool> g_ending{false};

// The calling thread's alternate stack; disabled before its memory goes.
class TAltStack final {
 public:
  // sigaltstack replaces any alternate stack the thread had; if it fails, active_ stays false and
  // the destructor leaves the thread's setting alone.
  TAltStack() : memory_(std::make_unique<char[]>(kAltStackSize)) {
    stack_t stack{};
    stack.ss_sp = memory_.get();
    stack.ss_size = kAltStackSize;
    active_ = sigaltstack(&stack, nullptr) == 0;
  }
  ~TAltStack() {
    if (!active_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    // The destructor body runs before memory_ is freed, so the kernel never keeps a stack pointing
    // into freed memory.
    sigaltstack(&off, nullptr);
  }
  TAltStack(const TAltStack&) = delete;
  TAltStack& operator=(const TAltStack&) = delete;

 private:
  std::unique_ptr<char[]> memory_;
  bool active_ = false;
};

// An empty result, when dladdr finds no object, drops the " in module" part of the messages.
std::string ModuleNameAt(std::uintptr_t address) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_fname) return "";
  std::string name = info.dli_fname;
  const auto slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The guard range of the thread's stack: a fault there, near the stack pointer, is an overflow.
bool IsStackOverflow(std::uintptr_t faultAddress, std::uintptr_t stackPointer) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* low = nullptr;
  std::size_t size = 0, guard = 0;
  pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_getguardsize(&attr, &guard);
  pthread_attr_destroy(&attr);
  const auto bottom = reinterpret_cast<std::uintptr_t>(low);
  // Example: a guard of 4096 gives slack 69,632; with bottom at 0x10000000, faults from 0x0FFEF000
  // up to 0x10000FFF count, and only while the stack pointer is below 0x10010000.
  const std::uintptr_t slack = std::max<std::size_t>(guard, 4096) + 65536;
  return faultAddress + slack >= bottom && faultAddress < bottom + 4096 &&
         stackPointer < bottom + 65536;
}

[[noreturn]] void ThrowFault(int signal, const siginfo_t& info, std::uintptr_t pc, std::uintptr_t sp,
                             bool write) {
  const auto faultAddress = reinterpret_cast<std::uintptr_t>(info.si_addr);
  const std::string where = HexAddress(pc);
  const std::string module = ModuleNameAt(pc);
  const std::string inModule = module.empty() ? "" : " in module '" + module + "'";
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
      if (signal == SIGSEGV && IsStackOverflow(faultAddress, sp))
        throw win::EStackOverflow("Stack overflow", pc);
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

// Ends the process by the signal with its default action.
[[noreturn]] void EndBySignal(int signal) {
  g_ending = true;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(signal, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // AbortHandler runs with SIGABRT blocked, so it must be unblocked for raise to deliver it now.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  // Reached only if raise returns; the status is 128 plus the signal, e.g. 134 for SIGABRT.
  _exit(128 + signal);
}

void FaultHandler(int signal, siginfo_t* info, void* context) {
  // A fault while this handler records registers or the stack finds depth 1 and takes the default
  // action instead of recursing.
  thread_local int depth = 0;
  auto& uc = *static_cast<ucontext_t*>(context);
  if (!LibraryActive() || depth > 0 || g_ending.load()) {
    // The default action: returning re-runs the instruction, which now ends the process.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(signal, &dfl, nullptr);
    return;
  }
  ++depth;
  TThreadState& state = ThreadState();
  state.Context = RegistersOf(uc);
  state.FaultSignal = signal;
  const auto pc = static_cast<std::uintptr_t>(uc.uc_mcontext.gregs[REG_RIP]);
  const auto sp = static_cast<std::uintptr_t>(uc.uc_mcontext.gregs[REG_RSP]);
  // Bit 1 of the x86 page-fault error code is set for a write, which chooses "Write" or "Read" in
  // the message.
  const bool write = (uc.uc_mcontext.gregs[REG_ERR] & 2) != 0;
  // While this thread is already reporting or inside the dispatcher guard, the earlier stack
  // record is kept.
  if (!state.Reporting && !state.DispatcherGuard) {
    SetRaiseStackPointer(sp);
    SnapshotStack(pc, false);
  }
  // Lowered before the throw, because unwinding leaves the handler without passing any later line.
  --depth;
  ThrowFault(signal, *info, pc, sp, write);
}

void AbortHandler(int) {
  if (g_ending.load()) EndBySignal(SIGABRT);
  // Only the first abort in the process is reported; later ones, from any thread, just end it.
  static std::atomic<bool> once{false};
  if (LibraryActive() && !once.exchange(true)) {
    TDispatchRequest request;
    request.Exception = MakeExceptionObject(std::current_exception());
    // With no current exception, a static EExternalException is reported instead; being static, it
    // outlives the dispatch.
    if (request.Exception.Empty() || !AlreadyReportedByRaise(request.Exception)) {
      if (request.Exception.Empty()) {
        static const win::EExternalException aborted("The program was aborted", 0);
        request.Exception = MakeExceptionObject(&typeid(aborted), &aborted);
      }
      request.Address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
      DispatchException(std::move(request));
    }
  }
  EndBySignal(SIGABRT);
}

void TerminateHandler() {
  static std::atomic<bool> once{false};
  // A thread that faulted ends by its fault's signal rather than SIGABRT, so the exit status still
  // names the fault.
  const int signal = ThreadState().FaultSignal ? ThreadState().FaultSignal : SIGABRT;
  if (LibraryActive() && !once.exchange(true)) {
    const std::exception_ptr current = std::current_exception();
    TExceptionObject exception = MakeExceptionObject(current);
    if (!exception.Empty() && !AlreadyReportedByRaise(exception) && !exception.InheritsFrom("EAbort")) {
      TDispatchRequest request;
      request.Exception = exception;
      request.Address = RaiseAddressOf(exception);
      request.Context = ThreadState().Context;
      DispatchException(std::move(request));
    }
  }
  EndBySignal(signal);
}

}  // namespace

// Each thread gets its own alternate stack on its first call; SA_ONSTACK uses one only on threads
// that have it.
void EnsureAlternateStack() {
  thread_local TAltStack stack;
  (void)stack;
}

bool InstallFaultHandlers() {
  EnsureAlternateStack();
  struct sigaction action {};
  action.sa_sigaction = FaultHandler;
  // SA_NODEFER keeps the signal unblocked during the handler, which leaves by throwing and never
  // returns to restore the mask.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  bool ok = true;
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i)
    ok = sigaction(kFaultSignals[i], &action, &g_previousFault[i]) == 0 && ok;
  struct sigaction abortAction {};
  abortAction.sa_handler = AbortHandler;
  abortAction.sa_flags = SA_ONSTACK;
  sigemptyset(&abortAction.sa_mask);
  ok = sigaction(SIGABRT, &abortAction, &g_previousAbort) == 0 && ok;
  g_previousTerminate = std::set_terminate(TerminateHandler);
  g_installed = true;
  return ok;
}

void RemoveFaultHandlers() {
  // exchange makes removal happen once, and not at all before installation.
  if (!g_installed.exchange(false)) return;
  std::set_terminate(g_previousTerminate);
  sigaction(SIGABRT, &g_previousAbort, nullptr);
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i)
    sigaction(kFaultSignals[i], &g_previousFault[i], nullptr);
}

}  // namespace veldorin::crash
