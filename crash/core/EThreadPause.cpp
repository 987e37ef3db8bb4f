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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

namespace veldorin::crash {

namespace {

// The request word: generation in the high bits, phase in the low three.
enum : std::uint64_t { kIdle = 0, kPending = 1, kDeciding = 2, kPaused = 3, kRefused = 4 };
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
  // Paused threads wait while it keeps the value they saw.
  std::atomic<std::uint32_t> Gate{0};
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
// How often a thread may leave an asking unanswered before it is left running.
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

void PauseHandler(int, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  TPauseSlot& slot = Slot();
  std::uint64_t s = slot.Request.load(std::memory_order_acquire);
  if (info && info->si_code == SI_TKILL && info->si_pid == slot.Process && Phase(s) == kPending &&
      slot.Target.load(std::memory_order_relaxed) == static_cast<pid_t>(syscall(SYS_gettid)) &&
      slot.Request.compare_exchange_strong(s, Word(s >> 3, kDeciding), std::memory_order_acq_rel)) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    const auto pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    if (t_pauseExemptDepth != 0 || !InSafeCode(slot, pc)) {
      slot.Request.store(Word(s >> 3, kRefused), std::memory_order_release);
      sem_post(&slot.Answered);
    } else {
      // Read before answering: the gate opens only after every answer is in.
      const std::uint32_t gate = slot.Gate.load(std::memory_order_acquire);
      slot.Request.store(Word(s >> 3, kPaused), std::memory_order_release);
      sem_post(&slot.Answered);
      WaitAtGate(gate);
    }
  }
  errno = savedErrno;
}

enum class TAnswer : std::uint8_t { Paused, Refused, Silent, Gone };

// Asks one thread to pause. A thread that does not answer in time (it blocks the signal, or a
// busy machine did not run it) is silent.
TAnswer Ask(pid_t thread, std::uint64_t generation) {
  TPauseSlot& slot = Slot();
  slot.Target.store(thread, std::memory_order_relaxed);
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
  return answer == Word(generation, kPaused) ? TAnswer::Paused : TAnswer::Refused;
}

// The thread is running or ready to run (asking a sleeping one would only break its sleep).
bool Running(pid_t thread) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(thread));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* close = std::strrchr(text, ')');
  return close && close[1] == ' ' && close[2] == 'R';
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
  std::unique_lock lock(lock_);
  while (!ending_ && !waiting_.empty()) {
    const std::vector<pid_t> asking = waiting_;
    lock.unlock();
    std::vector<pid_t> paused, gone;
    for (const pid_t thread : asking) {
      if (!Running(thread)) {
        // A thread that ended is gone; a sleeping one is asked once it runs.
        if (syscall(SYS_tgkill, getpid(), thread, 0) != 0 && errno == ESRCH) gone.push_back(thread);
        continue;
      }
      switch (Ask(thread, ++generation)) {
        case TAnswer::Paused: paused.push_back(thread); break;
        case TAnswer::Gone: gone.push_back(thread); break;
        case TAnswer::Silent:
          // Asked again, but not for ever: a thread that blocks the signal never answers.
          if (++silences[thread] >= kSilentAskings) gone.push_back(thread);
          break;
        case TAnswer::Refused: break;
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
