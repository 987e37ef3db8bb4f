#include "crash/engine/EDispatcher.h"

#include <sys/resource.h>
#include <ucontext.h>

#include <algorithm>
#include <filesystem>
#include <array>
#include <string_view>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <new>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "crash/engine/EExceptionRecord.h"
#include "crash/engine/EGuiServices.h"
#include "crash/engine/ELastResort.h"
#include "crash/engine/EModuleEvents.h"
#include "crash/engine/ERaiseHooks.h"
#include "crash/engine/EThreadState.h"
#include "crash/core/ECore.h"
#include "crash/core/EHandledCache.h"
#include "crash/core/EInternalError.h"
#include "crash/core/EMemory.h"
#include "crash/core/EThreadPause.h"
#include "crash/core/EThreadsList.h"
#include "crash/core/EAddressWidth.h"
#include "crash/report/ECallStack.h"
#include "crash/report/EModuleRegistry.h"
#include "crash/report/EStackSnapshot.h"

namespace veldorin::crash {
namespace {

using namespace std::chrono_literals;
constexpr auto kPollInterval = 10ms;
constexpr std::size_t kAddressReserve = 0x500000;

std::atomic<bool> g_active{false};
std::atomic<bool> g_dialogUp{false};
std::atomic<bool> g_postingSuppressed{false};
std::atomic<bool> g_inline{false};
std::atomic<pid_t> g_raisingThread{0};
std::atomic<pid_t> g_waitingThread{0};
std::atomic<pid_t> g_mainThread{0};
std::atomic<bool> g_guiUnanswered{false};
// The Stopping test of the request being dispatched, shared with whoever asks it meanwhile.
struct TReportStop {
  std::mutex Lock;
  std::shared_ptr<const std::function<bool()>> Stopping;
};
TReportStop& ReportStop() {
  static TReportStop stop;
  return stop;
}
void SetReportStopping(const std::function<bool()>& stopping) {
  auto shared = stopping ? std::make_shared<const std::function<bool()>>(stopping) : nullptr;
  std::lock_guard lock(ReportStop().Lock);
  ReportStop().Stopping.swap(shared);
}

// This thread's last exception the dispatcher handled, for the end-of-except handler: a short
// string of its own, so that it never shows among the program's allocations.
struct TLastException {
  std::array<char, 65> ClassName{};
  std::uintptr_t Address = 0;
};
thread_local TLastException t_lastException;

// The current exception block: the exception being processed, from the start of its processing
// to the end of its dispatch.
struct TCurrentException {
  std::mutex Lock;
  std::string ClassName;
  std::uintptr_t Address = 0;
};
TCurrentException& CurrentException() {
  static TCurrentException current;
  return current;
}
void SetCurrentException(const std::string& className, std::uintptr_t address) {
  TCurrentException& current = CurrentException();
  std::lock_guard guard(current.Lock);
  current.ClassName = className;
  current.Address = address;
}
thread_local int tGlobalLockDepth = 0;

// The posted-procedure slot: the handler thread leaves a procedure, the waiting raising thread
// runs it and empties the slot.
struct TPostedSlot {
  std::mutex Lock;
  std::condition_variable Changed;
  const std::function<void()>* Procedure = nullptr;
  bool Running = false;
};
TPostedSlot& Slot() {
  static TPostedSlot slot;
  return slot;
}

std::mutex& ProcedureLock() {
  static std::mutex lock;
  return lock;
}
TProcessException& CoreProcedure() {
  static TProcessException procedure;
  return procedure;
}

// The dispatcher's address-space reserve: released while a report runs, so a report about
// exhausted memory still finds some.
// Held in place: made at start-up, it must not count among the program's allocations.
std::optional<TAddressReserve>& Reserve() {
  static std::optional<TAddressReserve> reserve;
  return reserve;
}


// Runs the posted procedure, if any, on the calling (raising) thread.
void ServePostedProcedure() {
  TPostedSlot& slot = Slot();
  std::unique_lock lock(slot.Lock);
  if (!slot.Procedure || slot.Running) return;
  const std::function<void()>* procedure = slot.Procedure;
  slot.Running = true;
  lock.unlock();
  try {
    (*procedure)();
  } catch (...) {
    InternalErrorReport("RunOnRaisingThread", LogFileNameForErrors());
  }
  lock.lock();
  slot.Procedure = nullptr;
  slot.Running = false;
  slot.Changed.notify_all();
}

// Raises the calling thread's priority as far as the system lets an ordinary thread go, up to
// five steps above the program's: a busy program does not hold up its report.
void RaiseThreadPriority() {
  const auto self = static_cast<id_t>(CurrentThreadId());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, self);
  if (current == -1 && errno != 0) return;
  const int wanted = std::max(-20, current - 5);
  if (setpriority(PRIO_PROCESS, self, wanted) == 0) return;
  // Without the right to raise it freely, as far as the nice limit allows.
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const int allowed = std::max(wanted, 20 - static_cast<int>(limit.rlim_cur));
  if (allowed < current) setpriority(PRIO_PROCESS, self, allowed);
}

// The handler thread of one exception.
class TExceptionThread final {
 public:
  explicit TExceptionThread(const TDispatchRequest& request) : request_(request) {
    thread_ = std::thread([this] { Execute(); });
  }
  ~TExceptionThread() {
    if (thread_.joinable()) thread_.join();
  }
  TExceptionThread(const TExceptionThread&) = delete;
  TExceptionThread& operator=(const TExceptionThread&) = delete;

  bool Running() const { return running_.load(); }
  bool Result() const { return result_; }
  void WaitFor() { thread_.join(); }

 private:
  void Execute() {
    const TPauseExempt exempt;
    RaiseThreadPriority();
    ThreadState().Reporting = true;
    try {
      std::lock_guard guard(ProcedureLock());
      result_ = CoreProcedure() ? CoreProcedure()(request_) : false;
    } catch (...) {
      InternalErrorReport("ProcessException", LogFileNameForErrors());
    }
    ThreadState().Reporting = false;
    {
      std::lock_guard lock(Slot().Lock);
      running_ = false;
    }
    Slot().Changed.notify_all();
  }

  const TDispatchRequest& request_;
  std::atomic<bool> running_{true};
  bool result_ = false;
  std::thread thread_;
};

bool PumpingWanted(const TDispatchRequest& request, const TZorvakModuleOptions& options) {
  if (request.Exception.InheritsFrom("EStackOverflow")) return false;
  const std::uint16_t behaviour = options.BehaviourSwitches();
  return !(SwitchOn(behaviour, kBehaviourSuspendThreads) && !SwitchOn(behaviour, kBehaviourKeepMainRunning));
}

// The flags register as it stands: getcontext leaves it out.
__attribute__((noinline)) std::uint64_t FlagsNow() {
  std::uint64_t flags = 0;
  asm volatile("pushfq\n\tpopq %0" : "=r"(flags) : : "memory");
  return flags;
}

// The raising thread's registers, taken on that thread: those of its fault when the exception
// comes from one, else its registers now with the raise's address and stack pointer, so that
// every road's report shows real registers and a memory dump.
std::optional<TReportRegisters> RaisingThreadContext(const TDispatchRequest& request) {
  const TThreadState& state = ThreadState();
  const std::uintptr_t address = request.ReportedAddress();
  if (state.Context && state.FaultSignal != 0 &&
      (address == 0 || state.Context->Values[TReportRegisters::RIP] == address))
    return state.Context;
  ucontext_t context{};
  if (getcontext(&context) != 0) return std::nullopt;
  TReportRegisters registers = RegistersOf(context);
  registers.Values[TReportRegisters::EFL] = FlagsNow();
  if (address) registers.Values[TReportRegisters::RIP] = address;
  if (request.Snapshot && request.Snapshot->Start) registers.Values[TReportRegisters::RSP] = request.Snapshot->Start;
  return registers;
}

// Waits on the raising thread for the handler thread: serves posted procedures and, on the GUI
// thread with a dialog up, the GUI's queued events.
void WaitForHandler(TExceptionThread& handler, bool pump) {
  const bool gui = IsGuiThread();
  auto services = GuiServices();
  TPostedSlot& slot = Slot();
  while (handler.Running()) {
    ServePostedProcedure();
    if (gui && services && (pump || g_dialogUp.load())) services->PumpMessages();
    std::unique_lock lock(slot.Lock);
    slot.Changed.wait_for(lock, kPollInterval,
                          [&] { return !handler.Running() || (slot.Procedure && !slot.Running); });
  }
  ServePostedProcedure();
}

}  // namespace

std::mutex& ReserveLock() {
  static std::mutex lock;
  return lock;
}

void ReserveAddressSpace() {
  std::lock_guard guard(ReserveLock());
  try {
    if (!Reserve()) Reserve().emplace(kAddressReserve);
  } catch (...) {
    // No room for the reserve: reports go on without it.
  }
}

void ReleaseAddressSpace() {
  std::lock_guard guard(ReserveLock());
  Reserve().reset();
}

TZorvakExceptionRecord& ExceptionRecord() {
  static TZorvakExceptionRecord record;
  return record;
}

void SetLibraryActive(bool active) { g_active = active; }
bool LibraryActive() { return g_active.load(); }
void SetDialogUp(bool up) { g_dialogUp = up; }
bool DialogUp() { return g_dialogUp.load(); }
void SetPostingSuppressed(bool suppressed) { g_postingSuppressed = suppressed; }
pid_t RaisingThreadId() { return g_raisingThread.load(); }
pid_t WaitingThreadId() { return g_waitingThread.load(); }
bool GuiThreadFrozen() {
  const pid_t raising = g_raisingThread.load();
  return raising != 0 && raising == g_mainThread.load() && g_waitingThread.load() != raising;
}
bool ReportStopping() {
  std::shared_ptr<const std::function<bool()>> stopping;
  {
    std::lock_guard lock(ReportStop().Lock);
    stopping = ReportStop().Stopping;
  }
  return stopping && (*stopping)();
}
void SetMainThreadId(pid_t id) { g_mainThread = id; }
pid_t MainThreadId() { return g_mainThread.load(); }

void SetProcessException(TProcessException procedure) {
  std::lock_guard guard(ProcedureLock());
  CoreProcedure() = std::move(procedure);
}

std::recursive_mutex& GlobalLock() {
  static std::recursive_mutex lock;
  return lock;
}

TGlobalLockGuard::TGlobalLockGuard() {
  // A thread inside the reporter is never paused by a report.
  exempt_.emplace();
  ++tGlobalLockDepth;
  if (!IsGuiThread()) {
    GlobalLock().lock();
    return;
  }
  // The GUI thread keeps serving queued calls while another thread's report holds the lock, so
  // a window that report opens on the GUI thread can show.
  auto services = GuiServices();
  while (!GlobalLock().try_lock()) {
    if (services) services->PumpMessages();
    std::this_thread::sleep_for(kPollInterval);
  }
}

TGlobalLockGuard::~TGlobalLockGuard() {
  GlobalLock().unlock();
  --tGlobalLockDepth;
  exempt_.reset();
}

bool HoldsGlobalLock() { return tGlobalLockDepth > 0; }

void ResetDispatcherInForkChild() {
  // Only the forking thread lives on in the child: a lock another thread held stays held for
  // ever, so the child starts the dispatcher's state afresh.
  new (&GlobalLock()) std::recursive_mutex();
  new (&Slot().Lock) std::mutex();
  new (&Slot().Changed) std::condition_variable();
  Slot().Procedure = nullptr;
  Slot().Running = false;
  new (&ProcedureLock()) std::mutex();
  HandledResultCache().ResetInForkChild();
  g_raisingThread = 0;
  g_waitingThread = 0;
  new (&ReportStop().Lock) std::mutex();
  ReportStop().Stopping.reset();
  g_inline = false;
  g_dialogUp = false;
  tGlobalLockDepth = 0;
  TThreadState& state = ThreadState();
  state.DispatcherGuard = false;
  state.Reporting = false;
  state.RaiseGuard = false;
}

std::string LogFileNameForErrors() {
  try {
    return CurrentZorvakLogOptions().GetLogFileName();
  } catch (...) {
    return "";
  }
}

TZorvakModuleOptions& CurrentZorvakLogOptions() {
  const ModuleHandle module = CurrentModuleHandle();
  const TZorvakModuleInfo* info = ModuleRegistry().GetModuleInfoByHandle(module);
  if (!info || !info->Options)
    throw std::logic_error("\r\nCannot use 'CurrentZorvakLogOptions' function in module \"" +
                           GetModuleFileNameStr(module) +
                           "\" without activate ZorvakLog.\r\nTo activate ZorvakLog use the new IDE "
                           "\"Project/ZorvakLog Options...\" menu.");
  return *info->Options;
}

bool DispatchException(TDispatchRequest request, bool* taken) {
  if (taken) *taken = false;
  if (!LibraryActive()) return false;
  Describe(request.Exception);
  if (request.Exception.InheritsFrom("EAbort")) return false;
  ReleaseAddressSpace();
  bool result = false;
  {
    TGlobalLockGuard lock;
    TThreadState& state = ThreadState();
    if (state.DispatcherGuard) {
      // A raise inside the reporter's own handling on this thread is passed on.
      ReserveAddressSpace();
      return false;
    }
    state.DispatcherGuard = true;
    struct TGuardReset {
      ~TGuardReset() { ThreadState().DispatcherGuard = false; }
    } guardReset;

    TZorvakModuleOptions* options = nullptr;
    try {
      options = &CurrentZorvakLogOptions();
    } catch (...) {
    }
    const std::uint16_t behaviour = options ? options->BehaviourSwitches() : 0;
    if (request.Exception.Message.starts_with("[SafeCall Exception]: ") &&
        !SwitchOn(behaviour, kBehaviourHandledAndSafecall)) {
      // Reported when it was first raised.
      if (taken) *taken = true;
      ReserveAddressSpace();
      return false;
    }
    if (options && options->Active()) {
      if (taken) *taken = true;
      if (request.StackPointer == 0) {
        const std::string_view name = std::string_view(request.Exception.ClassName).substr(0, 64);
        std::fill(t_lastException.ClassName.begin(), t_lastException.ClassName.end(), '\0');
        std::copy(name.begin(), name.end(), t_lastException.ClassName.begin());
        t_lastException.Address = request.ReportedAddress();
      }
      if (request.ThreadId == 0) request.ThreadId = CurrentThreadId();
      if (!request.Snapshot && request.ThreadId == CurrentThreadId()) {
        TStackSnapshot snapshot = GetStackSnapshot();
        if (request.Exception.Object == nullptr || snapshot.Object != request.Exception.Object) {
          // Not this exception's raise (a memory fault the leak detector found, an object the
          // raise hooks never saw): the stack as it is now, not an earlier exception's.
          SetRaiseStackPointer(0);
          SnapshotStack(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)), false);
          snapshot = GetStackSnapshot();
        }
        request.Snapshot = std::make_shared<const TStackSnapshot>(std::move(snapshot));
      }
      if (!request.Context && !request.CallStack && request.ThreadId == CurrentThreadId())
        request.Context = RaisingThreadContext(request);
      SetLastResortLogFile(options->GetLogFileName());
      const bool pump = options ? PumpingWanted(request, *options) : false;
      g_guiUnanswered = false;
      SetCurrentException(request.Exception.ClassName, request.ReportedAddress());
      // The raising thread runs the report's event handlers while it waits: their warnings name it.
      const TExceptionAddressScope reportedAddress(request.ReportedAddress());
      SetReportStopping(request.Stopping);
      g_raisingThread = request.ThreadId;
      g_waitingThread = CurrentThreadId();
      // A leak report, and a report while a library starts up or shuts down, run on this thread:
      // the dynamic linker's lock may be held by this thread then, and a handler thread that
      // needs it (to load a name-service module, say) would wait for ever. A library that
      // forwards its reports here is seen by the linker's frames on the raising thread.
      if (request.Exception.InheritsFrom("EMemoryLeak") || LibraryStartingOrStopping() ||
          (request.ThreadId == CurrentThreadId() && CalledFromDynamicLinker())) {
        g_inline = true;
        std::lock_guard guard(ProcedureLock());
        try {
          result = CoreProcedure() ? CoreProcedure()(request) : false;
        } catch (...) {
          InternalErrorReport("ProcessException", options->GetLogFileName());
        }
      } else {
        g_inline = false;
        TExceptionThread handler(request);
        WaitForHandler(handler, pump);
        handler.WaitFor();
        result = handler.Result();
      }
      g_inline = false;
      g_raisingThread = 0;
      g_waitingThread = 0;
      g_guiUnanswered = false;
      SetCurrentException("", 0);
      SetReportStopping({});
      state.Context.reset();
      ExceptionRecord() = TZorvakExceptionRecord{};
    }
  }
  ReserveAddressSpace();
  return result;
}

bool ExceptionManager(const TExceptionObject& exception, std::uintptr_t address, std::uint8_t kind,
                      ModuleHandle module) {
  if (void* program = ProgramExport("ExceptionManager")) {
    const std::exception_ptr pointer = exception.Pointer;
    using TProgramManager = bool(const std::exception_ptr*, std::uintptr_t, std::uint8_t, std::uintptr_t);
    return reinterpret_cast<TProgramManager*>(program)(&pointer, address, kind,
                                                      module ? module : CurrentModuleHandle());
  }
  if (!LibraryActive()) return true;
  TGlobalLockGuard lock;
  TDispatchRequest request;
  request.Exception = exception;
  request.Address = address;
  if (request.Exception.Empty()) {
    // No object, or not an exception: the last one raised on this thread that still lives, the
    // exception it is handling.
    request.Exception = MakeExceptionObject(std::current_exception());
    request.Address = RaiseAddressOf(request.Exception);
  }
  if (request.Exception.Empty() || request.Exception.InheritsFrom("EAbort")) return true;
  request.Kind = kind;
  request.Module = module ? module : CurrentModuleHandle();
  // Handled when the test at its throw found a handler of the program for it; what only the
  // application's handler caught is not.
  request.Handled = HandledEventRaised(request.Exception);
  bool taken = false;
  const bool result = DispatchException(std::move(request), &taken);
  return taken ? result : true;
}

void RunOnRaisingThread(const std::function<void()>& procedure) {
  if (g_postingSuppressed.load()) return;
  const pid_t raising = g_raisingThread.load();
  if (raising != 0 && raising != CurrentThreadId() && !g_inline.load()) {
    TPostedSlot& slot = Slot();
    std::unique_lock lock(slot.Lock);
    slot.Changed.wait(lock, [&] { return slot.Procedure == nullptr; });
    slot.Procedure = &procedure;
    slot.Changed.notify_all();
    slot.Changed.wait(lock, [&] { return slot.Procedure != &procedure; });
  } else {
    procedure();
  }
  if (TZorvakModuleOptions* options = ExceptionRecord().CurrentModuleOptions) options->DoReload();
}

bool IsLastReportedException(const std::string& className, std::uintptr_t address) {
  return t_lastException.Address == address &&
         std::string_view(t_lastException.ClassName.data()) == std::string_view(className).substr(0, 64);
}

TInternalErrorFacts InternalErrorFacts() {
  TInternalErrorFacts facts;
  {
    TCurrentException& current = CurrentException();
    std::lock_guard guard(current.Lock);
    facts.LastException = current.ClassName;
    facts.LastAddress = current.Address;
  }
  if (facts.LastException.empty()) {
    facts.LastException = t_lastException.ClassName.data();
    facts.LastAddress = t_lastException.Address;
  }
  const TExceptionObject failure = MakeExceptionObject(std::current_exception());
  TStackSnapshot snapshot = GetStackSnapshot();
  if (failure.Object == nullptr || snapshot.Object != failure.Object || snapshot.Bytes.empty()) {
    SetRaiseStackPointer(0);
    SnapshotStack(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)), false);
    snapshot = GetStackSnapshot();
  } else {
    facts.FailureAddress = snapshot.Address;
  }
  TZorvakStackList stack;
  TWalkParams walk;
  walk.FirstAddress = snapshot.Address;
  walk.ThreadId = static_cast<std::uint32_t>(CurrentThreadId());
  walk.StackStart = snapshot.Start;
  walk.StackTop = snapshot.Start + snapshot.Bytes.size();
  BuildCallStackFromCopy(stack, snapshot.Start, snapshot.Bytes, walk);
  for (std::size_t i = 0; i < stack.Count(); ++i) {
    const TZorvakSourceInfo& e = stack[i];
    if (e.Kind < TSourceInfoKind::Procedure) continue;
    std::string line = "\r\n" + HexAddress(e.Address);
    if (e.Module) line += " " + std::filesystem::path(e.Module->FileName).filename().string();
    if (!e.UnitName.empty()) line += " " + e.UnitName;
    line += " " + (e.ClassName.empty() ? e.ProcedureName : e.ClassName + "." + e.ProcedureName);
    if (e.Line != 0) line += " " + std::to_string(e.Line) + "[" + std::to_string(e.LineOffset) + "]";
    facts.CallStack += line;
  }
  return facts;
}

bool GuiThreadUnanswered() { return g_guiUnanswered.load(); }

bool RunOnGuiThread(const std::function<void()>& procedure, std::chrono::milliseconds startTimeout) {
  auto services = GuiServices();
  if (!services) return false;
  const pid_t main = MainThreadId();
  if (main != 0 && g_waitingThread.load() == main) {
    // The GUI thread waits in the dispatcher: it serves the slot whether it pumps or not.
    RunOnRaisingThread(procedure);
    return true;
  }
  if (services->IsGuiThread()) {
    procedure();
    return true;
  }
  const bool reporting = g_raisingThread.load() != 0;
  if (reporting && ReportStopping()) return false;
  if (startTimeout != kGuiNoTimeout && reporting && (g_guiUnanswered.load() || GuiThreadFrozen())) return false;
  if (services->RunOnGuiThread(procedure, startTimeout, [] { return ReportStopping(); })) return true;
  if (reporting) g_guiUnanswered = true;
  return false;
}

}  // namespace veldorin::crash
