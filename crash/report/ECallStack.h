// The call-stack builder: scans raw stack memory for values that point just behind a call
// instruction, takes each as a return address and resolves its call site to module, unit, class,
// procedure and line. Walks a live stack (the calling thread's, readable through a fresh map of
// the process) or a copy (a thread stopped just long enough to copy its stack, the raise-time
// snapshot). A walk only reads; any thread may walk; bad stack contents never raise.
#pragma once
#include <cstdint>
#include <memory>

#include "crash/core/ELists.h"
#include "crash/core/EMemoryMap.h"
#include "crash/report/ECallForms.h"
#include "crash/report/ESourceInfo.h"

namespace veldorin::crash {


inline constexpr std::size_t kMaxStackScan = 102400;    // bytes scanned per stack
inline constexpr std::size_t kMaxStackEntries = 1025;   // entries per list
inline constexpr std::size_t kReadableWindow = 400;     // bytes tested for readability at a time

// A set of entry kinds 0 to 7 (bit k = kind k).
using TShowMask = std::uint8_t;
inline constexpr TShowMask kShowAllKinds = 31;  // kinds 0 to 4
// The options' mask for threads other than the exception thread: kind 4 always, kind 2 with bit 0
// of the call-stack display byte, kind 3 with bit 1.
TShowMask ShowMaskFromDisplayByte(std::uint8_t displayByte);
// The call-stack display byte's default: kinds 2 and 3 shown.
inline constexpr std::uint8_t kDefaultCallStackDisplay = 15;

struct TWalkParams {
  std::uintptr_t FirstAddress = 0;  // put first with the start flag; 0 for none
  std::uintptr_t StackStart = 0, StackTop = 0;
  std::uint32_t ThreadId = 0;
  std::uint8_t ThreadCategory = 0;
  bool UseDebugInfo = true;
  bool AddCallTargets = false;
  int FirstIndex = -1;  // of the shown entries, drop the first FirstIndex and keep MaxCount; -1 all
  int MaxCount = 0;
  TShowMask ShowMask = kShowAllKinds;
  TCodeMode Mode = kNativeCodeMode;
};

// Appends the walk's entries to `list` and refines them; reads through `memory`.
void BuildCallStack(TZorvakStackList& list, const TWalkParams& walk, const TMemoryReader& memory,
                    const TModuleRegistry& registry = ModuleRegistry());
// The same over the live process, with one fresh map of its memory.
void BuildCallStack(TZorvakStackList& list, std::uintptr_t firstAddress, std::uintptr_t stackStart,
                    std::uintptr_t stackTop, std::uint32_t threadId, std::uint8_t threadCategory, bool useDebugInfo,
                    bool addCallTargets, int firstIndex, int maxCount, TShowMask showMask);

// A new list filled by BuildCallStack with debug information.
std::unique_ptr<TZorvakStackList> CreateCallStack(std::uintptr_t firstAddress, std::uintptr_t stackStart,
                                                  std::uintptr_t stackTop, TShowMask showMask, int maxCount,
                                                  int firstIndex, bool addCallTargets, std::uint8_t threadCategory,
                                                  std::uint32_t threadId);

// The walks of copied stacks: the bytes are laid at the address they were copied from, and code
// is read from the live process.
void BuildCallStackFromCopy(TZorvakStackList& list, std::uintptr_t copyStart, const std::vector<std::uint8_t>& bytes,
                            TWalkParams walk, const TModuleRegistry& registry = ModuleRegistry());

}  // namespace veldorin::crash
