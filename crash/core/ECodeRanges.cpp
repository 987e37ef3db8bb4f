/*
 * Keeps a fixed table of the executable segments of every loaded module that a reader can search
 * without taking any lock. RefreshCodeRanges walks the loader's module list through
 * dl_iterate_phdr. CollectModule fills a static scratch array from that walk, and the result is
 * then copied into g_table. The copy sits between two increments of Sequence, so the counter is
 * odd only while the table is being rewritten. FindCodeRange scans the table and keeps its answer
 * only when Sequence was even and unchanged across the scan, retrying otherwise. A mutex keeps
 * writers one at a time.
 */
#include "crash/core/ECodeRanges.h"

#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace veldorin::crash {
namespace {

// Capacity of the table; CollectModule stops adding segments at this count, so segments past it
// are not recorded.
constexpr std::size_t kMaxRanges = 512;

struct TTable {
  std::atomic<std::uint64_t> Sequence{0};  // odd while the table is rewritten
  std::size_t Count = 0;
  TCodeRange Ranges[kMaxRanges];
};

TTable g_table;  // constant-initialised: ready before any constructor runs

// Carries the ownership predicate, the output array and the entries filled so far through
// dl_iterate_phdr's void* argument into CollectModule.
struct TCollect {
  const std::function<bool(std::uintptr_t, const char*)>* Own;
  TCodeRange* Out;
  std::size_t Count;
};

// Called once per loaded object; returning 0 keeps the walk going. An empty dlpi_name marks the
// main program, whose path is looked up instead.
int CollectModule(dl_phdr_info* info, std::size_t, void* data) {
  auto& c = *static_cast<TCollect*>(data);
  const char* path = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : nullptr;
  char self[4096];
  if (!path) {
    // The program itself has no name in the list.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // On readlink failure n is -1, so the terminator goes at index 0 and self starts empty before
    // the fallback fills it.
    self[n > 0 ? n : 0] = 0;
    if (n <= 0) {
      // Without /proc: the name the program was started by.
      const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
      const std::size_t length = started ? std::min(std::strlen(started), sizeof self - 1) : 0;
      std::memcpy(self, started ? started : "", length);
      self[length] = 0;
    }
    path = self;
  }
  // The predicate runs once per module, so every segment of that module shares the same Own flag.
  const bool own = (*c.Own)(info->dlpi_addr, path);
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  // Only loadable, executable segments count: base 0x400000 with p_vaddr 0x1000 and p_memsz 0x2000
  // gives [0x401000, 0x403000).
  for (int i = 0; i < info->dlpi_phnum && c.Count < kMaxRanges; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
    TCodeRange& r = c.Out[c.Count++];
    r.Begin = info->dlpi_addr + ph.p_vaddr;
    r.End = r.Begin + ph.p_memsz;
    r.ModuleBase = info->dlpi_addr;
    r.Own = own;
    // A longer file name is cut; the table only needs enough of it to tell modules apart.
    const std::size_t length = std::min<std::size_t>(std::strlen(name), kCodeRangeName - 1);
    std::memcpy(r.Name, name, length);
    r.Name[length] = 0;
  }
  return 0;
}

}  // namespace

void RefreshCodeRanges(const std::function<bool(std::uintptr_t base, const char* file)>& own) {
  static std::mutex writer;
  std::lock_guard guard(writer);
  // Static so the 512-entry array is not on the stack; reusing it is sound only because the writer
  // mutex is held.
  static TCodeRange fresh[kMaxRanges];
  TCollect collect{&own, fresh, 0};
  dl_iterate_phdr(CollectModule, &collect);
  // The first increment makes Sequence odd for the copy, and the second makes it even again, so a
  // reader that sees the same even value before and after its scan saw no rewrite.
  g_table.Sequence.fetch_add(1, std::memory_order_acq_rel);
  std::memcpy(g_table.Ranges, fresh, sizeof(TCodeRange) * collect.Count);
  g_table.Count = collect.Count;
  g_table.Sequence.fetch_add(1, std::memory_order_acq_rel);
}

bool FindCodeRange(std::uintptr_t address, TCodeRange& out) {
  // A reader that meets a rewrite on all 100 tries returns false, the same as an address in no
  // range.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::uint64_t before = g_table.Sequence.load(std::memory_order_acquire);
    if (before & 1) continue;
    bool found = false;
    // Clamped so a count read mid-rewrite can never index past the array.
    const std::size_t count = std::min(g_table.Count, kMaxRanges);
    for (std::size_t i = 0; i < count; ++i) {
      const TCodeRange& r = g_table.Ranges[i];
      if (address >= r.Begin && address < r.End) {
        std::memcpy(&out, &r, sizeof out);
        found = true;
        break;
      }
    }
    // Orders the table reads before the second load of Sequence; an unchanged value means the
    // copied range came from one complete table.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (g_table.Sequence.load(std::memory_order_relaxed) == before) return found;
  }
  return false;
}

}  // namespace veldorin::crash
