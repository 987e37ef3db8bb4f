/*
 * Copies another thread's registers and the top of its stack. CaptureThread fills one static slot
 * under a lock (target, process, memory map, a new generation) before it sends a real-time signal;
 * the handler on that thread copies its registers and the readable bytes above its stack pointer
 * into the slot, then posts a semaphore. The state word, tagged with the generation, goes from
 * Pending to Copying to Done. The caller can take back a Pending request with a compare-exchange,
 * after which a late handler finds nothing to do.
 */
#include "crash/core/EThreadStop.h"

#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "crash/core/EMemoryMap.h"
#include "crash/core/EThreadsList.h"

namespace veldorin::crash {

namespace {

// The state word: generation in the high bits, phase in the low two.
enum : std::uint64_t { kIdle = 0, kPending = 1, kCopying = 2, kDone = 3 };
// Example: Word(5, kDone) is 5 << 2 | 3 = 23, and Phase(23) gives back 3.
constexpr std::uint64_t Phase(std::uint64_t s) { return s & 3; }
constexpr std::uint64_t Word(std::uint64_t generation, std::uint64_t phase) { return generation << 2 | phase; }

// Everything the handler touches, prepared before the signal is sent: no allocation, no lock.
struct TStopSlot {
  // The handler acts only on kPending, and claims it by compare-exchange to kCopying, so two
  // deliveries never both copy.
  std::atomic<std::uint64_t> State{kIdle};
  std::atomic<pid_t> Target{0};
  pid_t Process = 0;
  // Points into the caller's TMemoryMap and is valid only during one CaptureThread; the binary
  // search in ReadableAbove relies on the regions being sorted by Begin.
  const TMemoryRegion* Regions = nullptr;
  std::size_t RegionCount = 0;
  gregset_t Registers{};
  std::size_t Size = 0;
  // A fixed size, so the handler never allocates.
  std::uint8_t Buffer[kMaxThreadStackCopy];
  sem_t Done;
};

TStopSlot& Slot() {
  static TStopSlot* slot = [] {
    static TStopSlot s;
    sem_init(&s.Done, 0, 0);
    return &s;
  }();
  return *slot;
}

std::mutex& CaptureLock() {
  static std::mutex lock;
  return lock;
}

// Readable bytes from `address` up through adjacent readable regions (binary search; signal-safe).
std::size_t ReadableAbove(const TStopSlot& slot, std::uintptr_t address) {
  const TMemoryRegion* begin = slot.Regions;
  const TMemoryRegion* end = slot.Regions + slot.RegionCount;
  // The first region that begins above the address; only the region before it can contain the
  // address.
  const TMemoryRegion* r = std::upper_bound(begin, end, address,
                                            [](std::uintptr_t a, const TMemoryRegion& x) { return a < x.Begin; });
  if (r == begin) return 0;
  --r;
  if (address >= r->End || !r->Readable) return 0;
  std::uintptr_t top = r->End;
  while (r + 1 != end && (r + 1)->Begin == top && (r + 1)->Readable && top - address < kMaxThreadStackCopy) top = (++r)->End;
  return std::min<std::size_t>(top - address, kMaxThreadStackCopy);
}

void StopHandler(int, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  TStopSlot& slot = Slot();
  std::uint64_t s = slot.State.load(std::memory_order_acquire);
  // Ignores the signal unless it comes from this process, is meant for this very thread, and is
  // still pending.
  if (info && info->si_pid == slot.Process && Phase(s) == kPending &&
      slot.Target.load(std::memory_order_relaxed) == static_cast<pid_t>(syscall(SYS_gettid)) &&
      slot.State.compare_exchange_strong(s, Word(s >> 2, kCopying), std::memory_order_acq_rel)) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    std::memcpy(slot.Registers, uc->uc_mcontext.gregs, sizeof slot.Registers);
    const auto sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    // The thread's own stack from its stack pointer up is mapped and ours to read.
    slot.Size = ReadableAbove(slot, sp);
    if (slot.Size) std::memcpy(slot.Buffer, reinterpret_cast<const void*>(sp), slot.Size);
    slot.State.store(Word(s >> 2, kDone), std::memory_order_release);
    sem_post(&slot.Done);
  }
  errno = savedErrno;
}

// Waits at most 10 ms, or less when the deadline is nearer (never below zero), so that the caller
// can check in between whether the thread still lives. A timeout gives false.
bool WaitSlice(TStopSlot& slot, std::chrono::steady_clock::time_point until) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const auto left = std::max<std::chrono::nanoseconds>(
      std::chrono::nanoseconds(0), std::min<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now(),
                                                                      std::chrono::milliseconds(10)));
  ts.tv_nsec += static_cast<long>(left.count());
  ts.tv_sec += ts.tv_nsec / 1000000000L;
  ts.tv_nsec %= 1000000000L;
  while (sem_clockwait(&slot.Done, CLOCK_MONOTONIC, &ts) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

int ThreadStopSignal() { return SIGRTMIN + 4; }

bool InstallThreadStopHandler() {
  static const bool installed = [] {
    Slot();
    struct sigaction action{};
    action.sa_sigaction = StopHandler;
    // SA_ONSTACK runs the handler on the thread's alternate signal stack if it has one.
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    return sigaction(ThreadStopSignal(), &action, nullptr) == 0;
  }();
  return installed;
}

TThreadCapture CaptureThread(pid_t threadId, std::chrono::milliseconds timeout) {
  TThreadCapture capture;
  capture.ThreadId = threadId;
  if (threadId <= 0) {
    capture.Result = TThreadStopResult::NoThread;
    return capture;
  }
  if (!InstallThreadStopHandler()) return capture;
  // One slot serves every capture, so only one capture runs at a time.
  std::lock_guard guard(CaptureLock());
  TStopSlot& slot = Slot();
  const TMemoryMap map;
  static std::uint64_t generation = 0;
  const std::uint64_t gen = ++generation;
  slot.Process = getpid();
  slot.Regions = map.Regions().data();
  slot.RegionCount = map.Regions().size();
  slot.Size = 0;
  slot.Target.store(threadId, std::memory_order_relaxed);
  slot.State.store(Word(gen, kPending), std::memory_order_release);

  // ESRCH means the thread no longer exists; any other error is a plain failure.
  if (syscall(SYS_tgkill, getpid(), threadId, ThreadStopSignal()) != 0) {
    capture.Result = errno == ESRCH ? TThreadStopResult::NoThread : TThreadStopResult::Failed;
    slot.State.store(kIdle, std::memory_order_release);
    return capture;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool answered = false;
  for (;;) {
    if (WaitSlice(slot, deadline)) {
      answered = true;
      break;
    }
    const bool alive = IsThreadAlive(threadId);
    // Keeps waiting while the thread lives and the deadline has not passed.
    if (alive && std::chrono::steady_clock::now() < deadline) continue;
    // Give up, unless the handler has already begun: then its copy ends in a moment.
    std::uint64_t expected = Word(gen, kPending);
    // This fails only when the handler has already claimed the request; then the copy is waited
    // for, so the slot is not reused while it is still being written.
    if (slot.State.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel)) {
      capture.Result = alive ? TThreadStopResult::NotAnswering : TThreadStopResult::NoThread;
      return capture;
    }
    while (sem_wait(&slot.Done) != 0 && errno == EINTR) {
    }
    answered = true;
    break;
  }
  // A state other than Done for this generation leaves the capture's Result as it was set at
  // construction.
  if (!answered || slot.State.load(std::memory_order_acquire) != Word(gen, kDone)) return capture;
  capture.Result = TThreadStopResult::Copied;
  std::copy(std::begin(slot.Registers), std::end(slot.Registers), capture.Registers.begin());
  capture.InstructionPointer = static_cast<std::uintptr_t>(slot.Registers[REG_RIP]);
  capture.StackPointer = static_cast<std::uintptr_t>(slot.Registers[REG_RSP]);
  capture.FramePointer = static_cast<std::uintptr_t>(slot.Registers[REG_RBP]);
  capture.Stack.assign(slot.Buffer, slot.Buffer + slot.Size);
  // Idle again, so a stray signal that comes late finds nothing pending.
  slot.State.store(kIdle, std::memory_order_release);
  return capture;
}

}  // namespace veldorin::crash
