#include "crash/leaks/ELeaks.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>

#include "crash/report/EModuleData.h"

extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace veldorin::crash {
namespace {

// --- the switch, read before the first allocation ----------------------------------------------

enum : int { kUndecided = 0, kDeciding = 1, kActive = 2, kInactive = 3 };
std::atomic<int> g_decision{kUndecided};
std::uint8_t g_switches = 0;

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

bool Active() {
  int decision = g_decision.load(std::memory_order_acquire);
  if (decision >= kActive) return decision == kActive;
  int expected = kUndecided;
  if (g_decision.compare_exchange_strong(expected, kDeciding)) {
    g_switches = ReadStoredSwitches();
    // Every block is larger by its header: a heap that keeps what it gets back does not give
    // pages to the system and fault them in again on every burst of frees and allocations.
    if (g_switches & kLeakCatch) mallopt(M_TRIM_THRESHOLD, 64 << 20);
    g_decision.store((g_switches & kLeakCatch) ? kActive : kInactive, std::memory_order_release);
  } else {
    while (g_decision.load(std::memory_order_acquire) == kDeciding) sched_yield();
  }
  return g_decision.load(std::memory_order_acquire) == kActive;
}

// --- the allocated list ------------------------------------------------------------------------

// On this thread, allocations go straight to glibc: inside the manager's own work, a callback, or
// a signal handler that interrupted it.
thread_local bool t_inside = false;
thread_local std::uintptr_t t_stackTop = 0;

class TInside final {
 public:
  TInside() : was_(t_inside) { t_inside = true; }
  ~TInside() { t_inside = was_; }
  TInside(const TInside&) = delete;
  TInside& operator=(const TInside&) = delete;

 private:
  bool was_;
};

// A byte taken by compare-exchange; while taken: yield, try again, then sleep 10 ms and retry.
std::atomic<std::uint8_t> g_lock{0};
TBlockHeader* g_first = nullptr;
TBlockHeader* g_last = nullptr;
std::uint64_t g_count = 0;
std::uint64_t g_bytes = 0;

// While it is held, this thread's allocations go straight to glibc: a signal handler that
// interrupts the holder and allocates never waits for the lock its own thread holds.
class TListLock final {
 public:
  TListLock() {
    for (;;) {
      std::uint8_t expected = 0;
      if (g_lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) return;
      sched_yield();
      expected = 0;
      if (g_lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) return;
      const timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  ~TListLock() { g_lock.store(0, std::memory_order_release); }
  TListLock(const TListLock&) = delete;
  TListLock& operator=(const TListLock&) = delete;

 private:
  TInside inside_;
};

std::uintptr_t StackTop() {
  if (t_stackTop == 0) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* low = nullptr;
      std::size_t size = 0;
      pthread_attr_getstack(&attr, &low, &size);
      pthread_attr_destroy(&attr);
      t_stackTop = reinterpret_cast<std::uintptr_t>(low) + size;
    }
  }
  return t_stackTop;
}

TBlockHeader* HeaderOf(void* user) {
  return reinterpret_cast<TBlockHeader*>(static_cast<char*>(user) - kBlockOverHead);
}
void* UserOf(TBlockHeader* header) { return reinterpret_cast<char*>(header) + kBlockOverHead; }

bool HasHeader(void* user) {
  std::uint64_t magic = 0;
  std::memcpy(&magic, static_cast<char*>(user) - sizeof magic, sizeof magic);
  return magic == kBlockMagic;
}

bool FooterIntact(TBlockHeader* header) {
  std::uint64_t magic = 0;
  std::memcpy(&magic, static_cast<char*>(UserOf(header)) + header->Size, sizeof magic);
  return magic == kBlockMagic;
}

void RecordStacks(TBlockHeader* h, std::uintptr_t site, const void* frame) {
  h->Stack[0] = site;
  const std::uintptr_t top = StackTop();
  const auto base = reinterpret_cast<std::uintptr_t>(frame);
  // The caller's stack words, above the interposed routine's saved frame and return address.
  const std::uintptr_t from = base + 16;
  const std::size_t words = from < top ? std::min<std::size_t>(kLeakStackEntries - 1, (top - from) / 8) : 0;
  std::memcpy(&h->Stack[1], reinterpret_cast<const void*>(from), words * 8);
  std::fill(&h->Stack[1 + words], std::end(h->Stack), 0);
  // The frame chain, as far as it stays on this stack and goes up.
  std::size_t n = 0;
  for (auto fp = base; n < kLeakStackEntries && fp >= base && fp + 16 <= top && fp % 8 == 0;) {
    const auto* pair = reinterpret_cast<const std::uintptr_t*>(fp);
    h->Frames[n++] = pair[1];
    if (pair[0] <= fp) break;
    fp = pair[0];
  }
  std::fill(&h->Frames[n], std::end(h->Frames), 0);
}

void* Allocate(std::size_t size, std::size_t align, TBlockKind kind, std::uintptr_t site, const void* frame) {
  if (t_inside || !Active()) return align > 16 ? __libc_memalign(align, size) : __libc_malloc(size);
  TInside inside;
  const std::size_t head = align > 16 ? (kBlockOverHead + align - 1) / align * align : kBlockOverHead;
  if (size > SIZE_MAX - head - kBlockOverFoot) return nullptr;
  const std::size_t total = head + size + kBlockOverFoot;
  void* base = align > 16 ? __libc_memalign(align, total) : __libc_malloc(total);
  if (!base) return nullptr;
  void* user = static_cast<char*>(base) + head;
  TBlockHeader* h = HeaderOf(user);
  h->Base = base;
  h->State = TBlockState::Allocated;
  h->Kind = kind;
  h->Size = size;
  RecordStacks(h, site, frame);
  h->Magic = kBlockMagic;
  std::memcpy(static_cast<char*>(user) + size, &kBlockMagic, sizeof kBlockMagic);
  TListLock lock;
  h->Next = nullptr;
  h->Prev = g_last;
  if (g_last) g_last->Next = h;
  else g_first = h;
  g_last = h;
  ++g_count;
  g_bytes += size;
  return user;
}

void Unlink(TBlockHeader* h) {
  if (h->Prev) h->Prev->Next = h->Next;
  else g_first = h->Next;
  if (h->Next) h->Next->Prev = h->Prev;
  else g_last = h->Prev;
  --g_count;
  g_bytes -= h->Size;
}

std::mutex& CallbackLock() {
  static std::mutex lock;
  return lock;
}
TLeakCallbacks& Callbacks() {
  static TLeakCallbacks callbacks;
  return callbacks;
}
TLeakCallbacks CurrentCallbacks() {
  std::lock_guard guard(CallbackLock());
  return Callbacks();
}

void Release(void* user, std::uintptr_t at) {
  if (!user) return;
  if (!Active() || !HasHeader(user)) {
    __libc_free(user);
    return;
  }
  TBlockHeader* h = HeaderOf(user);
  if (h->State == TBlockState::Freed) {
    if (g_switches & kLeakCheckOverruns) {
      TInside inside;
      const TLeakCallbacks callbacks = CurrentCallbacks();
      if (callbacks.MultiFree) callbacks.MultiFree(at, h->Size, h->Stack[0]);
    }
    return;  // freeing it again would corrupt glibc's lists
  }
  if ((g_switches & kLeakCheckOverruns) && !FooterIntact(h)) {
    TInside inside;
    const TLeakCallbacks callbacks = CurrentCallbacks();
    if (callbacks.Overrun) callbacks.Overrun(at, h->Size, h->Stack[0]);
  }
  {
    TListLock lock;
    Unlink(h);
    h->State = TBlockState::Freed;
  }
  __libc_free(h->Base);
}

std::size_t UsableSize(void* user);

void* Reallocate(void* user, std::size_t size, std::uintptr_t site, const void* frame) {
  if (!user) return Allocate(size, 0, TBlockKind::Data, site, frame);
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
  void* moved = Allocate(size, 0, h->Kind, site, frame);
  if (!moved) return nullptr;
  std::memcpy(moved, user, std::min<std::uint64_t>(size, h->Size));
  Release(user, site);
  return moved;
}

using TUsableSize = std::size_t (*)(void*);
std::size_t UsableSize(void* user) {
  if (!user) return 0;
  if (Active() && HasHeader(user)) return HeaderOf(user)->Size;
  static TUsableSize glibc = [] {
    TInside inside;
    return reinterpret_cast<TUsableSize>(dlsym(RTLD_NEXT, "malloc_usable_size"));
  }();
  return glibc ? glibc(user) : 0;
}

}  // namespace

bool LeakDetectorActive() { return Active(); }
std::uint8_t LeakSwitches() {
  Active();
  return g_switches;
}

void SetLeakCallbacks(TLeakCallbacks callbacks) {
  TInside inside;
  std::lock_guard guard(CallbackLock());
  Callbacks() = std::move(callbacks);
}

void DropCurrentBlocks() {
  TListLock lock;
  for (TBlockHeader* h = g_first; h; h = h->Next) h->State = TBlockState::Dropped;
}

std::uint64_t AllocatedBlockCount() {
  TListLock lock;
  return g_count;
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

std::vector<std::uintptr_t> ReturnAddresses(const std::uintptr_t* entries, const TCodeRanges& code) {
  std::vector<std::uintptr_t> out;
  for (std::size_t i = 0; i < kLeakStackEntries; ++i)
    if (entries[i] && (i == 0 ? code.Readable(entries[i] - 1, 1) : IsReturnAddress(entries[i], code)))
      out.push_back(entries[i]);
  return out;
}

// An object's class, from its virtual table when it has one.
std::string ClassNameOf(const void* object, TBlockKind kind, std::uint64_t size, const TCodeRanges&) {
  if (kind != TBlockKind::Object) return "Data";
  if (size >= sizeof(void*)) {
    const void* table = *static_cast<void* const*>(object);
    Dl_info info{};
    if (table && dladdr(table, &info) && info.dli_sname && std::strncmp(info.dli_sname, "_ZTV", 4) == 0) {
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
  }
  return "Object";
}

struct TBlockCopy {
  TBlockHeader* Header = nullptr;
  TBlockKind Kind = TBlockKind::Data;
  std::uint64_t Size = 0;
  std::uint32_t Count = 1;
  bool Dropped = false;
  std::vector<std::uintptr_t> Stack;
  std::vector<std::uintptr_t> Frames;
};

// A block allocated while `object` was being made: its stack passes through the new-expression
// that made the object (the constructor's call follows the allocation's call closely) and goes on
// to the same caller.
bool AllocatedDuring(const TBlockCopy& block, const TBlockCopy& object) {
  if (object.Stack.size() < 2) return false;
  for (const auto* record : {&block.Stack, &block.Frames})
    for (std::size_t i = 1; i + 1 < record->size() && i <= 33; ++i) {
      const std::uintptr_t entry = (*record)[i];
      if (entry > object.Stack[0] && entry - object.Stack[0] <= 64 && (*record)[i + 1] == object.Stack[1])
        return true;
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
  std::vector<TBlockCopy> blocks;
  // The copies' room is taken before the lock: glibc's work is not done under it.
  std::uint64_t live = 0;
  {
    TListLock lock;
    live = g_count;
  }
  blocks.reserve(std::min<std::uint64_t>(live + 64, kMaxReportedLeaks));
  {
    TListLock lock;  // "Lock AllocatedList_Lock"
    for (TBlockHeader* h = g_first; h; h = h->Next) {
      if (h->State != TBlockState::Allocated) continue;
      // RemoveExtraLeaks: only the first blocks stay.
      if (blocks.size() == kMaxReportedLeaks) {
        h->State = TBlockState::Dropped;
        continue;
      }
      TBlockCopy copy;
      copy.Header = h;
      copy.Kind = h->Kind;
      copy.Size = h->Size;
      blocks.push_back(std::move(copy));
    }
  }
  // PurgeCallStacks: both records reduced to return addresses; an empty first record takes the
  // second's.
  for (TBlockCopy& b : blocks) {
    b.Stack = ReturnAddresses(b.Header->Stack, code);
    b.Frames = ReturnAddresses(b.Header->Frames, code);
    if (b.Stack.empty()) b.Stack = b.Frames;
  }
  // CountAllLeaks: one group per site and size.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].Dropped || blocks[i].Stack.empty()) continue;
    for (std::size_t j = i + 1; j < blocks.size(); ++j) {
      if (blocks[j].Dropped || blocks[j].Stack.empty() || blocks[j].Stack[0] != blocks[i].Stack[0] ||
          blocks[j].Header->Size != blocks[i].Header->Size)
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
    leak.ClassName = ClassNameOf(UserOf(b.Header), b.Kind, b.Header->Size, code);
    leak.Size = b.Size;
    leak.Count = b.Count;
    leak.Stack = b.Stack;
    leaks.push_back(std::move(leak));
  }
  const TLeakCallbacks callbacks = CurrentCallbacks();
  if (!leaks.empty()) {
    if (callbacks.ReportStart) callbacks.ReportStart();
    if (callbacks.Leak)
      for (const TLeak& leak : leaks) callbacks.Leak(leak);
    if (callbacks.ReportEnd) callbacks.ReportEnd();
  }
  // FreeAllLeaks.
  if (g_switches & kLeakFreeAll)
    for (const TBlockCopy& b : blocks) Release(UserOf(b.Header), 0);
  return leaks;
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
