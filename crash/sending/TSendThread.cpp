#include "crash/sending/TSendThread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "crash/engine/EDispatcher.h"
#include "crash/engine/EGuiServices.h"
#include "crash/engine/ETerminateAction.h"
#include "crash/core/EInternalError.h"
#include "crash/core/EThreadPause.h"

namespace veldorin::crash {
namespace {

struct TRunning {
  std::mutex Lock;
  std::condition_variable Ended;
  int Count = 0;
};
TRunning& Running() {
  static TRunning running;
  return running;
}

// Counts a send thread from its start to its end.
class TRunningMark final {
 public:
  TRunningMark() {
    std::lock_guard guard(Running().Lock);
    ++Running().Count;
  }
  ~TRunningMark() {
    std::lock_guard guard(Running().Lock);
    --Running().Count;
    Running().Ended.notify_all();
  }
  TRunningMark(const TRunningMark&) = delete;
  TRunningMark& operator=(const TRunningMark&) = delete;
};

}  // namespace

TSendThread::TSendThread(const TZorvakExceptionRecord& record, const TZorvakModuleOptions& options,
                         TSendRoadProcedure send)
    : options_(std::make_unique<TZorvakModuleOptions>(options.ModuleName())), record_(record), send_(std::move(send)) {
  options_->Assign(&options);
  // The call stacks, the modules and the raise-time stack belong to the report being finished.
  record_.CallStack = nullptr;
  record_.ModulesList = nullptr;
  record_.Stack = nullptr;
  record_.CurrentModuleOptions = options_.get();
}

void TSendThread::Execute() {
  // The send's warnings name the exception whose report it sends.
  const TExceptionAddressScope address(record_.ExceptionAddress);
  try {
    TGlobalLockGuard lock;
    send_(record_, *options_);
    CheckErrorsNumberAction(*options_);
    ExecuteTerminateAction();
  } catch (const std::exception& e) {
    ShowInternalWarning(TWarningCode::None, std::string("Send thread: ") + e.what());
  } catch (...) {
    ShowInternalWarning(TWarningCode::None, "Send thread: unknown failure.");
  }
}

bool TSendThread::Start(const TZorvakExceptionRecord& record, const TZorvakModuleOptions& options,
                        TSendRoadProcedure send) {
  try {
    auto thread = std::make_unique<TSendThread>(record, options, std::move(send));
    auto mark = std::make_unique<TRunningMark>();
    std::thread([thread = std::move(thread), mark = std::move(mark)]() mutable {
      const TPauseExempt exempt;  // the reporter's own thread
      thread->Execute();
      thread.reset();
    }).detach();
    return true;
  } catch (const std::exception& e) {
    ShowInternalWarning(TWarningCode::None, std::string("Send thread: ") + e.what());
    return false;
  }
}

void TSendThread::WaitForAll() {
  // The GUI thread keeps serving the send's windows and message boxes while it waits.
  auto gui = GuiServices();
  const bool serve = gui && gui->IsGuiThread();
  std::unique_lock lock(Running().Lock);
  while (!Running().Ended.wait_for(lock, std::chrono::milliseconds(10), [] { return Running().Count == 0; })) {
    if (!serve) continue;
    lock.unlock();
    gui->PumpMessages();
    lock.lock();
  }
}

}  // namespace veldorin::crash
