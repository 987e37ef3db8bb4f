#include "crash/capture/EThreadRegistry.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "crash/core/EMemory.h"
#include "crash/core/EMemoryMap.h"
#include "crash/core/EPreparedThread.h"

namespace veldorin::crash {
namespace {

// A thread that was running before the reporter started cannot be given its alternate stack from
// outside: it is sent a signal, and its handler adopts memory prepared for it.
int AdoptSignal() { return SIGRTMIN + 5; }

enum TAdoptState : int { kPending, kTaking, kAbandoned, kRefused, kAdopted };

struct TAdoption {
  std::atomic<pid_t> Target{0};
  std::atomic<int> State{kPending};
  TPreparedMemory Memory;
  std::atomic<std::uintptr_t> StackPointer{0};
};
TAdoption g_adoption;

void AdoptHandler(int, siginfo_t*, void* context) {
  const int savedErrno = errno;
  TAdoption& a = g_adoption;
  int expected = kPending;
  if (a.Target.load() == static_cast<pid_t>(syscall(SYS_gettid)) && a.State.compare_exchange_strong(expected, kTaking)) {
    auto& uc = *static_cast<ucontext_t*>(context);
    a.StackPointer = static_cast<std::uintptr_t>(uc.uc_mcontext.gregs[REG_RSP]);
    const bool adopted = AdoptPreparedMemory(a.Memory);
    if (adopted) {
      // The return from the handler restores the alternate stack saved at its start: the saved
      // one must be the new one.
      uc.uc_stack.ss_sp = reinterpret_cast<void*>(a.Memory.Block->AltStackLow);
      uc.uc_stack.ss_size = a.Memory.Block->AltStackHigh - a.Memory.Block->AltStackLow;
      uc.uc_stack.ss_flags = 0;
    }
    a.State = adopted ? kAdopted : kRefused;
  }
  errno = savedErrno;
}

// Gives one running thread its record and its prepared memory; false when it did not answer.
bool AdoptThread(pid_t thread) {
  TAdoption& a = g_adoption;
  a.Memory = MakePreparedMemory();
  if (!a.Memory.Block) return false;
  a.StackPointer = 0;
  a.State = kPending;
  a.Target = thread;
  if (syscall(SYS_tgkill, getpid(), thread, AdoptSignal()) != 0) {
    FreePreparedMemory(a.Memory);
    return false;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(200);
  int state = a.State.load();
  while ((state == kPending || state == kTaking) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state = a.State.load();
  }
  if (state == kPending) {
    int expected = kPending;
    // Not answered (the signal is blocked there): the memory stays, should it answer late.
    if (a.State.compare_exchange_strong(expected, kAbandoned)) return false;
  }
  while (a.State.load() == kTaking) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (a.State.load() != kAdopted) {
    FreePreparedMemory(a.Memory);
    return false;
  }
  // The thread's stack: the mapping that holds its stack pointer.
  const TMemoryMap map;
  if (const TMemoryRegion* region = map.Find(a.StackPointer.load())) {
    a.Memory.Block->StackLow = region->Begin;
    a.Memory.Block->StackHigh = region->End;
  }
  TThreadRecord record;
  record.ThreadID = thread;
  record.StackBase = a.Memory.Block->StackHigh;
  ThreadRegistry().Register(record);
  return true;
}

}  // namespace

TZorvakThreadsList& ThreadRegistry() {
  // Never destroyed: threads still end, and leave the registry, after static destructors ran.
  union TImmortal {
    TImmortal() : List() {}
    ~TImmortal() {}
    TZorvakThreadsList List;
  };
  static TImmortal registry;
  return registry.List;
}

std::vector<TThreadRecord> ThreadRegistrySnapshot() {
  TZorvakThreadsList& registry = ThreadRegistry();
  std::vector<TThreadRecord> records;
  registry.BeginRead();
  for (std::size_t i = 0; i < registry.Count(); ++i) records.push_back(registry.GetItem(i));
  registry.EndRead();
  return records;
}

void RegisterCurrentThread(std::uintptr_t startAddress, std::shared_ptr<const std::vector<std::uint8_t>> callerStack,
                           std::uintptr_t callerStackStart) {
  // What the signal handlers need of the thread, made now, outside any handler.
  PrepareCurrentThread();
  TZorvakThreadsList& registry = ThreadRegistry();
  const pid_t id = CurrentThreadId();
  registry.BeginRead();
  const bool known = registry.IndexOfThreadID(id) >= 0;
  registry.EndRead();
  if (known) return;
  TThreadRecord record;
  record.ThreadID = id;
  record.Handle = static_cast<std::uintptr_t>(pthread_self());
  record.StartAddress = startAddress;
  record.StackBase = GetThreadStackBase();
  record.SavedStack = std::move(callerStack);
  record.SavedStackStart = callerStackStart;
  registry.Register(record);
}

}  // namespace veldorin::crash

namespace veldorin::crash {

std::size_t RegisterRunningThreads() {
  struct sigaction action {};
  action.sa_sigaction = AdoptHandler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  // Left in place: a thread that answers late must not meet the signal's default action.
  if (sigaction(AdoptSignal(), &action, nullptr) != 0) return 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return 0;
  std::vector<pid_t> threads;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') threads.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
  closedir(tasks);
  const pid_t self = CurrentThreadId();
  std::size_t adopted = 0;
  for (const pid_t thread : threads) {
    if (thread == self) continue;
    TZorvakThreadsList& registry = ThreadRegistry();
    registry.BeginRead();
    const bool known = registry.IndexOfThreadID(thread) >= 0;
    registry.EndRead();
    if (!known && AdoptThread(thread)) ++adopted;
  }
  return adopted;
}

}  // namespace veldorin::crash
