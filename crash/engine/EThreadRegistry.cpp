#include "crash/engine/EThreadRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>

#include "crash/core/EMemory.h"
#include "crash/core/EMemoryMap.h"
#include "crash/core/EPreparedThread.h"

namespace veldorin::crash {
namespace {

// The stack of a thread that was running before the reporter started, read from outside: the
// mapping that holds its stack pointer while it waits in a system call; 0 when it runs (nothing
// tells its stack pointer then) or /proc cannot be read.
std::uintptr_t StackBaseOf(pid_t thread) {
  const std::string file = "/proc/self/task/" + std::to_string(thread) + "/syscall";
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[512];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = 0;
  // "number arg1 .. arg6 sp pc": the stack pointer is the eighth field.
  std::istringstream fields(text);
  std::string field;
  for (int i = 0; i < 8 && fields >> field; ++i) {
  }
  if (!fields || field.rfind("0x", 0) != 0) return 0;
  const std::uintptr_t sp = std::strtoull(field.c_str(), nullptr, 16);
  const TMemoryMap map;
  const TMemoryRegion* region = map.Find(sp);
  return region ? region->End : 0;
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
  // Their records only, made from outside: a signal to them would cut their sleeps and waits short
  // (EINTR), which the program must never notice. They get no alternate stack, so a stack
  // overflow on one of them ends the process by SIGSEGV, with its core dump, as without the
  // reporter; any other fault there is handled on the thread's own stack.
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return 0;
  std::vector<pid_t> threads;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') threads.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
  closedir(tasks);
  const pid_t self = CurrentThreadId();
  std::size_t registered = 0;
  for (const pid_t thread : threads) {
    if (thread == self) continue;
    TZorvakThreadsList& registry = ThreadRegistry();
    registry.BeginRead();
    const bool known = registry.IndexOfThreadID(thread) >= 0;
    registry.EndRead();
    if (known) continue;
    TThreadRecord record;
    record.ThreadID = thread;
    record.StackBase = StackBaseOf(thread);
    registry.Register(record);
    ++registered;
  }
  return registered;
}

}  // namespace veldorin::crash
