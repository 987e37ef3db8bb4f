#include "crash/engine/EFreezeThread.h"

#include <ucontext.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "crash/engine/EDispatcher.h"
#include "crash/engine/EFrozenApplication.h"
#include "crash/engine/EGuiServices.h"
#include "crash/engine/EThreadState.h"
#include "crash/core/ECore.h"
#include "crash/core/EThreadPause.h"
#include "crash/core/EThreadStop.h"
#include "crash/report/EStackSnapshot.h"

namespace veldorin::crash {

struct TFreezeThread::TState {
  std::mutex Lock;
  std::condition_variable Wake;
  bool Terminated = false;
  std::thread Thread;

  // Sleeps, leaving early when terminated; false when terminated.
  bool Sleep(std::chrono::milliseconds time) {
    std::unique_lock lock(Lock);
    return !Wake.wait_for(lock, time, [this] { return Terminated; });
  }
  bool IsTerminated() {
    std::lock_guard lock(Lock);
    return Terminated;
  }
};

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds FreezeTime() {
  try {
    return std::chrono::seconds(CurrentZorvakLogOptions().FreezeTime());
  } catch (...) {
    return std::chrono::seconds(60);
  }
}

std::string FrozenText() {
  try {
    return CurrentZorvakLogOptions().GetCustomizedText(kTextAntiFreeze);
  } catch (...) {
    return "The application seems to be frozen.";
  }
}

// Copies the GUI thread's registers and stack and dispatches the freeze from where it hangs. A
// thread whose registers cannot be read goes on without a report (false). Once the detector is
// told to end, the report stops waiting for the GUI thread: the stopper may be that thread.
bool ReportFreeze(const std::shared_ptr<TFreezeThread::TState>& detector) {
  const pid_t gui = MainThreadId();
  if (gui == 0) return false;
  TThreadCapture capture = CaptureThread(gui);
  if (capture.Result != TThreadStopResult::Copied || capture.InstructionPointer == 0 || capture.StackPointer == 0)
    return false;
  TThreadState& state = ThreadState();
  state.Reporting = true;
  struct TReportingReset {
    ~TReportingReset() { ThreadState().Reporting = false; }
  } reset;

  ucontext_t context{};
  std::copy(capture.Registers.begin(), capture.Registers.end(), context.uc_mcontext.gregs);
  auto snapshot = std::make_shared<TStackSnapshot>();
  snapshot->ThreadId = static_cast<std::uint32_t>(gui);
  snapshot->Address = capture.InstructionPointer;
  snapshot->Start = capture.StackPointer;
  snapshot->Bytes = std::move(capture.Stack);

  const EFrozenApplication frozen(FrozenText());
  TDispatchRequest request;
  request.Exception = MakeExceptionObject(&typeid(frozen), &frozen);
  request.Address = capture.InstructionPointer;
  request.Kind = kDispatchApplication;
  request.Module = CurrentModuleHandle();
  request.Context = RegistersOf(context);
  request.StackPointer = capture.StackPointer;
  request.ThreadId = gui;
  request.Snapshot = std::move(snapshot);
  request.Stopping = [detector] { return detector->IsTerminated(); };
  DispatchException(std::move(request));
  return true;
}

void Execute(const std::shared_ptr<TFreezeThread::TState>& state) {
  const TPauseExempt exempt;  // the reporter's own thread
  // The last time the GUI thread was seen alive: it answered, ran its event loop, or there was
  // nothing to watch yet.
  Clock::time_point alive = Clock::now();
  bool reported = false;
  while (!state->IsTerminated()) {
    const std::shared_ptr<TGuiServices> gui = GuiServices();
    const TGuiProbe probe = gui ? gui->ProbeGuiThread(kFreezeProbeTimeout) : TGuiProbe::NoWindow;
    const Clock::time_point now = Clock::now();
    if (probe == TGuiProbe::NoWindow) {
      alive = now;
      if (!state->Sleep(kFreezeWindowRetry)) break;
      continue;
    }
    if (probe == TGuiProbe::Answered) {
      alive = now;
      reported = false;
      if (!state->Sleep(kFreezeProbeInterval)) break;
      continue;
    }
    // Not answered: the next probe waits for the same one, at most another probe timeout.
    alive = std::max(alive, gui->LastActive());
    if (reported || now - alive < FreezeTime() || state->IsTerminated()) continue;
    if (ReportFreeze(state)) reported = true;
    else alive = Clock::now();  // not copied: counted again from here
  }
}

std::mutex& DetectorLock() {
  static std::mutex lock;
  return lock;
}
std::unique_ptr<TFreezeThread>& Detector() {
  static std::unique_ptr<TFreezeThread> detector;
  return detector;
}

}  // namespace

TFreezeThread::TFreezeThread() : state_(std::make_shared<TState>()) {
  state_->Thread = std::thread([state = state_] { Execute(state); });
}

TFreezeThread::~TFreezeThread() {
  {
    std::lock_guard lock(state_->Lock);
    state_->Terminated = true;
  }
  state_->Wake.notify_all();
  // Switched off by a handler that runs on the detector itself, while it reports: it ends on its
  // own once the report is done.
  if (state_->Thread.get_id() == std::this_thread::get_id()) state_->Thread.detach();
  else if (state_->Thread.joinable()) state_->Thread.join();
}

void StartFreezeThread() {
  if (IsRunningInIDE()) return;
  try {
    const TZorvakModuleOptions& options = CurrentZorvakLogOptions();
    if (!options.Active() || !options.FreezeDetection()) return;
  } catch (...) {
    return;
  }
  std::lock_guard lock(DetectorLock());
  if (!Detector()) Detector() = std::make_unique<TFreezeThread>();
}

void StopFreezeThread() {
  std::unique_ptr<TFreezeThread> detector;
  {
    std::lock_guard lock(DetectorLock());
    detector = std::move(Detector());
  }
}

bool FreezeThreadRunning() {
  std::lock_guard lock(DetectorLock());
  return Detector() != nullptr;
}

}  // namespace veldorin::crash
