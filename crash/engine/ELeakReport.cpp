/*
 * Connects the leak detector's callbacks to the exception dispatcher. An overrun or double free is
 * dispatched at once as its own exception. Leaks told between ReportStart and ReportEnd are turned
 * into call-stack rows in the shared, mutex-guarded TLeakRows. Consecutive leaks with the same
 * class and stack are counted into one group. ReportEnd takes all the rows and dispatches them as
 * one EMemoryLeak whose call stack they are. InstallLeakCallbacks must run first, and
 * ReportProgramLeaks starts the report.
 */
#include "crash/engine/ELeakReport.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crash/engine/EDispatcher.h"
#include "crash/engine/EMemoryLeak.h"
#include "crash/core/EInternalError.h"
#include "crash/core/EModules.h"
#include "crash/leaks/ELeaks.h"
#include "crash/report/ESourceInfo.h"

namespace veldorin::crash {

namespace {

// False when LeakDetectorActive has no address, so it is called only when present; every public
// entry point here returns early on false.
bool Linked() { return &LeakDetectorActive != nullptr && LeakDetectorActive(); }

// Any exception from reading the options or the text yields the fallback, so texts never throw
// into a callback.
std::string Text(int index, const char* fallback) {
  try {
    return CurrentZorvakLogOptions().GetCustomizedText(index);
  } catch (...) {
    return fallback;
  }
}

template <typename Exception>
void DispatchMemoryFault(int text, const char* fallback, std::uintptr_t at) {
  const Exception fault(Text(text, fallback));
  TDispatchRequest request;
  request.Exception = MakeExceptionObject(&typeid(fault), &fault);
  request.Address = at;
  request.FirstRaise = at != 0;  // the free's return address: step back onto its call
  request.Module = CurrentModuleHandle();
  DispatchException(std::move(request));
}

// The leaks told so far, as rows of the report's call stack, and their totals.
struct TLeakRows {
  std::mutex Lock;
  std::vector<TZorvakSourceInfo> Rows;
  std::uint64_t TotalSize = 0;
  std::uint64_t TotalCount = 0;
  // The last group: consecutive leaks of its class and stack are counted into it.
  std::size_t LastHeader = 0;
  std::string LastClass;
  std::vector<std::uintptr_t> LastStack;
  std::uint64_t LastSize = 0;
  std::uint64_t LastCount = 0;
};
TLeakRows& Rows() {
  // A function-local static, built on first use and shared by every callback.
  static TLeakRows rows;
  return rows;
}

void SetGroupHeader(TZorvakSourceInfo& row, const std::string& className, std::uint64_t size, std::uint64_t count) {
  // The text is cut at 160 bytes, while the numbers are narrowed to 32 bits; a size of 5000000000
  // shows in full in the text but is stored as 705032704.
  char header[160];
  std::snprintf(header, sizeof header, "%s: %s=%llu - %s=%llu", className.c_str(),
                Text(kTextLeakSize, "Total size").c_str(), static_cast<unsigned long long>(size),
                Text(kTextLeakCount, "Count").c_str(), static_cast<unsigned long long>(count));
  row.StartFlag = 1;
  row.Text = header;
  row.LeakNumber1 = static_cast<std::uint32_t>(size);
  row.LeakNumber2 = static_cast<std::uint32_t>(count);
}

void AddLeak(const TLeak& leak) {
  std::vector<TZorvakSourceInfo> rows;
  std::vector<std::uintptr_t> stack;
  for (std::uintptr_t address : leak.Stack) {
    TZorvakSourceInfo info;
    GetSourceInfo(address, 0, info, false, 0);
    info.Address = address;
    // Frames in a module with debug data only.
    if (info.Kind < TSourceInfoKind::Procedure) continue;
    stack.push_back(address);
    rows.push_back(std::move(info));
  }
  // A leak without such a frame is dropped whole, and its size and count never reach the totals.
  if (rows.empty()) return;
  // Names are compared and shown cut to 64 bytes, so two classes that differ only after that merge
  // into one group.
  const std::string className = leak.ClassName.substr(0, 64);
  TLeakRows& all = Rows();
  std::lock_guard guard(all.Lock);
  all.TotalSize += leak.Size;
  all.TotalCount += leak.Count;
  // Only the group just before is merged: leaks of A, B, A make three groups. The emptiness check
  // keeps a group from before a reset out of this.
  if (!all.Rows.empty() && className == all.LastClass && stack == all.LastStack) {
    all.LastSize += leak.Size;
    all.LastCount += leak.Count;
    SetGroupHeader(all.Rows[all.LastHeader], className, all.LastSize, all.LastCount);
    return;
  }
  SetGroupHeader(rows.front(), className, leak.Size, leak.Count);
  // The new group's first row becomes its header, at the index it will have once appended.
  all.LastHeader = all.Rows.size();
  all.LastClass = className;
  all.LastStack = std::move(stack);
  all.LastSize = leak.Size;
  all.LastCount = leak.Count;
  all.Rows.insert(all.Rows.end(), rows.begin(), rows.end());
}

// The leak report was raised nowhere: no code listing and no registers.
class TLeakReportSwitches final {
 public:
  // The CPU and assembler switch is cleared only while this lives. If the options throw, nothing
  // is changed and the destructor restores nothing.
  TLeakReportSwitches() {
    try {
      options_ = &CurrentZorvakLogOptions();
      saved_ = options_->LogSwitches();
      options_->SetLogSwitches(static_cast<std::uint8_t>(saved_ & ~kLogAssemblerCPU));
    } catch (...) {
      options_ = nullptr;
    }
  }
  ~TLeakReportSwitches() {
    if (options_) options_->SetLogSwitches(saved_);
  }
  TLeakReportSwitches(const TLeakReportSwitches&) = delete;
  TLeakReportSwitches& operator=(const TLeakReportSwitches&) = delete;

 private:
  TZorvakModuleOptions* options_ = nullptr;
  std::uint8_t saved_ = 0;
};

void ReportEnd() {
  TLeakRows& all = Rows();
  auto stack = std::make_shared<std::vector<TZorvakSourceInfo>>();
  std::uint64_t size = 0, count = 0;
  {
    std::lock_guard guard(all.Lock);
    // Swapping the rows out under the lock lets the dispatch run unlocked, and the next report
    // starts empty.
    stack->swap(all.Rows);
    size = all.TotalSize;
    count = all.TotalCount;
    all.TotalSize = all.TotalCount = 0;
    all.LastClass.clear();
    all.LastStack.clear();
  }
  // No dispatch when no leak had a frame with debug data.
  if (stack->empty()) return;
  char message[256];
  std::snprintf(message, sizeof message, "%s: %s=%llu - %s=%llu", Text(kTextLeakCaption, "Memory Leak").c_str(),
                Text(kTextLeakSize, "Total size").c_str(), static_cast<unsigned long long>(size),
                Text(kTextLeakCount, "Count").c_str(), static_cast<unsigned long long>(count));
  const EMemoryLeak leaks(message);
  TDispatchRequest request;
  request.Exception = MakeExceptionObject(&typeid(leaks), &leaks);
  // The address is the first group's header frame.
  request.Address = stack->front().Address;
  request.Module = CurrentModuleHandle();
  request.CallStack = std::move(stack);
  // The program is ending: nothing is posted to its threads any more.
  SetPostingSuppressed(true);
  try {
    const TLeakReportSwitches switches;
    DispatchException(std::move(request));
  } catch (...) {
    InternalErrorReport("Error in Internal_ShowLeaks Finalization.", "");
  }
  // This is reached even when the dispatch threw, because the catch above swallows it.
  SetPostingSuppressed(false);
}

}  // namespace

void InstallLeakCallbacks() {
  if (!Linked()) return;
  TLeakCallbacks callbacks;
  callbacks.Overrun = [](std::uintptr_t at, std::uint64_t, std::uintptr_t) {
    DispatchMemoryFault<EMemoryOverrun>(kTextMemoryOverrunLeak, "Memory Overrun leak.", at);
  };
  callbacks.MultiFree = [](std::uintptr_t at, std::uint64_t, std::uintptr_t) {
    DispatchMemoryFault<EMultiFree>(kTextMultiFreeLeak, "Multi Free memory leak.", at);
  };
  // Clears the rows and the last group only; the totals are reset at ReportEnd.
  callbacks.ReportStart = [] {
    std::lock_guard guard(Rows().Lock);
    Rows().Rows.clear();
    Rows().LastClass.clear();
    Rows().LastStack.clear();
  };
  callbacks.Leak = AddLeak;
  callbacks.ReportEnd = ReportEnd;
  SetLeakCallbacks(std::move(callbacks));
  if (LeakSwitches() & kLeakDropKnown) DropCurrentBlocks();
}

void ReportProgramLeaks() {
  if (!Linked()) return;
  // Any exception from ReportLeaks becomes an internal error report instead of leaving the
  // callback. The report runs at once when ReportLeaksAfterExit returns false.
  const auto report = [] {
    try {
      ReportLeaks();
    } catch (...) {
      InternalErrorReport("The application contains some memory leaks but it's impossible to show them because "
                          "another Memory Manager has already freed them.",
                          "");
    }
  };
  // What the static destructors still free at exit is no leak: the report waits for them.
  if (!ReportLeaksAfterExit(report)) report();
}

}  // namespace veldorin::crash
