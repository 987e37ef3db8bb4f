#include "crash/core/EThreadPause.h"

#include <fcntl.h>
#include <link.h>
#include <linux/futex.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>

namespace veldorin::crash {

namespace {

// The request word: generation in the high bits, phase in the low three.
enum : std::uint64_t { kIdle = 0, kPending = 1, kDeciding = 2, kPaused = 3, kRefused = 4, kRefusedWaiting = 5 };
constexpr std::uint64_t Phase(std::uint64_t s) { return s & 7; }
constexpr std::uint64_t Word(std::uint64_t generation, std::uint64_t phase) { return generation << 3 | phase; }

// What the handler reads, prepared before the signal is sent: no allocation, no lock.
struct TPauseSlot {
  std::atomic<std::uint64_t> Request{kIdle};
  std::atomic<pid_t> Target{0};
  pid_t Process = 0;
  const std::pair<std::uintptr_t, std::uintptr_t>* Safe = nullptr;
  std::size_t SafeCount = 0;
  sem_t Answered;
  // The blocking call the asked thread was seen waiting in (Nr -1: none); set with the request.
  long WaitNr = -1;
  std::array<unsigned long, 6> WaitArgs{};
  std::uintptr_t WaitPc = 0;
  // Paused threads wait while it keeps the value they saw.
  std::atomic<std::uint32_t> Gate{0};
  // The threads held in the handler now, which blocks its own signal: one of them that leaves an
  // asking unanswered (a busy machine has not yet run it out of the handler) is asked again.
  std::array<std::atomic<pid_t>, 256> Held{};
};

TPauseSlot& Slot() {
  static TPauseSlot* slot = [] {
    static TPauseSlot s;
    sem_init(&s.Answered, 0, 0);
    return &s;
  }();
  return *slot;
}

std::mutex& PauseLock() {
  static std::mutex lock;
  return lock;
}

// The pause in effect, for the pause points; changed and used under its lock.
std::mutex& PointLock() {
  static std::mutex lock;
  return lock;
}
TThreadPause*& CurrentPause() {
  static TThreadPause* pause = nullptr;
  return pause;
}
std::atomic<bool> g_pauseWanted{false};
// How often in a row a thread that blocks the signal, or whose blocked signals cannot be read,
// may leave an asking unanswered before it is left running.
constexpr int kSilentAskings = 3;

// The longest a thread stays paused: one that holds what the report's windows need (a program
// mutex the GUI thread takes) then goes on, and the report with it, instead of both waiting for ever.
constexpr std::int64_t kLongestPauseNs = 60'000'000'000;

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Signal-safe: a futex and the monotonic clock only.
void WaitAtGate(std::uint32_t gate) {
  TPauseSlot& slot = Slot();
  const std::int64_t deadline = MonotonicNs() + kLongestPauseNs;
  while (slot.Gate.load(std::memory_order_acquire) == gate) {
    const std::int64_t left = deadline - MonotonicNs();
    if (left <= 0) break;
    const timespec wait{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    syscall(SYS_futex, &slot.Gate, FUTEX_WAIT_PRIVATE, gate, &wait, nullptr, 0);
  }
}

bool InSafeCode(const TPauseSlot& slot, std::uintptr_t address) {
  for (std::size_t i = 0; i < slot.SafeCount; ++i)
    if (address >= slot.Safe[i].first && address < slot.Safe[i].second) return true;
  return false;
}

// A blocking call the thread was seen waiting in, as the kernel showed it.
struct TKernelWait {
  long Nr = -1;
  std::array<unsigned long, 6> Args{};
  std::uintptr_t Pc = 0;  // just after the system-call instruction
  bool operator==(const TKernelWait&) const = default;
};

constexpr greg_t kArgRegisters[6] = {REG_RDI, REG_RSI, REG_RDX, REG_R10, REG_R8, REG_R9};

// The interrupted context is that call: at its instruction with the same arguments, either ended
// by the signal (or just before it) or set by the kernel to be made again.
bool InAskedWait(const TKernelWait& wait, const ucontext_t& uc) {
  if (wait.Nr < 0) return false;
  const greg_t* r = uc.uc_mcontext.gregs;
  for (std::size_t i = 0; i < 6; ++i)
    if (static_cast<unsigned long>(r[kArgRegisters[i]]) != wait.Args[i]) return false;
  const auto pc = static_cast<std::uintptr_t>(r[REG_RIP]);
  return pc == wait.Pc || (pc == wait.Pc - 2 && r[REG_RAX] == wait.Nr);
}

timespec Plus(timespec a, const timespec& b) {
  a.tv_sec += b.tv_sec;
  a.tv_nsec += b.tv_nsec;
  if (a.tv_nsec >= 1'000'000'000) {
    a.tv_nsec -= 1'000'000'000;
    ++a.tv_sec;
  }
  return a;
}

// The wait the signal broke is made again as it was.
void RestartWait(const TKernelWait& wait, ucontext_t& uc) {
  greg_t* r = uc.uc_mcontext.gregs;
  if (static_cast<std::uintptr_t>(r[REG_RIP]) != wait.Pc || r[REG_RAX] != -EINTR) return;
  r[REG_RIP] -= 2;
  r[REG_RAX] = wait.Nr;
}

// Makes the program's interrupted wait go on as if no signal had come: the kernel already set up
// a call it restarts by itself; a call that ended by itself keeps its result; a relative sleep
// sleeps on until its time counted from when it was stopped (never shorter than asked); any other
// wait is made again as it was. Signal-safe.
void ResumeWait(const TKernelWait& wait, ucontext_t& uc, const timespec& stopped) {
  greg_t* r = uc.uc_mcontext.gregs;
  if (static_cast<std::uintptr_t>(r[REG_RIP]) != wait.Pc || r[REG_RAX] != -EINTR) return;
  const bool nanosleep = wait.Nr == SYS_nanosleep;
  const bool relativeClockSleep = wait.Nr == SYS_clock_nanosleep && (wait.Args[1] & TIMER_ABSTIME) == 0 &&
                                  (wait.Args[0] == CLOCK_REALTIME || wait.Args[0] == CLOCK_MONOTONIC ||
                                   wait.Args[0] == CLOCK_BOOTTIME);
  if (nanosleep || relativeClockSleep) {
    const auto* asked = reinterpret_cast<const timespec*>(nanosleep ? wait.Args[0] : wait.Args[2]);
    auto* rest = reinterpret_cast<timespec*>(nanosleep ? wait.Args[1] : wait.Args[3]);
    const timespec until = Plus(stopped, *asked);
    // A pause asked meanwhile finds the thread in this sleep and holds it there.
    sigset_t pause, previous;
    sigemptyset(&pause);
    sigaddset(&pause, ThreadPauseSignal());
    pthread_sigmask(SIG_UNBLOCK, &pause, &previous);
    const long slept = syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (slept == 0) {
      r[REG_RAX] = 0;
      return;
    }
    if (error == EINTR) {
      // A signal of the program's own broke the rest of the sleep: the program sees it, as it would have.
      if (rest) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::int64_t left = (until.tv_sec - now.tv_sec) * 1'000'000'000LL + (until.tv_nsec - now.tv_nsec);
        rest->tv_sec = left > 0 ? static_cast<time_t>(left / 1'000'000'000) : 0;
        rest->tv_nsec = left > 0 ? static_cast<long>(left % 1'000'000'000) : 0;
      }
      return;
    }
  }
  r[REG_RIP] -= 2;
  r[REG_RAX] = wait.Nr;
}

// Marks the calling thread as held in the handler for its life. Signal-safe.
class THeldMark final {
 public:
  THeldMark(TPauseSlot& slot, pid_t self) {
    for (std::atomic<pid_t>& held : slot.Held) {
      pid_t free = 0;
      if (held.compare_exchange_strong(free, self)) {
        held_ = &held;
        return;
      }
    }
  }
  ~THeldMark() {
    if (held_) held_->store(0);
  }
  THeldMark(const THeldMark&) = delete;
  THeldMark& operator=(const THeldMark&) = delete;

 private:
  std::atomic<pid_t>* held_ = nullptr;
};

bool HeldInHandler(pid_t thread) {
  const TPauseSlot& slot = Slot();
  return std::any_of(slot.Held.begin(), slot.Held.end(), [thread](const auto& held) { return held.load() == thread; });
}

void PauseHandler(int, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  TPauseSlot& slot = Slot();
  std::uint64_t s = slot.Request.load(std::memory_order_acquire);
  if (info && info->si_code == SI_TKILL && info->si_pid == slot.Process && Phase(s) == kPending &&
      slot.Target.load(std::memory_order_relaxed) == static_cast<pid_t>(syscall(SYS_gettid)) &&
      slot.Request.compare_exchange_strong(s, Word(s >> 3, kDeciding), std::memory_order_acq_rel)) {
    auto* uc = static_cast<ucontext_t*>(context);
    const auto pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    // Copied before answering: the next asking reuses the slot.
    const TKernelWait wait{slot.WaitNr, slot.WaitArgs, slot.WaitPc};
    const bool inWait = !InSafeCode(slot, pc) && InAskedWait(wait, *uc);
    // Marked before answering, and until the handler returns: the next asking may come while a
    // busy machine still holds the thread here with the signal blocked.
    const THeldMark held(slot, slot.Target.load(std::memory_order_relaxed));
    if (t_pauseExemptDepth != 0 || (!inWait && !InSafeCode(slot, pc))) {
      // A wait of a thread that may not pause goes on as it was; it is not asked again there.
      if (inWait) RestartWait(wait, *uc);
      slot.Request.store(Word(s >> 3, inWait ? kRefusedWaiting : kRefused), std::memory_order_release);
      sem_post(&slot.Answered);
    } else {
      timespec stopped{};
      clock_gettime(CLOCK_MONOTONIC, &stopped);
      // Read before answering: the gate opens only after every answer is in.
      const std::uint32_t gate = slot.Gate.load(std::memory_order_acquire);
      slot.Request.store(Word(s >> 3, kPaused), std::memory_order_release);
      sem_post(&slot.Answered);
      WaitAtGate(gate);
      if (inWait) ResumeWait(wait, *uc, stopped);
    }
  }
  errno = savedErrno;
}

enum class TAnswer : std::uint8_t { Paused, Refused, RefusedWaiting, Silent, Gone };

// Asks one thread to pause. A thread that does not answer in time (it blocks the signal, or a
// busy machine did not run it) is silent.
TAnswer Ask(pid_t thread, std::uint64_t generation, const TKernelWait& wait) {
  TPauseSlot& slot = Slot();
  slot.Target.store(thread, std::memory_order_relaxed);
  slot.WaitNr = wait.Nr;
  slot.WaitArgs = wait.Args;
  slot.WaitPc = wait.Pc;
  slot.Request.store(Word(generation, kPending), std::memory_order_release);
  if (syscall(SYS_tgkill, slot.Process, thread, ThreadPauseSignal()) != 0) {
    slot.Request.store(kIdle, std::memory_order_release);
    return TAnswer::Gone;
  }
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_nsec += 100'000'000;
  until.tv_sec += until.tv_nsec / 1'000'000'000;
  until.tv_nsec %= 1'000'000'000;
  for (;;) {
    if (sem_clockwait(&slot.Answered, CLOCK_MONOTONIC, &until) == 0) break;
    if (errno == EINTR) continue;
    // No answer: taken back, unless the handler has just begun deciding.
    std::uint64_t expected = Word(generation, kPending);
    if (slot.Request.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel)) return TAnswer::Silent;
    while (sem_wait(&slot.Answered) != 0 && errno == EINTR) {
    }
    break;
  }
  const std::uint64_t answer = slot.Request.exchange(kIdle, std::memory_order_acq_rel);
  return answer == Word(generation, kPaused)            ? TAnswer::Paused
         : answer == Word(generation, kRefusedWaiting) ? TAnswer::RefusedWaiting
                                                         : TAnswer::Refused;
}

// Reads /proc/self/task/<thread>/<file> into `text`, ended by a NUL; false when it cannot.
bool ReadTaskFile(pid_t thread, const char* file, char* text, std::size_t size) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/%s", static_cast<int>(thread), file);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, text, size - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  return true;
}

// The thread is running or ready to run (asking a sleeping one would only break its sleep).
bool Running(pid_t thread) {
  char text[512];
  if (!ReadTaskFile(thread, "stat", text, sizeof text)) return false;
  const char* close = std::strrchr(text, ')');
  return close && close[1] == ' ' && close[2] == 'R';
}

// Whether the thread blocks the pause signal, as the kernel tells it; nothing when it cannot.
std::optional<bool> BlocksPauseSignal(pid_t thread) {
  char text[4096];
  if (!ReadTaskFile(thread, "status", text, sizeof text)) return std::nullopt;
  const char* line = std::strstr(text, "\nSigBlk:");
  if (!line) return std::nullopt;
  const unsigned long long mask = std::strtoull(line + 8, nullptr, 16);
  return (mask >> (ThreadPauseSignal() - 1) & 1) != 0;
}

enum class TThreadRun : std::uint8_t { Running, Waiting, Unknown };

// Where the thread is: running (or ready to run), waiting in a system call (which one), or neither
// or not known. The kernel tells it for the threads of the calling process.
TThreadRun BlockedCall(pid_t thread, TKernelWait& wait) {
  char text[256];
  if (!ReadTaskFile(thread, "syscall", text, sizeof text)) return TThreadRun::Unknown;
  if (std::strncmp(text, "running", 7) == 0) return TThreadRun::Running;
  char* at = text;
  char* end = nullptr;
  wait.Nr = std::strtol(at, &end, 10);
  if (end == at || wait.Nr < 0) return TThreadRun::Unknown;
  for (unsigned long& arg : wait.Args) {
    at = end;
    arg = std::strtoul(at, &end, 16);
    if (end == at) return TThreadRun::Unknown;
  }
  at = end;
  std::strtoul(at, &end, 16);  // the stack pointer
  at = end;
  wait.Pc = std::strtoul(at, &end, 16);
  return end == at ? TThreadRun::Unknown : TThreadRun::Waiting;
}

// A wait that holds none of the locks the report takes, so the thread may stay in it: a sleep,
// a poll, a condition variable's (or semaphore's, or join's) futex wait, a read of a descriptor,
// made by the C library's wrappers (never by the dynamic loader, whose reads run under its lock)
// or by the program's own code. A plain futex wait is a lock being taken, by a thread that may
// hold others: not counted. The report's own stdio takes only the standard streams' locks, and a
// thread that holds one of those is not paused (an fgets on another stream holds that stream's
// lock, which nothing of the report takes).
bool SafeWait(const TKernelWait& wait, const std::vector<std::pair<std::uintptr_t, std::uintptr_t>>& callers) {
  if (std::none_of(callers.begin(), callers.end(),
                   [&](const auto& range) { return wait.Pc >= range.first && wait.Pc < range.second; }))
    return false;
  switch (wait.Nr) {
    case SYS_nanosleep:
    case SYS_clock_nanosleep:
    case SYS_poll:
    case SYS_ppoll:
    case SYS_select:
    case SYS_pselect6:
    case SYS_epoll_wait:
    case SYS_epoll_pwait:
    case SYS_read:
    case SYS_readv:
    case SYS_recvfrom:
    case SYS_recvmsg:
      break;
    case SYS_futex:
      if ((wait.Args[1] & FUTEX_CMD_MASK) != FUTEX_WAIT_BITSET) return false;
      break;
    default:
      return false;
  }
  for (std::FILE* stream : {stdout, stderr}) {
    if (ftrylockfile(stream) != 0) return false;
    funlockfile(stream);
  }
  return true;
}

// The executable segments of the C library, where the program's waits make their system calls.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> LibraryWaitCode() {
  struct TFind {
    std::uintptr_t Marker;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> Ranges;
  } find{reinterpret_cast<std::uintptr_t>(&::nanosleep), {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        auto& f = *static_cast<TFind*>(out);
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>> code;
        bool holds = false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type != PT_LOAD || !(header.p_flags & PF_X)) continue;
          const std::uintptr_t low = info->dlpi_addr + header.p_vaddr, high = low + header.p_memsz;
          code.emplace_back(low, high);
          holds = holds || (f.Marker >= low && f.Marker < high);
        }
        if (!holds) return 0;
        f.Ranges = std::move(code);
        return 1;
      },
      &find);
  return find.Ranges;
}

// The executable segments of the main program.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ProgramCode() {
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        auto& list = *static_cast<std::vector<std::pair<std::uintptr_t, std::uintptr_t>>*>(out);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type == PT_LOAD && (header.p_flags & PF_X))
            list.emplace_back(info->dlpi_addr + header.p_vaddr, info->dlpi_addr + header.p_vaddr + header.p_memsz);
        }
        return 1;  // the first module is the main program
      },
      &ranges);
  return ranges;
}

}  // namespace

int ThreadPauseSignal() { return SIGRTMIN + 5; }

bool InstallThreadPauseHandler() {
  static const bool installed = [] {
    Slot();
    struct sigaction action{};
    action.sa_sigaction = PauseHandler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return sigaction(ThreadPauseSignal(), &action, nullptr) == 0;
  }();
  return installed;
}

void PausePoint(std::uintptr_t caller) {
  if (!g_pauseWanted.load(std::memory_order_acquire) || t_pauseExemptDepth != 0) return;
  std::uint32_t gate = 0;
  {
    std::lock_guard lock(PointLock());
    TThreadPause* pause = CurrentPause();
    if (!pause || !pause->TakeHere(static_cast<pid_t>(syscall(SYS_gettid)), caller)) return;
    gate = Slot().Gate.load(std::memory_order_acquire);
  }
  WaitAtGate(gate);
}

bool TThreadPause::TakeHere(pid_t thread, std::uintptr_t caller) {
  if (std::none_of(safeCode_.begin(), safeCode_.end(),
                   [caller](const auto& range) { return caller >= range.first && caller < range.second; }))
    return false;
  std::lock_guard lock(lock_);
  const auto it = std::find(waiting_.begin(), waiting_.end(), thread);
  if (ending_ || it == waiting_.end()) return false;
  waiting_.erase(it);
  paused_.push_back(thread);
  changed_.notify_all();
  return true;
}

TThreadPause::TThreadPause(std::vector<pid_t> threads, std::chrono::milliseconds start) : only_(PauseLock()) {
  const TPauseExempt exempt;
  if (!InstallThreadPauseHandler()) return;
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  std::erase(threads, self);
  std::sort(threads.begin(), threads.end());
  threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
  if (threads.empty()) return;
  safeCode_ = ProgramCode();
  waitCode_ = LibraryWaitCode();
  waitCode_.insert(waitCode_.end(), safeCode_.begin(), safeCode_.end());
  TPauseSlot& slot = Slot();
  slot.Process = getpid();
  slot.Safe = safeCode_.data();
  slot.SafeCount = safeCode_.size();
  waiting_ = std::move(threads);
  started_ = true;
  {
    std::lock_guard lock(PointLock());
    CurrentPause() = this;
    g_pauseWanted = true;
  }
  catcher_ = std::thread([this] { Catch(); });
  std::unique_lock lock(lock_);
  changed_.wait_for(lock, start, [this] { return waiting_.empty(); });
}

TThreadPause::~TThreadPause() {
  if (!started_) return;
  {
    std::lock_guard lock(lock_);
    ending_ = true;
  }
  changed_.notify_all();
  if (catcher_.joinable()) catcher_.join();
  {
    std::lock_guard lock(PointLock());
    CurrentPause() = nullptr;
    g_pauseWanted = false;
  }
  TPauseSlot& slot = Slot();
  slot.Gate.fetch_add(1, std::memory_order_acq_rel);
  syscall(SYS_futex, &slot.Gate, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

std::vector<pid_t> TThreadPause::Paused() const {
  std::lock_guard lock(lock_);
  return paused_;
}

void TThreadPause::Catch() {
  const TPauseExempt exempt;
  std::uint64_t generation = 0;
  std::map<pid_t, int> silences;
  // The waits of threads that may not pause there: not broken again while they last.
  std::map<pid_t, TKernelWait> leftWaiting;
  std::unique_lock lock(lock_);
  while (!ending_ && !waiting_.empty()) {
    const std::vector<pid_t> asking = waiting_;
    lock.unlock();
    std::vector<pid_t> paused, gone;
    for (const pid_t thread : asking) {
      TKernelWait wait;
      const TThreadRun run = BlockedCall(thread, wait);
      const bool safeWait = run == TThreadRun::Waiting && SafeWait(wait, waitCode_);
      if (!safeWait) wait = {};
      if (safeWait && leftWaiting.contains(thread) && leftWaiting[thread] == wait) continue;
      const bool running = run == TThreadRun::Running || (run == TThreadRun::Unknown && Running(thread));
      if (!safeWait && !running) {
        // A thread that ended is gone; one that waits elsewhere is asked once it runs.
        if (syscall(SYS_tgkill, getpid(), thread, 0) != 0 && errno == ESRCH) gone.push_back(thread);
        continue;
      }
      switch (Ask(thread, ++generation, wait)) {
        case TAnswer::Paused: paused.push_back(thread); break;
        case TAnswer::Gone: gone.push_back(thread); break;
        case TAnswer::Silent:
          // A thread that a busy machine did not run yet is asked again. One that blocks the
          // signal never answers, but it may block it only for a moment (in the handler of an
          // earlier asking, after its mark is gone): it, and one whose mask is unknown, is left
          // running only after several silent askings in a row.
          if (HeldInHandler(thread)) break;
          if (const std::optional<bool> blocks = BlocksPauseSignal(thread);
              (!blocks || *blocks) && ++silences[thread] >= kSilentAskings)
            gone.push_back(thread);
          break;
        case TAnswer::RefusedWaiting:
          leftWaiting[thread] = wait;
          silences.erase(thread);
          break;
        case TAnswer::Refused: silences.erase(thread); break;
      }
    }
    lock.lock();
    std::erase_if(waiting_, [&](pid_t t) {
      return std::find(paused.begin(), paused.end(), t) != paused.end() ||
             std::find(gone.begin(), gone.end(), t) != gone.end();
    });
    paused_.insert(paused_.end(), paused.begin(), paused.end());
    changed_.notify_all();
    if (!waiting_.empty()) changed_.wait_for(lock, kThreadPauseRetry, [this] { return ending_; });
  }
}

}  // namespace veldorin::crash
