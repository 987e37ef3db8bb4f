/*
 * Supports patching of running code, and everything here is built on the region table parsed from
 * /proc/self/maps. WriteProtectedMemory checks that each touched page is mapped and readable, then
 * groups the pages into runs of equal protection. It adds write access to each run, copies the
 * bytes, restores each run's protection and clears the instruction cache. FindFreeGapNear scans
 * the spaces between mappings for the page-aligned start closest to a target address. TCodeArena
 * maps read+execute pages, preferably at such a gap, and hands them out in 128-byte blocks that
 * are tracked by one used flag per block.
 */
#include "crash/core/ECodeMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace veldorin::crash {

namespace {

// The lowest address mmap hands out (vm.mmap_min_addr) and the top of the user address space.
constexpr std::uintptr_t kLowestAddress = 0x10000;
constexpr std::uintptr_t kHighestAddress = 0x7FFFFFFFF000;

std::uintptr_t PageSize() {
  // The page size is read once, and the static initialisation runs exactly once even when several
  // threads call first.
  static const std::uintptr_t size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}

std::string Hex(std::uintptr_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%" PRIXPTR, value);
  return buf;
}

}  // namespace

std::vector<TMemoryRegion> ReadMemoryMap() {
  std::vector<TMemoryRegion> regions;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    TMemoryRegion r;
    char perms[5] = {};
    int pathAt = 0;
    // This reads start, end and permissions, then skips offset, device and inode. %n records where
    // the path begins and is not counted in the result. A line with fewer than 3 fields is
    // skipped.
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s %*s %*s %*s %n", &r.Begin, &r.End,
                    perms, &pathAt) < 3)
      continue;
    // Only the first three permission characters matter: "r-xp" gives PROT_READ | PROT_EXEC.
    r.Protection = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) |
                   (perms[2] == 'x' ? PROT_EXEC : 0);
    if (pathAt > 0 && static_cast<size_t>(pathAt) < line.size()) r.Path = line.substr(pathAt);
    regions.push_back(std::move(r));
  }
  return regions;
}

std::optional<TMemoryRegion> RegionOf(const void* address) {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  // Each call re-reads the whole map, so the answer reflects the mappings at the moment of the
  // call.
  for (TMemoryRegion& r : ReadMemoryMap())
    if (a >= r.Begin && a < r.End) return std::move(r);
  return std::nullopt;
}

std::string WriteProtectedMemory(void* address, const void* bytes, std::size_t count) {
  if (count == 0) return "";
  const auto begin = reinterpret_cast<std::uintptr_t>(address);
  // When begin + count wraps past the top of the address space, the sum is smaller than begin.
  if (address == nullptr || begin + count < begin) return "the address is null or out of range";
  const std::uintptr_t page = PageSize();
  const std::uintptr_t first = begin & ~(page - 1);
  // With 4096-byte pages, begin 0x1FF0 and count 0x20 give first 0x1000 and last 0x3000, so two
  // pages are checked.
  const std::uintptr_t last = (begin + count + page - 1) & ~(page - 1);

  // The pages in runs of one protection each, as the region table shows them.
  struct Run {
    std::uintptr_t Begin, End;
    int Protection;
  };
  std::vector<Run> runs;
  const auto regions = ReadMemoryMap();
  // Every page is checked before any protection changes, so an unmapped or unreadable page returns
  // with nothing altered.
  for (std::uintptr_t at = first; at < last; at += page) {
    auto r = std::find_if(regions.begin(), regions.end(),
                          [&](const TMemoryRegion& m) { return at >= m.Begin && at < m.End; });
    if (r == regions.end()) return "the address " + Hex(std::max(at, begin)) + " is not mapped";
    if (!(r->Protection & PROT_READ))
      return "the address " + Hex(std::max(at, begin)) + " is not accessible";
    // A page that continues the previous run with the same protection extends that run, so each
    // run needs only one mprotect call.
    if (!runs.empty() && runs.back().End == at && runs.back().Protection == r->Protection)
      runs.back().End = at + page;
    else
      runs.push_back({at, at + page, r->Protection});
  }

  for (size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    if (run.Protection & PROT_WRITE) continue;
    if (mprotect(reinterpret_cast<void*>(run.Begin), run.End - run.Begin,
                 run.Protection | PROT_WRITE) != 0) {
      const std::string why = std::strerror(errno);
      // Runs before i were the ones made writable, and they get their original protection back
      // before the error is returned.
      for (size_t j = 0; j < i; ++j)
        mprotect(reinterpret_cast<void*>(runs[j].Begin), runs[j].End - runs[j].Begin,
                 runs[j].Protection);
      return "the memory at " + Hex(run.Begin) + " cannot be made writable: " + why;
    }
  }
  std::memcpy(address, bytes, count);
  std::string failure;
  for (const Run& run : runs) {
    if (run.Protection & PROT_WRITE) continue;
    // The bytes are already written at this point, so a failed restore is reported but the other
    // runs are still restored. Only the first failure is kept.
    if (mprotect(reinterpret_cast<void*>(run.Begin), run.End - run.Begin, run.Protection) != 0 &&
        failure.empty())
      failure = "the bytes were written but the protection of " + Hex(run.Begin) +
                " could not be restored: " + std::strerror(errno);
  }
  // Clearing the cache makes the CPU fetch the new bytes instead of stale instructions.
  __builtin___clear_cache(static_cast<char*>(address), static_cast<char*>(address) + count);
  return failure;
}

std::uintptr_t FindFreeGapNear(std::uintptr_t near, std::size_t size, std::uintptr_t reach) {
  const std::uintptr_t page = PageSize();
  const std::uintptr_t need = (size + page - 1) & ~(page - 1);
  // The size is rounded up to whole pages. A zero size, or a need larger than the reach, has no
  // answer.
  if (need == 0 || need > reach) return 0;
  // The window is near ± reach, with the subtraction and addition guarded against wrapping and the
  // result clamped to the usable address range.
  const std::uintptr_t lo = std::max(near > reach ? near - reach : 0, kLowestAddress);
  const std::uintptr_t hi =
      std::min(near < kHighestAddress - reach ? near + reach : kHighestAddress, kHighestAddress);

  std::uintptr_t best = 0, bestDistance = UINTPTR_MAX;
  auto consider = [&](std::uintptr_t gapBegin, std::uintptr_t gapEnd) {
    // The gap is trimmed to the window and shrunk inward to page boundaries before it is measured.
    gapBegin = (std::max(gapBegin, lo) + page - 1) & ~(page - 1);
    gapEnd = std::min(gapEnd, hi) & ~(page - 1);
    if (gapEnd <= gapBegin || gapEnd - gapBegin < need) return;
    // The page-aligned start closest to `near` that keeps the block inside the gap.
    const std::uintptr_t highestStart = gapEnd - need;
    // Example: for the gap 0x10000–0x30000, a need of 0x1000 and near 0x50123, near's page 0x50000
    // is clamped to 0x2F000, which is a distance of 0x21123.
    const std::uintptr_t start = std::clamp(near & ~(page - 1), gapBegin, highestStart);
    const std::uintptr_t distance = start > near ? start - near : near - start;
    if (distance < bestDistance) {
      best = start;
      bestDistance = distance;
    }
  };
  // The map is read in address order. Taking the maximum of the ends keeps the gap start from
  // moving backwards.
  std::uintptr_t previousEnd = kLowestAddress;
  for (const TMemoryRegion& r : ReadMemoryMap()) {
    // Mappings above the top of the user space, such as [vsyscall], end the scan.
    if (r.Begin >= kHighestAddress) break;
    if (r.Begin > previousEnd) consider(previousEnd, r.Begin);
    previousEnd = std::max(previousEnd, r.End);
  }
  // The space between the last mapping and the top of the address space is also considered.
  if (previousEnd < kHighestAddress) consider(previousEnd, kHighestAddress);
  return best;
}

TCodeArena::~TCodeArena() {
  for (const Page& p : pages_) munmap(reinterpret_cast<void*>(p.Base), PageSize());
}

void* TCodeArena::MapPage(std::uintptr_t at) {
  const std::uintptr_t page = PageSize();
  // MAP_FIXED_NOREPLACE fails instead of replacing a mapping that is already there. When at is 0,
  // the kernel chooses the place.
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (at ? MAP_FIXED_NOREPLACE : 0);
  void* p = mmap(reinterpret_cast<void*>(at), page, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (at != 0 && reinterpret_cast<std::uintptr_t>(p) != at) {  // a kernel that took it as a hint
    munmap(p, page);
    return nullptr;
  }
  // The page is filled while it is still writable, because afterwards it is made read+execute
  // only.
  std::memset(p, 0xCC, page);
  if (mprotect(p, page, PROT_READ | PROT_EXEC) != 0) {
    munmap(p, page);
    return nullptr;
  }
  // There is one used flag per block, so a 4096-byte page holds 32 blocks.
  pages_.push_back({reinterpret_cast<std::uintptr_t>(p), std::vector<bool>(page / kBlockSize)});
  return p;
}

// First fit: the lowest free block on the page is taken.
void* TCodeArena::Take(Page& page) {
  for (size_t i = 0; i < page.Used.size(); ++i) {
    if (page.Used[i]) continue;
    page.Used[i] = true;
    return reinterpret_cast<void*>(page.Base + i * kBlockSize);
  }
  return nullptr;
}

void* TCodeArena::AllocateNear(std::uintptr_t near) {
  const std::uintptr_t page = PageSize();
  for (Page& p : pages_) {
    // For a page above near, its last byte must be within reach. For a page below near, its base
    // must be.
    const bool inReach = p.Base >= near ? p.Base + page - near <= kNearReach
                                        : near - p.Base <= kNearReach;
    if (inReach)
      if (void* block = Take(p)) return block;
  }
  // Another thread may map the gap between our look and our mmap: look again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::uintptr_t at = FindFreeGapNear(near, page);
    if (at == 0) return nullptr;
    // A freshly mapped page has every block free, so Take returns its first block.
    if (MapPage(at)) return Take(pages_.back());
  }
  return nullptr;
}

void* TCodeArena::AllocateAnywhere() {
  for (Page& p : pages_)
    if (void* block = Take(p)) return block;
  return MapPage(0) ? Take(pages_.back()) : nullptr;
}

void TCodeArena::Free(void* block) {
  const auto a = reinterpret_cast<std::uintptr_t>(block);
  for (Page& p : pages_) {
    if (a < p.Base || a >= p.Base + PageSize()) continue;
    const size_t i = (a - p.Base) / kBlockSize;
    // A block that is already free is left alone, which makes a second Free of the same block do
    // nothing. An address inside no page is ignored by the loop.
    if (!p.Used[i]) return;
    p.Used[i] = false;
    // When the last used block is freed, the page is unmapped and its entry erased. The return
    // that follows keeps p from being used after the erase.
    if (std::none_of(p.Used.begin(), p.Used.end(), [](bool used) { return used; })) {
      munmap(reinterpret_cast<void*>(p.Base), PageSize());
      pages_.erase(pages_.begin() + (&p - pages_.data()));
      return;
    }
    // Other blocks are still in use, so the page stays and only this block is refilled through a
    // write that lifts the read+execute protection.
    const std::vector<uint8_t> fill(kBlockSize, 0xCC);
    WriteProtectedMemory(reinterpret_cast<void*>(p.Base + i * kBlockSize), fill.data(), fill.size());
    return;
  }
}

bool TCodeArena::Contains(const void* address) const {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  return std::any_of(pages_.begin(), pages_.end(),
                     [&](const Page& p) { return a >= p.Base && a < p.Base + PageSize(); });
}

}  // namespace veldorin::crash
