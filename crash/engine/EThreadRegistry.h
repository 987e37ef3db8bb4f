// The process's thread registry: the threads the program started, with their stack bases, so the
// core procedure can copy their stacks. Created with the main thread's record at start-up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "crash/core/EThreadsList.h"

namespace veldorin::crash {

TZorvakThreadsList& ThreadRegistry();
// The records as they stand, copied under the read lock.
std::vector<TThreadRecord> ThreadRegistrySnapshot();
// Adds the calling thread's record (id, pthread handle, stack base) unless it is there, and
// prepares what the signal handlers need of it (alternate stack, stack bounds, stack copy). The
// record keeps `callerStack`, the creating thread's stack copied from `callerStackStart`.
void RegisterCurrentThread(std::uintptr_t startAddress,
                           std::shared_ptr<const std::vector<std::uint8_t>> callerStack = nullptr,
                           std::uintptr_t callerStackStart = 0);
// Gives each thread that was running before the reporter started (and so never passed the thread
// hook) its record, made from outside without disturbing it; returns how many got one. At start-up
// only.
std::size_t RegisterRunningThreads();

}  // namespace veldorin::crash
