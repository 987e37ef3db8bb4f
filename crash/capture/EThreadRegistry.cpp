#include "crash/capture/EThreadRegistry.h"

#include <pthread.h>

#include "crash/core/EMemory.h"
#include "crash/core/EPreparedThread.h"

namespace veldorin::crash {

TZorvakThreadsList& ThreadRegistry() {
  static TZorvakThreadsList registry;
  return registry;
}

std::vector<TThreadRecord> ThreadRegistrySnapshot() {
  TZorvakThreadsList& registry = ThreadRegistry();
  std::vector<TThreadRecord> records;
  registry.BeginRead();
  for (std::size_t i = 0; i < registry.Count(); ++i) records.push_back(registry.GetItem(i));
  registry.EndRead();
  return records;
}

void RegisterCurrentThread(std::uintptr_t startAddress) {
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
  registry.Register(record);
}

}  // namespace veldorin::crash
