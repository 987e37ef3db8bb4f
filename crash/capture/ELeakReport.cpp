/*
 * Connects a leak detector that may or may not be linked in to the exception dispatcher.
 * InstallLeakCallbacks gives the detector callbacks: overruns and multiple frees are dispatched at
 * once, while leaks told between ReportStart and ReportEnd collect in shared rows under a mutex.
 * ReportEnd then dispatches them all as one EMemoryLeak that carries those rows as its call stack.
 * Both entry points do nothing unless the detector is linked and active.
 */
#include "crash/capture/ELeakReport.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crash/capture/EDispatcher.h"
#include "crash/capture/EMemoryLeak.h"
#include "crash/core/EInternalError.h"
#include "crash/core/EModules.h"
#include "crash/leaks/ELeaks.h"
#include "crash/report/ESourceInfo.h"

namespace veldorin::crash {

// The detector is linked only into the programs that ask for it.
[[gnu::weak]] bool LeakDetectorActive();
[[gnu::weak]] std::uint8_t LeakSwitches();
[[gnu::weak]] void SetLeakCallbacks(TLeakCallbacks callbacks);
[[gnu::weak]] void DropCurrentBlocks();
[[gnu::weak]] std::vector<TLeak> ReportLeaks();

namespace {

// The address test comes first: a weak function that is not linked has a null address and must not
// be called.
bool Linked() { return &LeakDetectorActive != nullptr && LeakDetectorActive(); }

// A customized text by index, or the fallback when the log options cannot give it.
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
  // Guards the rows and both totals; AddLeak, ReportStart and ReportEnd take it.
  std::mutex Lock;
  std::vector<TZorvakSourceInfo> Rows;
  std::uint64_t TotalSize = 0;
  std::uint64_t TotalCount = 0;
};
TLeakRows& Rows() {
  static TLeakRows rows;
  return rows;
}

void AddLeak(const TLeak& leak) {
  std::vector<TZorvakSourceInfo> rows;
  for (std::uintptr_t address : leak.Stack) {
    TZorvakSourceInfo info;
    GetSourceInfo(address, 0, info, false, 0);
    info.Address = address;
    // Frames in a module with debug data only.
    if (info.Kind < TSourceInfoKind::Procedure) continue;
    rows.push_back(std::move(info));
  }
  // A leak with no frame of that kind is dropped and is not counted in the totals.
  if (rows.empty()) return;
  char header[160];
  // The class name is cut to 64 characters, and snprintf cuts the whole header to 159.
  std::snprintf(header, sizeof header, "%s: %s=%llu - %s=%u", leak.ClassName.substr(0, 64).c_str(),
                Text(108, "Total size").c_str(), static_cast<unsigned long long>(leak.Size),
                Text(109, "Count").c_str(), leak.Count);
  // The first row of each leak opens its block; ProcessException's thread header returns this Text
  // as the header.
  rows.front().StartFlag = 1;
  rows.front().Text = header;
  // The size is cut to 32 bits here; the totals keep 64.
  rows.front().LeakNumber1 = static_cast<std::uint32_t>(leak.Size);
  rows.front().LeakNumber2 = leak.Count;
  TLeakRows& all = Rows();
  std::lock_guard guard(all.Lock);
  all.Rows.insert(all.Rows.end(), rows.begin(), rows.end());
  all.TotalSize += leak.Size;
  all.TotalCount += leak.Count;
}

void ReportEnd() {
  TLeakRows& all = Rows();
  auto stack = std::make_shared<std::vector<TZorvakSourceInfo>>();
  std::uint64_t size = 0, count = 0;
  {
    std::lock_guard guard(all.Lock);
    // The swap empties the shared rows and the totals are reset, so a later report starts from
    // zero.
    stack->swap(all.Rows);
    size = all.TotalSize;
    count = all.TotalCount;
    all.TotalSize = all.TotalCount = 0;
  }
  if (stack->empty()) return;
  char message[256];
  std::snprintf(message, sizeof message, "%s: %s=%llu - %s=%llu", Text(105, "Memory Leak").c_str(),
                Text(108, "Total size").c_str(), static_cast<unsigned long long>(size), Text(109, "Count").c_str(),
                static_cast<unsigned long long>(count));
  const EMemoryLeak leaks(message);
  TDispatchRequest request;
  request.Exception = MakeExceptionObject(&typeid(leaks), &leaks);
  // With a ready call stack, ProcessException copies these rows instead of walking any thread's
  // stack.
  request.Address = stack->front().Address;
  request.Module = CurrentModuleHandle();
  request.CallStack = std::move(stack);
  // The program is ending: nothing is posted to its threads any more.
  SetPostingSuppressed(true);
  try {
    DispatchException(std::move(request));
  } catch (...) {
    InternalErrorReport("Error in Internal_ShowLeaks Finalization.", "");
  }
  // Also reached after a failed dispatch, because the catch above falls through to here.
  SetPostingSuppressed(false);
}

}  // namespace

void InstallLeakCallbacks() {
  if (!Linked()) return;
  TLeakCallbacks callbacks;
  callbacks.Overrun = [](std::uintptr_t at, std::uint64_t, std::uintptr_t) {
    DispatchMemoryFault<EMemoryOverrun>(155, "Memory Overrun leak.", at);
  };
  callbacks.MultiFree = [](std::uintptr_t at, std::uint64_t, std::uintptr_t) {
    DispatchMemoryFault<EMultiFree>(154, "Multi Free memory leak.", at);
  };
  // Drops rows left from any earlier report before the new leaks arrive.
  callbacks.ReportStart = [] {
    std::lock_guard guard(Rows().Lock);
    Rows().Rows.clear();
  };
  callbacks.Leak = AddLeak;
  callbacks.ReportEnd = ReportEnd;
  SetLeakCallbacks(std::move(callbacks));
  if (LeakSwitches() & kLeakDropKnown) DropCurrentBlocks();
}

void ReportProgramLeaks() {
  if (!Linked()) return;
  try {
    // A throw from the detector becomes an internal error report instead of leaving this function.
    ReportLeaks();
  } catch (...) {
    InternalErrorReport("The application contains some memory leaks but it's impossible to show them because "
                        "another Memory Manager has already freed them.",
                        "");
  }
}

}  // namespace veldorin::crash
