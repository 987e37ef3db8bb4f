/*
 * Walks a stack by reading every word between StackStart and StackTop. Each value that
 * FindCallBefore accepts is treated as a return address, and an entry is appended for its call
 * site. TWalker shares the list, the walk parameters, the reader and the registry, and filters
 * each entry through ShowMask and the FirstIndex/MaxCount window. BuildCallStack then runs
 * DropHostNoise, HideRepeatedAddresses and CollapseRuns in that order. These passes hide an entry
 * by setting its Kind to NoModule rather than removing it. The other overloads build a process or
 * stack-copy reader and fill TWalkParams for it.
 */
#include "crash/report/ECallStack.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "crash/core/ECore.h"
#include "crash/core/EModules.h"

namespace veldorin::crash {

namespace {

// The module records of walks made without debug information, for modules the registry does not
// hold; kept for the life of the process so that entries may point at them.
const TZorvakModuleInfo* MinimalModuleRecord(std::uintptr_t address, const TModuleRegistry& registry) {
  // A registry record is preferred. Otherwise one record per module handle is created on first
  // use, under a mutex because walks may run on several threads. The map owns the records, so the
  // returned pointers stay valid for the whole process.
  if (const TZorvakModuleInfo* known = registry.GetModuleInfoByAddr(address)) return known;
  const ModuleHandle handle = ModuleOfAddress(reinterpret_cast<const void*>(address));
  if (handle == 0) return nullptr;
  static std::mutex lock;
  static std::map<std::uintptr_t, std::unique_ptr<TZorvakModuleInfo>> records;
  std::lock_guard guard(lock);
  auto& record = records[handle];
  if (!record) {
    record = std::make_unique<TZorvakModuleInfo>();
    record->Handle = handle;
    record->FileName = GetModuleFileNameStr(handle);
  }
  return record.get();
}

// These are the kinds that name a location. The later passes skip every other kind, including the
// NoModule used to hide entries.
bool Shown(TSourceInfoKind kind) {
  return kind == TSourceInfoKind::Procedure || kind == TSourceInfoKind::Unit || kind == TSourceInfoKind::Line;
}

class TWalker {
 public:
  TWalker(TZorvakStackList& list, const TWalkParams& walk, const TMemoryReader& memory, const TModuleRegistry& registry)
      : list_(list), walk_(walk), memory_(memory), registry_(registry) {}

  bool Full() const {
    // A walk stops when the list holds kMaxStackEntries, or when a windowed walk (FirstIndex not
    // -1) has kept MaxCount entries.
    return list_.Count() >= kMaxStackEntries || (walk_.FirstIndex != -1 && kept_ >= walk_.MaxCount);
  }

  void Add(std::uintptr_t address, bool start) {
    if (list_.Count() >= kMaxStackEntries) return;
    auto entry = std::make_unique<TSourceInfo>();
    if (walk_.UseDebugInfo) {
      GetSourceInfo(address, walk_.ThreadId, *entry, start, walk_.ThreadCategory, registry_);
    } else {
      entry->Module = MinimalModuleRecord(address, registry_);
      entry->Kind = entry->Module ? TSourceInfoKind::ModuleOnly : TSourceInfoKind::NoModule;
      entry->Address = address;
      entry->ThreadId = walk_.ThreadId;
      entry->ThreadCategory = walk_.ThreadCategory;
      entry->StartFlag = start ? 1 : 0;
    }
    const unsigned kind = static_cast<unsigned>(entry->Kind);
    // A kind above 7 has no bit in the eight-bit mask and is dropped. The default mask 31 shows
    // kinds 0 to 4.
    if (kind > 7 || (walk_.ShowMask & (1u << kind)) == 0) return;
    if (walk_.FirstIndex != -1) {
      // shown_ counts every entry that passes the mask. With FirstIndex 2 and MaxCount 3, the
      // first two are dropped and the next three kept, after which Full ends the scan.
      if (shown_++ < walk_.FirstIndex) return;
      if (kept_ >= walk_.MaxCount) return;
      ++kept_;
    }
    list_.Add(std::move(entry));
  }

  void Scan() {
    const std::size_t word = walk_.Mode == TCodeMode::X86 ? 4 : 8;
    std::uintptr_t top = walk_.StackTop;
    if (walk_.StackStart > top) return;
    // The scan is limited to kMaxStackScan bytes above StackStart; a StackTop further up is pulled
    // down.
    if (top - walk_.StackStart > kMaxStackScan) top = walk_.StackStart + kMaxStackScan;
    std::uintptr_t windowEnd = 0;
    // The loop ends when p + word reaches top, or when adding word would wrap past the address
    // space.
    for (std::uintptr_t p = walk_.StackStart; p + word <= top && p + word > p; p += word) {
      if (Full()) return;
      // Readability is tested once per 400-byte window. If the window fails but this word is
      // readable, only the word is covered; an unreadable word is skipped.
      if (p >= windowEnd) {
        if (memory_.IsReadable(p, kReadableWindow)) windowEnd = p + kReadableWindow;
        else if (memory_.IsReadable(p, word)) windowEnd = p + word;
        else continue;
      }
      // value is zeroed first, so a four-byte read on a 64-bit host leaves its upper bytes at 0.
      std::uintptr_t value = 0;
      if (!memory_.Read(p, &value, word)) continue;
      const auto site = FindCallBefore(value, walk_.Mode, memory_);
      if (!site) continue;
      // The callee, found through any thunk, is added before the call site when five of its bytes
      // read and the first byte is not E8.
      if (site->Direct && walk_.AddCallTargets) {
        const std::uintptr_t target = FollowJumpThunk(site->Target, walk_.Mode, memory_);
        std::uint8_t code[5];
        if (memory_.ReadCode(target, code, sizeof code) && code[0] != 0xE8) Add(target, false);
      }
      // The entry records the call instruction's address, not the return address found on the
      // stack.
      Add(site->Address, false);
    }
  }

 private:
  TZorvakStackList& list_;
  const TWalkParams& walk_;
  const TMemoryReader& memory_;
  const TModuleRegistry& registry_;
  int shown_ = 0, kept_ = 0;
};

// Development host: entries without a location and the reporter's handling routines go.
void DropHostNoise(TZorvakStackList& list, std::size_t first) {
  // Entries are deleted from the back, so a deletion never shifts an index still to be visited.
  // Without debug information every entry is ModuleOnly or NoModule and would be deleted, which is
  // why BuildCallStack calls this pass only with debug information.
  for (std::size_t i = list.Count(); i-- > first;) {
    const TSourceInfo& e = list[i];
    if (e.Kind == TSourceInfoKind::NoModule || e.Kind == TSourceInfoKind::ModuleOnly ||
        e.ProcedureName.find("HandleException") != std::string::npos)
      list.Delete(i);
  }
}

// An entry whose address comes again in one of the next two located entries of its module is hidden.
void HideRepeatedAddresses(TZorvakStackList& list, std::size_t first) {
  if (list.Count() < first + 2) return;
  // Starting at the second-to-last entry, each located entry is compared with at most two later
  // located entries of the same module. Entries already hidden take no part, either as the entry
  // or as a comparison.
  for (std::size_t i = list.Count() - 1; i-- > first;) {
    TSourceInfo& e = list[i];
    if (!Shown(e.Kind)) continue;
    int tested = 0;
    for (std::size_t j = i + 1; j < list.Count() && tested < 2; ++j) {
      const TSourceInfo& next = list[j];
      if (!Shown(next.Kind) || next.Module != e.Module) continue;
      ++tested;
      if (next.Address == e.Address) {
        e.Kind = TSourceInfoKind::NoModule;
        break;
      }
    }
  }
}

bool SameRoutine(const TSourceInfo& a, const TSourceInfo& b) {
  // Thread id and category take part, so a run never joins entries of different threads.
  return a.UnitName == b.UnitName && a.ClassName == b.ClassName && a.ProcedureName == b.ProcedureName &&
         a.ThreadId == b.ThreadId && a.ThreadCategory == b.ThreadCategory;
}

// Before an entry at the first line of its routine, the run of entries in that same routine is
// hidden, unless the run reaches the list's first entry.
void CollapseRuns(TZorvakStackList& list) {
  // Example: for [X, A, A, A at line offset 0], indices 1 and 2 are hidden. For [A, A, A at offset
  // 0] nothing is hidden because the run reaches index 0. Unlike the other passes, this one covers
  // the whole list, including entries from earlier walks.
  for (std::size_t i = list.Count(); i-- > 1;) {
    const TSourceInfo& e = list[i];
    if (e.Kind != TSourceInfoKind::Line || e.LineOffset != 0) continue;
    std::size_t runStart = i;
    while (runStart > 0 && SameRoutine(list[runStart - 1], e)) --runStart;
    if (runStart == i || runStart == 0) continue;
    for (std::size_t k = runStart; k < i; ++k) list[k].Kind = TSourceInfoKind::NoModule;
  }
}

}  // namespace

TShowMask ShowMaskFromDisplayByte(std::uint8_t displayByte) {
  // Example: the default display byte 15 sets bits 0 and 1, giving 16 | 4 | 8 = 28, which shows
  // kinds 2, 3 and 4.
  TShowMask mask = 1u << 4;
  if (displayByte & 1) mask |= 1u << 2;
  if (displayByte & 2) mask |= 1u << 3;
  return mask;
}

void BuildCallStack(TZorvakStackList& list, const TWalkParams& walk, const TMemoryReader& memory,
                    const TModuleRegistry& registry) {
  // first marks where this walk's entries begin. DropHostNoise and HideRepeatedAddresses touch
  // only entries from there on.
  const std::size_t first = list.Count();
  TWalker walker(list, walk, memory, registry);
  // This entry is added before the scan with the start flag, and it counts toward the
  // FirstIndex/MaxCount window.
  if (walk.FirstAddress != 0) walker.Add(walk.FirstAddress, true);
  walker.Scan();
  if (IsRunningInIDE() && walk.UseDebugInfo) DropHostNoise(list, first);
  HideRepeatedAddresses(list, first);
  CollapseRuns(list);
}

void BuildCallStack(TZorvakStackList& list, std::uintptr_t firstAddress, std::uintptr_t stackStart,
                    std::uintptr_t stackTop, std::uint32_t threadId, std::uint8_t threadCategory, bool useDebugInfo,
                    bool addCallTargets, int firstIndex, int maxCount, TShowMask showMask) {
  TWalkParams walk;
  walk.FirstAddress = firstAddress;
  walk.StackStart = stackStart;
  walk.StackTop = stackTop;
  walk.ThreadId = threadId;
  walk.ThreadCategory = threadCategory;
  walk.UseDebugInfo = useDebugInfo;
  walk.AddCallTargets = addCallTargets;
  walk.FirstIndex = firstIndex;
  walk.MaxCount = maxCount;
  walk.ShowMask = showMask;
  // One reader serves the whole walk. Mode stays native and the registry is the default one.
  const TProcessMemoryReader memory;
  BuildCallStack(list, walk, memory);
}

std::unique_ptr<TZorvakStackList> CreateCallStack(std::uintptr_t firstAddress, std::uintptr_t stackStart,
                                                  std::uintptr_t stackTop, TShowMask showMask, int maxCount,
                                                  int firstIndex, bool addCallTargets, std::uint8_t threadCategory,
                                                  std::uint32_t threadId) {
  auto list = std::make_unique<TZorvakStackList>();
  BuildCallStack(*list, firstAddress, stackStart, stackTop, threadId, threadCategory, true, addCallTargets, firstIndex,
                 maxCount, showMask);
  return list;
}

void BuildCallStackFromCopy(TZorvakStackList& list, std::uintptr_t copyStart, const std::vector<std::uint8_t>& bytes,
                            TWalkParams walk, const TModuleRegistry& registry) {
  // When both bounds are zero, the walk covers exactly the copied range.
  if (walk.StackStart == 0 && walk.StackTop == 0) {
    walk.StackStart = copyStart;
    walk.StackTop = copyStart + bytes.size();
  }
  const TProcessMemoryReader live;
  // Stack words come from the copy, while code bytes for call matching come from the live process.
  const TStackCopyReader memory(copyStart, bytes, live);
  BuildCallStack(list, walk, memory, registry);
}

}  // namespace veldorin::crash
