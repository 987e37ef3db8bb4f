// The raise-time stack snapshot and the current-exception bookkeeping. The raise hook records the
// raising thread's stack pointer (SetRaiseStackPointer) and takes a snapshot of its stack before
// the exception is dispatched, because the handler walks it later, when the stack may already be
// unwound; the next raise on that thread overwrites it. Both are kept per thread: each thread
// reads its own. A registered thread copies into the buffer it prepared when it registered, so
// a fault handler can take the copy without allocating.
#pragma once
#include <cstdint>
#include <vector>

namespace veldorin::crash {

struct TStackSnapshot {
  std::uint32_t ThreadId = 0;
  std::uintptr_t Address = 0;  // the exception address
  std::uintptr_t Start = 0;    // where the copied bytes lay on the thread's stack
  const void* Object = nullptr;  // the exception object it was taken for; nullptr when untold
  std::vector<std::uint8_t> Bytes;
};

// The raising thread's stack pointer, set by the raise hook (per thread).
void SetRaiseStackPointer(std::uintptr_t stackPointer);

// Copies the calling thread's stack, from its saved stack pointer (else the caller's return
// address slot) up to its stack base, at most 102,400 bytes. With `isOwnRaise` a non-zero address
// is moved back 5 bytes, from the return address to the call instruction.
void SnapshotStack(std::uintptr_t address, bool isOwnRaise);
// The same from a signal handler, from the stack pointer of the interrupted code: only system
// calls into the memory the thread prepared when it registered; nothing without it.
void SnapshotStackInSignal(std::uintptr_t address, std::uintptr_t stackPointer);
// Ties the calling thread's last snapshot to the exception object it was taken for.
void TagStackSnapshot(const void* object);
TStackSnapshot GetStackSnapshot();

struct TCurrentExceptionInfo {
  const void* Object = nullptr;
  std::uintptr_t Address = 0;
  bool IsOwnRaise = false;
  const void* LastObject = nullptr;  // the last non-nil object
  std::uintptr_t LastAddress = 0;    // the last non-zero address
};

// Stores the three values; a non-zero address and a non-nil object also update the "last" pair;
// (nullptr, 0, false) resets the current values.
void SetCurrentExceptionInfo(const void* object, std::uintptr_t address, bool isOwnRaise);
void UpdateCurrentExceptionInfo(const void* object, std::uintptr_t address, bool isOwnRaise);
TCurrentExceptionInfo CurrentExceptionInfo();

}  // namespace veldorin::crash
