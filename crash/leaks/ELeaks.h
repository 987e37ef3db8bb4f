// The leak detector's memory manager. A program that links it puts it in front of the C library's
// allocator: malloc and its relatives and every form of operator new and delete are the
// program's own and forward to glibc. Whether it does anything is decided once, before the first
// allocation, by the leak switches of the program's stored data (read with plain system calls);
// with the catch bit clear, or inside the development environment, every call goes straight to
// glibc and no block gets a header.
// Active, each block carries a header (links of the allocated list, state, kind, size, the
// allocation site and the caller's stack words) and a footer; a second free and an overrun of a
// block's end are told to callbacks instead of corrupting the heap, and at the end the blocks
// still allocated are filtered, grouped and handed to the leak callbacks. Blocks glibc handed out
// before the manager was in front have no header and go back to glibc. Nothing on the road of an
// allocation locks anything but one shard of the allocated list, nor allocates, nor sleeps; the
// shards are held across fork.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "crash/core/ELeakExempt.h"

namespace veldorin::crash {

inline constexpr std::uint64_t kBlockMagic = 0x100FAB10;
// A freed block's magic. Bit 3 is never set in glibc's chunk size word, which lies where a
// block without a header would keep its magic, so neither magic is taken for one.
inline constexpr std::uint64_t kFreedMagic = 0xF4EED00100FAB18;
// The allocation site, then the caller's stack words.
inline constexpr std::size_t kLeakStackEntries = 10;
inline constexpr std::size_t kMaxReportedLeaks = 1024;
// A block this large, header and footer and alignment included, is mapped on its own with its
// caller's bytes starting a 2 MB boundary; glibc never maps one of its own below it. Once freed
// its pages are gone, so a free of a block starting there asks whether the page of its header
// is still mapped before reading it.
inline constexpr std::size_t kLargeBlock = std::size_t{32} << 20;

// The leak switches (byte 14 of the module data).
enum : std::uint8_t {
  kLeakCatch = 0x01,           // catch leaks at all
  kLeakMergeSons = 0x02,       // merge blocks a leaked object allocated while it was made
  kLeakDropKnown = 0x04,       // drop known false positives
  kLeakFreeAll = 0x08,         // free every leak at the end
  kLeakCheckOverruns = 0x10,   // check overruns and double frees
};

enum class TBlockState : std::uint8_t { Allocated = 0, Freed = 1, Dropped = 2 };
enum class TBlockKind : std::uint8_t { Data = 0, Object = 1 };

struct TBlockHeader {
  // glibc keeps its free-list links in the first 32 bytes of a freed block: only what a live
  // block needs lies there.
  TBlockHeader* Next;
  TBlockHeader* Prev;
  std::uint64_t Size;      // the caller's bytes
  std::uint64_t Sequence;  // allocation order across the shards of the allocated list
  // What a second free reads lies past glibc's fields.
  TBlockState State;
  TBlockKind Kind;
  std::uint8_t Shard;
  bool Mapped;                              // a large block mapped on its own, not glibc's
  std::uint32_t Offset;                     // from what glibc (or the mapping) gave to the header
  std::uintptr_t Stack[kLeakStackEntries];  // the allocation site, then the caller's stack words
  std::uint64_t Magic;                      // just before the caller's bytes
};
inline constexpr std::size_t kBlockOverHead = sizeof(TBlockHeader);
inline constexpr std::size_t kBlockOverFoot = 8;
static_assert(kBlockOverHead % 16 == 0, "BlockOverHead size is NOT a multiple of 16.");
static_assert(kBlockOverFoot % 8 == 0, "BlockOverFoot size is NOT a multiple of 8.");
static_assert(offsetof(TBlockHeader, State) >= 32, "the state must lie past glibc's free-chunk fields");

// One leak as reported: a group of blocks with the same site and size, with what the leaked
// objects among them allocated while they were made merged in.
struct TLeak {
  TBlockKind Kind = TBlockKind::Data;
  std::string ClassName;  // an object's class when it has a virtual table, else "Data"/"Object"
  std::uint64_t Size = 0;
  std::uint32_t Count = 0;
  std::vector<std::uintptr_t> Stack;  // return addresses, the allocation site first
};

// What the reporter's main unit does with what the manager finds. Each runs with the manager
// passing allocations straight to glibc on this thread, so it may allocate freely.
struct TLeakCallbacks {
  std::function<void()> ReportStart;
  std::function<void(const TLeak&)> Leak;
  std::function<void()> ReportEnd;
  // The block's caller address, its size and where it was allocated; `at` is the free's caller. A
  // second free does not know the size (0): it lies where glibc keeps its links.
  std::function<void(std::uintptr_t at, std::uint64_t size, std::uintptr_t site)> Overrun;
  std::function<void(std::uintptr_t at, std::uint64_t size, std::uintptr_t site)> MultiFree;
};

// The entry points below are weak: the detector is linked only into the programs that ask for
// it, and in the others their addresses are null (the reporter asks before it calls).

// SetLeakExempt, the switch of a thread whose allocations are never leaks, is declared with the
// TLeakExempt guard that uses it (crash/core/ELeakExempt.h).

// True when the manager is in front (the catch switch was set when the first allocation came).
[[gnu::weak]] bool LeakDetectorActive();
[[gnu::weak]] std::uint8_t LeakSwitches();
[[gnu::weak]] void SetLeakCallbacks(TLeakCallbacks callbacks);
// Marks every block allocated so far as not a leak: what the run-time and the reporter made for
// the program's whole life (with the drop switch).
[[gnu::weak]] void DropCurrentBlocks();
// The blocks allocated now, by count and bytes (the caller's bytes).
[[gnu::weak]] std::uint64_t AllocatedBlockCount();
// The end of the program: purge, group, merge and hand the leaks to the callbacks (start, one per
// leak, end); with the free switch the leaked blocks go back to glibc. Returns the leaks told.
[[gnu::weak]] std::vector<TLeak> ReportLeaks();
// The leaks are what is still allocated after every static destructor of the program and its
// libraries, when the reporter itself is gone. Called where the report would be made (the
// reporter alive, nothing of its shut-down done yet): a copy of the process made now waits with
// `report` for the program's last act at exit, the list of the blocks still allocated then;
// it keeps only those and runs `report`. The program waits for it, at most kLeakReportWaitSeconds.
// False when no copy could be made: the caller reports at once.
[[gnu::weak]] bool ReportLeaksAfterExit(const std::function<void()>& report);
inline constexpr int kLeakReportWaitSeconds = 60;

}  // namespace veldorin::crash
