// Memory protection and free-gap helpers for patching running code: the region table of
// /proc/self/maps, a write that lifts and restores the protection of the pages it touches, free
// address gaps within reach of a 32-bit displacement, and the executable blocks that hold
// trampolines. Any thread may call; TCodeArena objects are not shared between threads unlocked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veldorin::crash {

struct TMemoryRegion {
  std::uintptr_t Begin = 0;
  std::uintptr_t End = 0;
  int Protection = 0;  // PROT_READ | PROT_WRITE | PROT_EXEC, as the table shows them
  std::string Path;    // the mapped file or pseudo-name ("[heap]"); empty for anonymous memory
};

// The process's mappings in address order.
std::vector<TMemoryRegion> ReadMemoryMap();
// The mapping that holds `address`; nullopt when none does.
std::optional<TMemoryRegion> RegionOf(const void* address);

// Writes `count` bytes at `address` whatever the protection of its pages: each page is made
// writable (its other rights kept, so code that runs on it meanwhile still runs), written, then
// given back exactly the protection the region table showed, and the range leaves the
// instruction cache. Returns "" on success, else why nothing was written.
std::string WriteProtectedMemory(void* address, const void* bytes, std::size_t count);

// How far a rel32 reaches, less a margin so a whole block placed at that distance stays in reach.
inline constexpr std::uintptr_t kNearReach = 0x7FF00000;

// A whole number of free pages of at least `size` bytes, every byte of it within `reach` of
// `near`, the closest such place first; 0 when the address space has no such gap.
std::uintptr_t FindFreeGapNear(std::uintptr_t near, std::size_t size,
                               std::uintptr_t reach = kNearReach);

// Executable memory handed out in fixed blocks of kBlockSize bytes, read and execute only (fill
// a block with WriteProtectedMemory). Pages are mapped near the address asked for and unmapped
// when the arena dies.
class TCodeArena final {
 public:
  static constexpr std::size_t kBlockSize = 128;

  TCodeArena() = default;
  ~TCodeArena();
  TCodeArena(const TCodeArena&) = delete;
  TCodeArena& operator=(const TCodeArena&) = delete;

  // A free block within kNearReach of `near` (filled with int3); nullptr when none can be had.
  void* AllocateNear(std::uintptr_t near);
  // A free block anywhere; nullptr when the system refuses memory.
  void* AllocateAnywhere();
  // Gives a block back for reuse (refilled with int3); a page with no block in use is unmapped.
  void Free(void* block);
  bool Contains(const void* address) const;

 private:
  struct Page {
    std::uintptr_t Base = 0;
    std::vector<bool> Used;
  };
  void* Take(Page& page);
  void* MapPage(std::uintptr_t at);
  std::vector<Page> pages_;
};

}  // namespace veldorin::crash
