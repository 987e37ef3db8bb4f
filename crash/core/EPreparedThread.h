// What a signal handler needs of its thread, made when the thread registers, so the handler
// itself never allocates, locks or asks the loader: the thread's stack bounds, an alternate
// signal stack with a guard page below it, and a buffer for a copy of the stack. One mapping per
// thread, released when the thread ends.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace veldorin::crash {

inline constexpr std::size_t kPreparedStackCopy = 102400;  // as much as a walk scans

struct TPreparedThread {
  pid_t ThreadId = 0;
  std::uintptr_t StackLow = 0, StackHigh = 0;  // [low, high): the thread's stack, guard excluded
  std::uintptr_t AltStackLow = 0, AltStackHigh = 0;
  // The stack copy: bytes copied from `CopyStart`, the exception address it belongs to, and the
  // exception object it was taken for (set once the object exists).
  std::uintptr_t CopyStart = 0;
  std::size_t CopySize = 0;
  std::uintptr_t CopyAddress = 0;
  const void* CopyObject = nullptr;
  std::uint8_t Copy[kPreparedStackCopy];
};

// A fault that is a stack overflow: its address in the guard page or just below the stack (whose
// lowest usable address is `stackLow`, 0 when unknown), with the stack pointer near it. Pure
// arithmetic: safe in a signal handler.
inline bool IsStackOverflowFault(std::uintptr_t faultAddress, std::uintptr_t stackPointer, std::uintptr_t stackLow) {
  if (stackLow == 0) return false;
  constexpr std::uintptr_t kSlack = 4096 + 65536;
  return faultAddress + kSlack >= stackLow && faultAddress < stackLow + 4096 && stackPointer < stackLow + 65536;
}

// The mapping of one thread's block, made before the thread adopts it.
struct TPreparedMemory {
  void* Mapping = nullptr;
  TPreparedThread* Block = nullptr;
};
TPreparedMemory MakePreparedMemory();
void FreePreparedMemory(const TPreparedMemory& memory);
// Makes the memory the calling thread's and turns its alternate stack on; false when the thread
// has its own already. Only system calls: safe in a signal handler.
bool AdoptPreparedMemory(const TPreparedMemory& memory);

// Makes the calling thread's block and turns its alternate stack on; nothing when it has one.
// Not for signal handlers.
void PrepareCurrentThread();
// Turns the alternate stack off and releases the block; a thread calls it as it ends.
void ReleasePreparedThread();
// The calling thread's block, or nullptr; safe in a signal handler.
TPreparedThread* PreparedThread();

// Copies the calling thread's stack from `stackPointer` (clamped to the thread's stack) upwards
// into its block, at most kPreparedStackCopy bytes, skipping unmapped pages below the first
// readable one and stopping at the next unreadable one. Only system calls: safe in a signal
// handler, whatever the stack pointer. False without a block.
bool CopyStackSafely(std::uintptr_t stackPointer, std::uintptr_t address);

}  // namespace veldorin::crash
