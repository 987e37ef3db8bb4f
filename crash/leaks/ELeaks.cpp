#include "crash/leaks/ELeaks.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string_view>

#include "crash/core/ECore.h"
#include "crash/core/EThreadPause.h"
#include "crash/report/EModuleData.h"

extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
extern void* __libc_stack_end;
}

namespace veldorin::crash {
namespace {

// --- the switch, read before the first allocation ----------------------------------------------

enum : int { kUndecided = 0, kDeciding = 1, kActive = 2, kInactive = 3 };
std::atomic<int> g_decision{kUndecided};
std::uint8_t g_switches = 0;
std::uintptr_t g_pageSize = 4096;

bool ReadAt(int fd, void* out, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(out);
  while (size > 0) {
    const long n = syscall(SYS_pread64, fd, bytes, size, static_cast<long>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// The leak switches of the program's stored data: byte 14 of its ZVDATA section, from data version
// 6000 on. No allocation happens here: only system calls on the program's file.
std::uint8_t ReadStoredSwitches() {
  const long fd = syscall(SYS_openat, AT_FDCWD, "/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const int file = static_cast<int>(fd);
  std::uint8_t result = 0;
  Elf64_Ehdr header{};
  if (ReadAt(file, &header, sizeof header, 0) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
      header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_shentsize == sizeof(Elf64_Shdr) &&
      header.e_shstrndx < header.e_shnum) {
    Elf64_Shdr names{};
    if (ReadAt(file, &names, sizeof names, header.e_shoff + std::uint64_t{header.e_shstrndx} * sizeof(Elf64_Shdr))) {
      for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section{};
        char name[8] = {};
        if (!ReadAt(file, &section, sizeof section, header.e_shoff + std::uint64_t{i} * sizeof(Elf64_Shdr))) break;
        if (section.sh_name >= names.sh_size) continue;
        const std::size_t nameSize = std::min<std::uint64_t>(sizeof name, names.sh_size - section.sh_name);
        if (!ReadAt(file, name, nameSize, names.sh_offset + section.sh_name)) continue;
        if (std::memcmp(name, "ZVDATA", 7) != 0) continue;
        std::uint8_t data[15] = {};
        if (section.sh_size < sizeof data || !ReadAt(file, data, sizeof data, section.sh_offset)) break;
        std::uint32_t magic = 0;
        std::memcpy(&magic, data, 4);
        std::uint16_t version = static_cast<std::uint16_t>(data[4] | data[5] << 8);
        if (version >= 600 && version <= 602) version = static_cast<std::uint16_t>(version % 600 + 6000);
        if (IsValidModuleDataMagic(magic) && version >= 6000) result = data[14];
        break;
      }
    }
  }
  syscall(SYS_close, file);
  return result;
}

// Inside the development environment the manager is never put in front: the host program's file
// name says so, read from the kernel without allocating.
bool InsideDevelopmentEnvironment() {
  char path[4096];
  const long n = syscall(SYS_readlinkat, AT_FDCWD, "/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return false;
  const std::string_view file(path, static_cast<std::size_t>(n));
  const std::string_view name = file.substr(file.find_last_of('/') + 1);
  if (name.size() != kIDEProgramName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
    if (c != kIDEProgramName[i]) return false;
  }
  return true;
}

bool Active() {
  int decision = g_decision.load(std::memory_order_acquire);
  if (decision >= kActive) return decision == kActive;
  int expected = kUndecided;
  if (g_decision.compare_exchange_strong(expected, kDeciding)) {
    g_switches = ReadStoredSwitches();
    const bool active = (g_switches & kLeakCatch) && !InsideDevelopmentEnvironment();
    if (const long page = sysconf(_SC_PAGESIZE); page > 0) g_pageSize = static_cast<std::uintptr_t>(page);
    if (active) {
      // Every block is larger by its header: a heap that keeps what it gets back does not give
      // pages to the system and fault them in again on every burst of frees and allocations.
      mallopt(M_TRIM_THRESHOLD, 64 << 20);
      // A block glibc maps on its own is unmapped when freed, and a second free could not read
      // its header: blocks up to the largest threshold glibc takes come from the heap, larger
      // ones are mapped by the manager itself.
      mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlock));
      // The smallest blocks, header and all, stay in glibc's fast bins.
      mallopt(M_MXFAST, 160);
    }
    g_decision.store(active ? kActive : kInactive, std::memory_order_release);
  } else {
    while (g_decision.load(std::memory_order_acquire) == kDeciding) sched_yield();
  }
  return g_decision.load(std::memory_order_acquire) == kActive;
}

// --- the allocated list ------------------------------------------------------------------------

// On this thread, allocations go straight to glibc: inside the manager's own work, a callback, a
// signal handler that interrupted it, or while the thread is exempt.
thread_local bool t_inside = false;

class TInside final {
 public:
  TInside() : was_(t_inside) { t_inside = true; }
  ~TInside() { t_inside = was_; }
  TInside(const TInside&) = delete;
  TInside& operator=(const TInside&) = delete;

 private:
  bool was_;
};

// A byte taken by exchange; while taken: spin a little, then yield, never a fixed sleep.
class TSpinLock final {
 public:
  void Lock() {
    for (unsigned spins = 0;;) {
      if (!taken_.exchange(true, std::memory_order_acquire)) return;
      while (taken_.load(std::memory_order_relaxed)) {
        if (++spins < 100) {
#if defined(__x86_64__) || defined(__i386__)
          __builtin_ia32_pause();
#endif
        } else {
          sched_yield();
        }
      }
    }
  }
  void Unlock() { taken_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> taken_{false};
};

// The allocated list is split in shards, each with its own lock: a thread allocates in its own
// shard, so threads meet only when one frees what another allocated.
constexpr std::uint32_t kShards = 64;
struct alignas(64) TShard {
  TSpinLock Lock;
  TBlockHeader* First = nullptr;
  TBlockHeader* Last = nullptr;
  std::uint64_t Count = 0;
  std::uint64_t Bytes = 0;
};
TShard g_shards[kShards];
std::atomic<std::uint32_t> g_nextShard{0};
thread_local std::uint32_t t_shard = kShards;

std::uint32_t OwnShard() {
  if (t_shard == kShards) t_shard = g_nextShard.fetch_add(1, std::memory_order_relaxed) % kShards;
  return t_shard;
}

// While it is held, this thread's allocations go straight to glibc: a signal handler that
// interrupts the holder and allocates never waits for the lock its own thread holds.
class TShardLock final {
 public:
  explicit TShardLock(TShard& shard) : shard_(shard) { shard_.Lock.Lock(); }
  ~TShardLock() { shard_.Lock.Unlock(); }
  TShardLock(const TShardLock&) = delete;
  TShardLock& operator=(const TShardLock&) = delete;

 private:
  TInside inside_;
  TPauseExempt noPause_;  // a thread paused holding a shard would stop every allocation there
  TShard& shard_;
};

// Every shard, in order (reporting and fork).
class TAllShardsLock final {
 public:
  TAllShardsLock() {
    for (TShard& shard : g_shards) shard.Lock.Lock();
  }
  ~TAllShardsLock() {
    for (TShard& shard : g_shards) shard.Lock.Unlock();
  }
  TAllShardsLock(const TAllShardsLock&) = delete;
  TAllShardsLock& operator=(const TAllShardsLock&) = delete;

 private:
  TInside inside_;
  TPauseExempt noPause_;
};

// The allocation order: strictly increasing on each thread, and across threads as close as the
// processor's time stamp read every 64th allocation (reading it every time would cost more than
// the rest of the bookkeeping).
thread_local std::uint64_t t_sequence = 0;
thread_local std::uint32_t t_sinceStamp = 0;

std::uint64_t NextSequence() {
  if (t_sinceStamp++ % 64 == 0) {
#if defined(__x86_64__) || defined(__i386__)
    t_sequence = std::max<std::uint64_t>(t_sequence + 1, __builtin_ia32_rdtsc());
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    t_sequence = std::max<std::uint64_t>(t_sequence + 1, static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + now.tv_nsec);
#endif
    return t_sequence;
  }
  return ++t_sequence;
}

// --- the calling thread's stack, found without allocating or locking --------------------------

// The mapping of /proc/self/maps that holds `address`, read with plain system calls.
bool MappingOf(std::uintptr_t address, std::uintptr_t& low, std::uintptr_t& high) {
  const long fd = syscall(SYS_openat, AT_FDCWD, "/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  std::uintptr_t from = 0, to = 0;
  int field = 0;  // 0 the start, 1 the end, 2 the rest of the line
  bool found = false;
  for (;;) {
    const long n = syscall(SYS_read, fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (long i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        if (field == 2 && from <= address && address < to) {
          found = true;
          break;
        }
        from = to = 0;
        field = 0;
        continue;
      }
      if (field == 2) continue;
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit >= 0) {
        std::uintptr_t& value = field == 0 ? from : to;
        value = value << 4 | static_cast<std::uintptr_t>(digit);
      } else {
        ++field;
      }
    }
    if (found) break;
  }
  syscall(SYS_close, fd);
  if (!found) return false;
  low = from;
  high = to;
  return true;
}

std::uintptr_t ThreadPointer() {
#if defined(__x86_64__)
  std::uintptr_t self;
  asm("mov %%fs:0, %0" : "=r"(self));
  return self;
#else
  return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
#endif
}

// Where the calling thread's stack frames can lie, read once per thread. glibc keeps a thread's
// descriptor at the top of its stack's mapping; the main thread's stack ends at the start-up
// stack pointer. Asking the thread library instead would allocate and take the thread's own lock,
// which the thread may already hold when it allocates.
thread_local bool t_stackKnown = false;
thread_local std::uintptr_t t_stackLow = 0, t_stackHigh = 0;

void StackBounds(std::uintptr_t& low, std::uintptr_t& high) {
  if (!t_stackKnown) {
    t_stackKnown = true;
    const bool main = syscall(SYS_gettid) == syscall(SYS_getpid);
    const std::uintptr_t anchor = main ? reinterpret_cast<std::uintptr_t>(__libc_stack_end) : ThreadPointer();
    std::uintptr_t from = 0, to = 0;
    if (MappingOf(anchor, from, to)) {
      // The main stack grows down below its mapping's start as the thread goes deeper.
      constexpr std::uintptr_t kMainStackReach = std::uintptr_t{64} << 20;
      t_stackLow = main ? (to > kMainStackReach ? to - kMainStackReach : 0) : from;
      t_stackHigh = to;
    }
  }
  low = t_stackLow;
  high = t_stackHigh;
}

// The allocation site, then the caller's stack words above the interposed routine's frame (its
// saved frame pointer and return address), as far as they stay on this thread's stack. On another
// stack (a signal handler's) only the site.
void RecordStack(TBlockHeader* h, std::uintptr_t site, const void* frame) {
  h->Stack[0] = site;
  std::uintptr_t low = 0, high = 0;
  StackBounds(low, high);
  const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(frame) + 16;
  constexpr std::size_t kWords = kLeakStackEntries - 1;
  std::size_t words = from > low && from < high ? std::min<std::size_t>(kWords, (high - from) / 8) : 0;
  if (words == kWords) {
    std::memcpy(&h->Stack[1], reinterpret_cast<const void*>(from), kWords * 8);
    return;
  }
  std::memcpy(&h->Stack[1], reinterpret_cast<const void*>(from), words * 8);
  std::fill(&h->Stack[1 + words], std::end(h->Stack), 0);
}

// --- blocks ------------------------------------------------------------------------------------

TBlockHeader* HeaderOf(void* user) {
  return reinterpret_cast<TBlockHeader*>(static_cast<char*>(user) - kBlockOverHead);
}
void* UserOf(TBlockHeader* header) { return reinterpret_cast<char*>(header) + kBlockOverHead; }

std::uint64_t MagicOf(void* user) {
  std::uint64_t magic = 0;
  std::memcpy(&magic, static_cast<char*>(user) - sizeof magic, sizeof magic);
  return magic;
}
bool HasHeader(void* user) {
  const std::uint64_t magic = MagicOf(user);
  return magic == kBlockMagic || magic == kFreedMagic;
}

bool FooterIntact(TBlockHeader* header) {
  std::uint64_t magic = 0;
  std::memcpy(&magic, static_cast<char*>(UserOf(header)) + header->Size, sizeof magic);
  return magic == kBlockMagic;
}

// --- large blocks, mapped on their own ----------------------------------------------------------

std::uintptr_t RoundUp(std::uintptr_t value, std::uintptr_t to) { return (value + to - 1) / to * to; }

// Where a large block's bytes start: a free tests this before it asks the system about the page
// before, so a block of the heap comes to that question only once in hundreds of thousands.
constexpr std::uintptr_t kLargeBlockAlign = std::uintptr_t{2} << 20;

// The caller's bytes start at kLargeBlockAlign (or the alignment asked, when larger), the header
// ends the page before them. Returns the caller's bytes, or null.
__attribute__((noinline, cold)) void* MapLarge(std::size_t size, std::size_t align) {
  const std::uintptr_t page = g_pageSize;
  const std::uintptr_t step = std::max<std::uintptr_t>(kLargeBlockAlign, align);
  const std::uintptr_t length = page + RoundUp(size + kBlockOverFoot, page);
  const std::uintptr_t extra = step;
  const long mapped = syscall(SYS_mmap, nullptr, length + extra, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == -1) return nullptr;
  const auto base = static_cast<std::uintptr_t>(mapped);
  const std::uintptr_t user = RoundUp(base + page, step);
  // What the alignment did not need goes back at once.
  if (user - page > base) syscall(SYS_munmap, base, user - page - base);
  if (base + length + extra > user - page + length)
    syscall(SYS_munmap, user - page + length, base + length + extra - (user - page + length));
  return reinterpret_cast<void*>(user);
}

__attribute__((noinline, cold)) void UnmapLarge(TBlockHeader* h) {
  const std::uintptr_t page = g_pageSize;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(h) - h->Offset;
  syscall(SYS_munmap, start, page + RoundUp(h->Size + kBlockOverFoot, page));
}

// The page before `address` is not mapped.
__attribute__((noinline, cold)) bool MappingGone(std::uintptr_t address) {
  unsigned char resident = 0;
  return syscall(SYS_mincore, address - g_pageSize, g_pageSize, &resident) != 0 && errno == ENOMEM;
}

// A block's header is gone: its caller's bytes start where a large block's do and the page
// before is not mapped, which only a large block freed before leaves.
bool HeaderGone(void* user) {
  const auto address = reinterpret_cast<std::uintptr_t>(user);
  if (__builtin_expect((address & (kLargeBlockAlign - 1)) != 0 || address < kLargeBlockAlign, 1)) return false;
  return MappingGone(address);
}

void* Allocate(std::size_t size, std::size_t align, TBlockKind kind, std::uintptr_t site, const void* frame) {
  if (t_inside || !Active()) return align > 16 ? __libc_memalign(align, size) : __libc_malloc(size);
  const std::size_t head = align > 16 ? (kBlockOverHead + align - 1) / align * align : kBlockOverHead;
  if (size > SIZE_MAX - head - kBlockOverFoot - align - g_pageSize || head - kBlockOverHead > UINT32_MAX)
    return nullptr;
  const std::size_t total = head + size + kBlockOverFoot;
  // glibc asks for a little more than this for an aligned block.
  const bool large = total + (align > 16 ? align : 0) + 64 >= kLargeBlock;
  void* user = nullptr;
  if (large) {
    if (align > (std::size_t{1} << 30)) return nullptr;
    user = MapLarge(size, align);
    if (!user) return nullptr;
  } else {
    void* base = align > 16 ? __libc_memalign(align, total) : __libc_malloc(total);
    if (!base) return nullptr;
    user = static_cast<char*>(base) + head;
  }
  TBlockHeader* h = HeaderOf(user);
  h->Offset = static_cast<std::uint32_t>(large ? g_pageSize - kBlockOverHead : head - kBlockOverHead);
  h->Mapped = large;
  h->State = TBlockState::Allocated;
  h->Kind = kind;
  h->Size = size;
  RecordStack(h, site, frame);
  h->Magic = kBlockMagic;
  std::memcpy(static_cast<char*>(user) + size, &kBlockMagic, sizeof kBlockMagic);
  const std::uint32_t index = OwnShard();
  h->Shard = static_cast<std::uint8_t>(index);
  h->Sequence = NextSequence();
  TShard& shard = g_shards[index];
  TShardLock lock(shard);
  h->Next = nullptr;
  h->Prev = shard.Last;
  if (shard.Last) shard.Last->Next = h;
  else shard.First = h;
  shard.Last = h;
  ++shard.Count;
  shard.Bytes += size;
  return user;
}

void Unlink(TShard& shard, TBlockHeader* h) {
  if (h->Prev) h->Prev->Next = h->Next;
  else shard.First = h->Next;
  if (h->Next) h->Next->Prev = h->Prev;
  else shard.Last = h->Prev;
  --shard.Count;
  shard.Bytes -= h->Size;
}

// The callbacks, swapped whole; a copy of the pointer is taken under a lock that fork holds too.
TSpinLock g_callbackLock;
std::shared_ptr<const TLeakCallbacks>& CallbacksSlot() {
  static std::shared_ptr<const TLeakCallbacks> callbacks;
  return callbacks;
}
std::shared_ptr<const TLeakCallbacks> CurrentCallbacks() {
  TInside inside;
  const TPauseExempt noPause;  // a thread paused holding the lock would stop the report's callbacks
  g_callbackLock.Lock();
  std::shared_ptr<const TLeakCallbacks> callbacks = CallbacksSlot();
  g_callbackLock.Unlock();
  return callbacks;
}

__attribute__((noinline, cold)) void TellMultiFree(std::uintptr_t at, std::uintptr_t site) {
  if (!(g_switches & kLeakCheckOverruns)) return;
  TInside inside;
  const auto callbacks = CurrentCallbacks();
  if (callbacks && callbacks->MultiFree) callbacks->MultiFree(at, 0, site);
}

void Release(void* user, std::uintptr_t at) {
  if (!user) return;
  if (!Active()) {
    __libc_free(user);
    return;
  }
  // A large block freed before: its header went with its pages, where it was allocated too.
  if (HeaderGone(user)) {
    TellMultiFree(at, 0);
    return;
  }
  if (!HasHeader(user)) {
    __libc_free(user);
    return;
  }
  TBlockHeader* h = HeaderOf(user);
  if (h->Magic == kFreedMagic || h->State == TBlockState::Freed) {
    TellMultiFree(at, h->Stack[0]);
    return;  // freeing it again would corrupt glibc's lists
  }
  if (h->Shard >= kShards) return;  // a header written over: unlinking it would corrupt the list
  if ((g_switches & kLeakCheckOverruns) && !FooterIntact(h)) {
    TInside inside;
    const auto callbacks = CurrentCallbacks();
    if (callbacks && callbacks->Overrun) callbacks->Overrun(at, h->Size, h->Stack[0]);
  }
  {
    TShard& shard = g_shards[h->Shard];
    TShardLock lock(shard);
    Unlink(shard, h);
  }
  if (h->Mapped) {
    UnmapLarge(h);
    return;
  }
  // Past glibc's free-chunk fields: a second free still finds them.
  h->State = TBlockState::Freed;
  h->Magic = kFreedMagic;
  __libc_free(reinterpret_cast<char*>(h) - h->Offset);
}

std::size_t UsableSize(void* user);

void* Reallocate(void* user, std::size_t size, std::uintptr_t site, const void* frame) {
  if (!user) return Allocate(size, 0, TBlockKind::Data, site, frame);
  if (Active() && HeaderGone(user)) {
    Release(user, site);  // told as a second free
    return nullptr;
  }
  if (!Active() || (!HasHeader(user))) {
    if (!Active() || t_inside) return __libc_realloc(user, size);
    // A block glibc handed out before the manager was in front: moved into one with a header.
    if (size == 0) {
      __libc_free(user);
      return nullptr;
    }
    void* moved = Allocate(size, 0, TBlockKind::Data, site, frame);
    if (!moved) return nullptr;
    std::memcpy(moved, user, std::min(size, UsableSize(user)));
    __libc_free(user);
    return moved;
  }
  if (size == 0) {
    Release(user, site);
    return nullptr;
  }
  TBlockHeader* h = HeaderOf(user);
  if (h->Magic == kFreedMagic) {
    Release(user, site);  // told as a second free
    return nullptr;
  }
  void* moved = Allocate(size, 0, h->Kind, site, frame);
  if (!moved) return nullptr;
  std::memcpy(moved, user, std::min<std::uint64_t>(size, h->Size));
  Release(user, site);
  return moved;
}

using TUsableSize = std::size_t (*)(void*);
std::size_t UsableSize(void* user) {
  if (!user) return 0;
  if (Active() && MagicOf(user) == kBlockMagic) return HeaderOf(user)->Size;
  static TUsableSize glibc = [] {
    TInside inside;
    return reinterpret_cast<TUsableSize>(dlsym(RTLD_NEXT, "malloc_usable_size"));
  }();
  return glibc ? glibc(user) : 0;
}

// fork copies the shards as they are: a lock another thread held at that moment would stay taken
// in the child for ever. Every lock is taken before and let go after, in both processes.
thread_local bool t_forkInside = false;
void BeforeFork() {
  t_forkInside = t_inside;
  t_inside = true;
  // Not paused while it holds every lock, until after the fork, in both processes.
  ++t_pauseExemptDepth;
  g_callbackLock.Lock();
  for (TShard& shard : g_shards) shard.Lock.Lock();
}
void AfterFork() {
  for (TShard& shard : g_shards) shard.Lock.Unlock();
  g_callbackLock.Unlock();
  --t_pauseExemptDepth;
  t_inside = t_forkInside;
}

// Before main and after the libraries' own start-up: the decision made, the fork handlers go in
// (registered this early, they run last before a fork and first after it).
__attribute__((constructor)) void RegisterForkHandlers() {
  if (Active()) pthread_atfork(BeforeFork, AfterFork, AfterFork);
}

}  // namespace

bool LeakDetectorActive() { return Active(); }
std::uint8_t LeakSwitches() {
  Active();
  return g_switches;
}

bool SetLeakExempt(bool exempt) {
  const bool was = t_inside;
  t_inside = exempt;
  return was;
}

void SetLeakCallbacks(TLeakCallbacks callbacks) {
  TInside inside;
  auto shared = std::make_shared<const TLeakCallbacks>(std::move(callbacks));
  const TPauseExempt noPause;
  g_callbackLock.Lock();
  CallbacksSlot().swap(shared);
  g_callbackLock.Unlock();
}

void DropCurrentBlocks() {
  TAllShardsLock lock;
  for (TShard& shard : g_shards)
    for (TBlockHeader* h = shard.First; h; h = h->Next) h->State = TBlockState::Dropped;
}

std::uint64_t AllocatedBlockCount() {
  std::uint64_t count = 0;
  for (TShard& shard : g_shards) {
    TShardLock lock(shard);
    count += shard.Count;
  }
  return count;
}

// --- the end of the program --------------------------------------------------------------------

namespace {

// The executable ranges of the process, read once when reporting (instead of probing pages).
class TCodeRanges final {
 public:
  TCodeRanges() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
      std::istringstream in(line);
      std::string range, perms;
      in >> range >> perms;
      const auto dash = range.find('-');
      if (dash == std::string::npos || perms.size() < 3 || perms[0] != 'r' || perms[2] != 'x') continue;
      ranges_.emplace_back(std::stoull(range.substr(0, dash), nullptr, 16),
                           std::stoull(range.substr(dash + 1), nullptr, 16));
    }
  }
  bool Readable(std::uintptr_t from, std::size_t size) const {
    for (const auto& [low, high] : ranges_)
      if (from >= low && from + size <= high) return true;
    return false;
  }

 private:
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges_;
};

// A return address: one of the call instructions ends right before it.
bool IsReturnAddress(std::uintptr_t address, const TCodeRanges& code) {
  if (address < 8 || !code.Readable(address - 7, 7)) return false;
  const auto* b = reinterpret_cast<const std::uint8_t*>(address);
  if (b[-5] == 0xE8) return true;                                   // call rel32
  if (b[-2] == 0xFF && (b[-1] & 0xF8) == 0xD0) return true;         // call reg
  if (b[-3] == 0x41 && b[-2] == 0xFF && (b[-1] & 0xF8) == 0xD0) return true;
  if (b[-2] == 0xFF && (b[-1] & 0xF8) == 0x10 && (b[-1] & 7) != 4 && (b[-1] & 7) != 5) return true;  // [reg]
  if (b[-3] == 0xFF && (b[-2] & 0xF8) == 0x50) return true;         // [reg+disp8]
  if (b[-4] == 0xFF && b[-3] == 0x54) return true;                  // [sib+disp8]
  if (b[-6] == 0xFF && (b[-5] == 0x15 || (b[-5] & 0xF8) == 0x90)) return true;  // [rip+disp32], [reg+disp32]
  if (b[-7] == 0xFF && b[-6] == 0x94) return true;                  // [sib+disp32]
  if (b[-4] == 0x41 && b[-3] == 0xFF && (b[-2] & 0xF8) == 0x50) return true;
  return false;
}

std::vector<std::uintptr_t> ReturnAddresses(const std::uintptr_t (&entries)[kLeakStackEntries], const TCodeRanges& code) {
  std::vector<std::uintptr_t> out;
  for (std::size_t i = 0; i < kLeakStackEntries; ++i)
    if (entries[i] && (i == 0 ? code.Readable(entries[i] - 1, 1) : IsReturnAddress(entries[i], code)))
      out.push_back(entries[i]);
  return out;
}

struct TBlockCopy {
  TBlockHeader* Header = nullptr;
  TBlockKind Kind = TBlockKind::Data;
  std::uint64_t BlockSize = 0;  // this block's bytes
  std::uint64_t Size = 0;       // with the blocks grouped or merged into it
  std::uint32_t Count = 1;
  bool Dropped = false;
  const void* Table = nullptr;  // an object's first word: its virtual table when it has one
  std::uintptr_t Entries[kLeakStackEntries] = {};
  std::vector<std::uintptr_t> Stack;
};

// An object's class, from its virtual table when it has one.
std::string ClassNameOf(const TBlockCopy& block) {
  if (block.Kind != TBlockKind::Object) return "Data";
  Dl_info info{};
  if (block.Table && dladdr(block.Table, &info) && info.dli_sname && std::strncmp(info.dli_sname, "_ZTV", 4) == 0) {
    const std::string type = std::string("_Z") + (info.dli_sname + 4);
    int status = 0;
    char* name = abi::__cxa_demangle(type.c_str(), nullptr, nullptr, &status);
    if (status == 0 && name) {
      std::string result(name);
      std::free(name);
      return result.substr(0, 64);
    }
    std::free(name);
  }
  return "Object";
}

// A block allocated while `object` was being made: its stack passes through the new-expression
// that made the object (the constructor's call follows the allocation's call closely) and goes on
// to the same caller.
bool AllocatedDuring(const TBlockCopy& block, const TBlockCopy& object) {
  if (object.Stack.size() < 2) return false;
  const std::vector<std::uintptr_t>& record = block.Stack;
  for (std::size_t i = 1; i + 1 < record.size() && i <= 33; ++i) {
    const std::uintptr_t entry = record[i];
    if (entry > object.Stack[0] && entry - object.Stack[0] <= 64 && record[i + 1] == object.Stack[1]) return true;
  }
  return false;
}

void MergeSons(std::vector<TBlockCopy>& blocks, std::size_t object) {
  for (std::size_t j = object + 1; j < blocks.size(); ++j) {
    if (blocks[j].Dropped || !AllocatedDuring(blocks[j], blocks[object])) continue;
    if (blocks[j].Kind == TBlockKind::Object) MergeSons(blocks, j);
    blocks[object].Size += blocks[j].Size;
    blocks[j].Dropped = true;
  }
}

}  // namespace

std::vector<TLeak> ReportLeaks() {
  std::vector<TLeak> leaks;
  if (!Active()) return leaks;
  TInside inside;
  const TCodeRanges code;  // "Initialize the Memory Pages Cache"
  // The room is taken before the lock: glibc's work is not done under it.
  std::vector<TBlockHeader*> live;
  live.reserve(AllocatedBlockCount() + 256);
  std::vector<TBlockCopy> blocks;
  blocks.reserve(kMaxReportedLeaks);
  {
    TAllShardsLock lock;  // "Lock AllocatedList_Lock"
    for (TShard& shard : g_shards)
      for (TBlockHeader* h = shard.First; h && live.size() < live.capacity(); h = h->Next)
        if (h->State == TBlockState::Allocated) live.push_back(h);
    // The blocks in the order they were allocated, whatever shard holds them.
    std::sort(live.begin(), live.end(), [](const TBlockHeader* a, const TBlockHeader* b) {
      return a->Sequence < b->Sequence;
    });
    for (TBlockHeader* h : live) {
      // RemoveExtraLeaks: only the first blocks stay.
      if (blocks.size() == kMaxReportedLeaks) {
        h->State = TBlockState::Dropped;
        continue;
      }
      TBlockCopy copy;
      copy.Header = h;
      copy.Kind = h->Kind;
      copy.BlockSize = copy.Size = h->Size;
      if (h->Kind == TBlockKind::Object && h->Size >= sizeof(void*))
        std::memcpy(&copy.Table, UserOf(h), sizeof copy.Table);
      std::copy(std::begin(h->Stack), std::end(h->Stack), copy.Entries);
      blocks.push_back(copy);
    }
  }
  // PurgeCallStacks: the record reduced to the site and return addresses.
  for (TBlockCopy& b : blocks) b.Stack = ReturnAddresses(b.Entries, code);
  // CountAllLeaks: one group per site and size.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].Dropped || blocks[i].Stack.empty()) continue;
    for (std::size_t j = i + 1; j < blocks.size(); ++j) {
      if (blocks[j].Dropped || blocks[j].Stack.empty() || blocks[j].Stack[0] != blocks[i].Stack[0] ||
          blocks[j].BlockSize != blocks[i].BlockSize)
        continue;
      blocks[i].Size += blocks[j].Size;
      ++blocks[i].Count;
      blocks[j].Dropped = true;
    }
  }
  // RemoveLeaksSons.
  if (g_switches & kLeakMergeSons)
    for (std::size_t i = 0; i < blocks.size(); ++i)
      if (!blocks[i].Dropped && blocks[i].Kind == TBlockKind::Object) MergeSons(blocks, i);
  // HandleAnyLeak.
  for (const TBlockCopy& b : blocks) {
    if (b.Dropped || b.Stack.empty()) continue;
    TLeak leak;
    leak.Kind = b.Kind;
    leak.ClassName = ClassNameOf(b);
    leak.Size = b.Size;
    leak.Count = b.Count;
    leak.Stack = b.Stack;
    leaks.push_back(std::move(leak));
  }
  const auto callbacks = CurrentCallbacks();
  if (!leaks.empty() && callbacks) {
    if (callbacks->ReportStart) callbacks->ReportStart();
    if (callbacks->Leak)
      for (const TLeak& leak : leaks) callbacks->Leak(leak);
    if (callbacks->ReportEnd) callbacks->ReportEnd();
  }
  // FreeAllLeaks.
  if (g_switches & kLeakFreeAll)
    for (const TBlockCopy& b : blocks) Release(UserOf(b.Header), 0);
  return leaks;
}

// --- the report after every static destructor ---------------------------------------------------

namespace {

// One block still allocated: its header and allocation order, which a block made later in the
// same place does not share.
struct TLiveBlock {
  std::uintptr_t Header = 0;
  std::uint64_t Sequence = 0;
  bool operator<(const TLiveBlock& other) const {
    return Header != other.Header ? Header < other.Header : Sequence < other.Sequence;
  }
  bool operator==(const TLiveBlock& other) const = default;
};
// The list ends with this: without it the program did not reach its end.
constexpr TLiveBlock kListEnd{0, 0};

// The copy that makes the report, and its end of the socket; plain values, read at the very end.
pid_t g_reportChild = 0;
int g_reportSocket = -1;

bool SendAll(int socket, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const long n = syscall(SYS_sendto, socket, bytes, size, MSG_NOSIGNAL, nullptr, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The program's last act, after every other exit handler, the libraries' finalisation and the
// static destructors: the blocks still allocated go to the copy, which is waited for.
void FinishLeakReport(void*) {
  if (g_reportChild <= 0) return;
  {
    TInside inside;
    TAllShardsLock lock;
    TLiveBlock buffer[256];
    std::size_t count = 0;
    bool sent = true;
    for (TShard& shard : g_shards)
      for (TBlockHeader* h = shard.First; h && sent; h = h->Next) {
        if (h->State != TBlockState::Allocated) continue;
        buffer[count++] = {reinterpret_cast<std::uintptr_t>(h), h->Sequence};
        if (count == std::size(buffer)) {
          sent = SendAll(g_reportSocket, buffer, sizeof buffer);
          count = 0;
        }
      }
    buffer[count++] = kListEnd;
    if (sent) SendAll(g_reportSocket, buffer, count * sizeof(TLiveBlock));
  }
  syscall(SYS_close, g_reportSocket);
  g_reportSocket = -1;
  // The report is made in the copy: waited for, with a bound.
  int status = 0;
  for (int waited = 0; waited < kLeakReportWaitSeconds * 100; ++waited) {
    const long done = syscall(SYS_wait4, g_reportChild, &status, WNOHANG, nullptr);
    if (done == g_reportChild || (done < 0 && errno != EINTR)) {
      g_reportChild = 0;
      return;
    }
    const timespec tick{0, 10'000'000};
    syscall(SYS_nanosleep, &tick, nullptr);
  }
  syscall(SYS_kill, g_reportChild, SIGKILL);
  syscall(SYS_wait4, g_reportChild, &status, 0, nullptr);
  g_reportChild = 0;
}

// Registered before anything else can register an exit handler, even before the dynamic
// loader's own finalisation is: it runs after all of them.
void RegisterFinish(int, char**, char**) { abi::__cxa_atexit(FinishLeakReport, nullptr, nullptr); }
__attribute__((section(".preinit_array"), used)) void (*const g_registerFinish)(int, char**, char**) = RegisterFinish;

// In the copy: the list of the blocks the program still held at its end, sorted; empty when the
// program ended before sending it whole.
std::vector<TLiveBlock> ReceiveLiveBlocks(int socket) {
  TInside inside;
  std::vector<TLiveBlock> live;
  TLiveBlock buffer[256];
  std::size_t pending = 0;  // bytes of a block read in part
  for (;;) {
    const long n = syscall(SYS_read, socket, reinterpret_cast<char*>(buffer) + pending, sizeof buffer - pending);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    pending += static_cast<std::size_t>(n);
    const std::size_t whole = pending / sizeof(TLiveBlock);
    for (std::size_t i = 0; i < whole; ++i) {
      if (buffer[i] == kListEnd) {
        std::sort(live.begin(), live.end());
        return live;
      }
      live.push_back(buffer[i]);
    }
    pending -= whole * sizeof(TLiveBlock);
    std::memmove(buffer, reinterpret_cast<char*>(buffer) + whole * sizeof(TLiveBlock), pending);
  }
}

}  // namespace

bool ReportLeaksAfterExit(const std::function<void()>& report) {
  if (!Active() || g_reportChild > 0) return false;
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(sockets[0]);
    close(sockets[1]);
    return false;
  }
  if (child > 0) {
    close(sockets[1]);
    g_reportChild = child;
    g_reportSocket = sockets[0];
    return true;
  }
  // The copy: only this thread lives on. It waits for the program's end, then reports what the
  // program still held then.
  close(sockets[0]);
  const std::vector<TLiveBlock> live = ReceiveLiveBlocks(sockets[1]);
  if (!live.empty()) {
    {
      TAllShardsLock lock;
      for (TShard& shard : g_shards)
        for (TBlockHeader* h = shard.First; h; h = h->Next)
          if (h->State == TBlockState::Allocated &&
              !std::binary_search(live.begin(), live.end(), TLiveBlock{reinterpret_cast<std::uintptr_t>(h), h->Sequence}))
            h->State = TBlockState::Dropped;
    }
    try {
      report();
    } catch (...) {
      // The reporter tells its own failures; this one escaped it.
      static constexpr char kFailed[] = "The leak report failed.\n";
      syscall(SYS_write, 2, kFailed, sizeof kFailed - 1);
      _exit(1);
    }
  }
  _exit(0);
}

}  // namespace veldorin::crash

// --- the interposed entry points ---------------------------------------------------------------

namespace zv = veldorin::crash;

#define ZV_SITE reinterpret_cast<std::uintptr_t>(__builtin_return_address(0))
#define ZV_FRAME __builtin_frame_address(0)

extern "C" {

__attribute__((noinline)) void* malloc(std::size_t size) {
  return zv::Allocate(size, 0, zv::TBlockKind::Data, ZV_SITE, ZV_FRAME);
}
__attribute__((noinline)) void free(void* p) { zv::Release(p, ZV_SITE); }
__attribute__((noinline)) void* calloc(std::size_t n, std::size_t size) {
  if (size && n > SIZE_MAX / size) return nullptr;
  if (zv::t_inside || !zv::Active()) return __libc_calloc(n, size);
  void* p = zv::Allocate(n * size, 0, zv::TBlockKind::Data, ZV_SITE, ZV_FRAME);
  if (p) std::memset(p, 0, n * size);
  return p;
}
__attribute__((noinline)) void* realloc(void* p, std::size_t size) {
  return zv::Reallocate(p, size, ZV_SITE, ZV_FRAME);
}
__attribute__((noinline)) void* reallocarray(void* p, std::size_t n, std::size_t size) {
  if (size && n > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  return zv::Reallocate(p, n * size, ZV_SITE, ZV_FRAME);
}
__attribute__((noinline)) int posix_memalign(void** out, std::size_t align, std::size_t size) {
  if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
  void* p = zv::Allocate(size, align, zv::TBlockKind::Data, ZV_SITE, ZV_FRAME);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
__attribute__((noinline)) void* memalign(std::size_t align, std::size_t size) {
  return zv::Allocate(size, align, zv::TBlockKind::Data, ZV_SITE, ZV_FRAME);
}
__attribute__((noinline)) void* aligned_alloc(std::size_t align, std::size_t size) {
  return zv::Allocate(size, align, zv::TBlockKind::Data, ZV_SITE, ZV_FRAME);
}
__attribute__((noinline)) void* valloc(std::size_t size) {
  return zv::Allocate(size, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), zv::TBlockKind::Data, ZV_SITE,
                      ZV_FRAME);
}
__attribute__((noinline)) void* pvalloc(std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return zv::Allocate((size + page - 1) / page * page, page, zv::TBlockKind::Data, ZV_SITE, ZV_FRAME);
}
std::size_t malloc_usable_size(void* p) { return zv::UsableSize(p); }

}  // extern "C"

namespace {

void* NewOrThrow(std::size_t size, std::size_t align, zv::TBlockKind kind, std::uintptr_t site, const void* frame) {
  for (;;) {
    if (void* p = zv::Allocate(size ? size : 1, align, kind, site, frame)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

__attribute__((noinline)) void* operator new(std::size_t size) {
  return NewOrThrow(size, 0, zv::TBlockKind::Object, ZV_SITE, ZV_FRAME);
}
__attribute__((noinline)) void* operator new[](std::size_t size) {
  return NewOrThrow(size, 0, zv::TBlockKind::Data, ZV_SITE, ZV_FRAME);
}
__attribute__((noinline)) void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return zv::Allocate(size ? size : 1, 0, zv::TBlockKind::Object, ZV_SITE, ZV_FRAME);
}
__attribute__((noinline)) void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return zv::Allocate(size ? size : 1, 0, zv::TBlockKind::Data, ZV_SITE, ZV_FRAME);
}
__attribute__((noinline)) void* operator new(std::size_t size, std::align_val_t align) {
  return NewOrThrow(size, static_cast<std::size_t>(align), zv::TBlockKind::Object, ZV_SITE, ZV_FRAME);
}
__attribute__((noinline)) void* operator new[](std::size_t size, std::align_val_t align) {
  return NewOrThrow(size, static_cast<std::size_t>(align), zv::TBlockKind::Data, ZV_SITE, ZV_FRAME);
}
__attribute__((noinline)) void* operator new(std::size_t size, std::align_val_t align,
                                             const std::nothrow_t&) noexcept {
  return zv::Allocate(size ? size : 1, static_cast<std::size_t>(align), zv::TBlockKind::Object, ZV_SITE, ZV_FRAME);
}
__attribute__((noinline)) void* operator new[](std::size_t size, std::align_val_t align,
                                               const std::nothrow_t&) noexcept {
  return zv::Allocate(size ? size : 1, static_cast<std::size_t>(align), zv::TBlockKind::Data, ZV_SITE, ZV_FRAME);
}
__attribute__((noinline)) void operator delete(void* p) noexcept { zv::Release(p, ZV_SITE); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { zv::Release(p, ZV_SITE); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { zv::Release(p, ZV_SITE); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { zv::Release(p, ZV_SITE); }
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept { zv::Release(p, ZV_SITE); }
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept { zv::Release(p, ZV_SITE); }
__attribute__((noinline)) void operator delete(void* p, std::align_val_t) noexcept { zv::Release(p, ZV_SITE); }
__attribute__((noinline)) void operator delete[](void* p, std::align_val_t) noexcept { zv::Release(p, ZV_SITE); }
__attribute__((noinline)) void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  zv::Release(p, ZV_SITE);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  zv::Release(p, ZV_SITE);
}
