#include "crash/report/EStackSnapshot.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <atomic>

#include "crash/core/ECore.h"
#include "crash/core/ELeakExempt.h"
#include "crash/core/EModules.h"
#include "crash/core/EMemory.h"
#include "crash/core/EPreparedThread.h"
#include "crash/core/EThreadsList.h"
#include "crash/core/InstructionLength.h"
#include "crash/report/ECallStack.h"

namespace veldorin::crash {

namespace {

thread_local std::uintptr_t tRaiseStackPointer = 0;

// Each thread keeps its own snapshot and current exception: with several threads raising at once,
// one process-wide copy would hand a report another thread's stack.
thread_local TStackSnapshot tSnapshot;
thread_local bool tSnapshotMade = false;
thread_local TCurrentExceptionInfo tExceptionInfo;

// Runs `use` on the calling thread's own copy. Its destructor is registered with the C library at
// the first touch and is called from this module's code when the thread ends; a library being
// unloaded must register none (the C library would call it after the code is gone), so once its
// finalisation has begun a thread that has no copy yet shares one with the others, which the
// library's own finalisation frees.
// A fault handler may come here: the shared copy is taken without waiting (a thread that finds it
// busy takes its own), and the module handles were looked up when the module started.
template <typename Use>
auto WithOwnSnapshot(Use use) {
  if (!tSnapshotMade && FinalisationBegun() && CurrentModuleHandle() != ProgramModuleHandle()) {
    static std::atomic_flag busy;
    static TStackSnapshot shared;
    if (!busy.test_and_set(std::memory_order_acquire)) {
      struct TRelease {
        ~TRelease() { busy.clear(std::memory_order_release); }
      } release;
      return use(shared);
    }
  }
  tSnapshotMade = true;
  return use(tSnapshot);
}

// The calling thread's stack: [limit, base), from the bounds read when it registered, else
// asked once (for the main thread the answer comes from reading the process's memory map, far
// too slow for every throw).
bool ThreadStackBounds(std::uintptr_t& limit, std::uintptr_t& base) {
  if (const TPreparedThread* block = PreparedThread(); block && block->StackHigh != 0) {
    limit = block->StackLow;
    base = block->StackHigh;
    return true;
  }
  thread_local std::uintptr_t cachedLimit = 0, cachedBase = 0;
  if (cachedBase != 0) {
    limit = cachedLimit;
    base = cachedBase;
    return true;
  }
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* low = nullptr;
  std::size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  limit = cachedLimit = reinterpret_cast<std::uintptr_t>(low);
  base = cachedBase = limit + size;
  return true;
}

}  // namespace

void SetRaiseStackPointer(std::uintptr_t stackPointer) { tRaiseStackPointer = stackPointer; }

__attribute__((noinline)) void SnapshotStack(std::uintptr_t address, bool isOwnRaise) {
  // The slot holding this routine's return address: the caller's frame starts right above it.
  const auto returnSlot = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) + sizeof(void*);
  std::uintptr_t limit = 0, base = 0;
  const bool bounded = ThreadStackBounds(limit, base);
  std::uintptr_t start = tRaiseStackPointer;
  if (!bounded || start < limit || start >= base) start = returnSlot;
  if (!bounded) base = start + kMaxStackScan;
  const std::size_t size = base > start ? std::min<std::size_t>(base - start, kMaxStackScan) : 0;

  const std::uintptr_t at = isOwnRaise && address != 0 ? address - kNearCallLength : address;
#if !defined(__SANITIZE_ADDRESS__)
  if (TPreparedThread* block = PreparedThread(); block && bounded) {
    // Between a stack pointer of this thread and its base every byte is mapped. (Under the
    // address sanitizer the stack's guard zones must not be read directly: it copies by pages.)
    block->CopyObject = nullptr;
    block->CopyAddress = at;
    block->CopyStart = start;
    block->CopySize = std::min(size, kPreparedStackCopy);
    std::memcpy(block->Copy, reinterpret_cast<const void*>(start), block->CopySize);
    return;
  }
#endif
  WithOwnSnapshot([&](TStackSnapshot& s) {
    s.ThreadId = static_cast<std::uint32_t>(CurrentThreadId());
    s.Address = at;
    s.Start = start;
    s.Object = nullptr;
    {
      const TLeakExempt exempt;  // kept for the thread's life
      s.Bytes.resize(size);
    }
#if !defined(__SANITIZE_ADDRESS__)
    if (bounded) {
      std::memcpy(s.Bytes.data(), reinterpret_cast<const void*>(start), size);
      return;
    }
#endif
    // A page that cannot be read ends the copy there.
    std::size_t copied = 0;
    while (copied < size) {
      const std::size_t chunk = std::min<std::size_t>(4096 - ((start + copied) & 4095), size - copied);
      if (!SafeReadMemory(reinterpret_cast<const void*>(start + copied), s.Bytes.data() + copied, chunk)) break;
      copied += chunk;
    }
    s.Bytes.resize(copied);
  });
}

void SnapshotStackInSignal(std::uintptr_t address, std::uintptr_t stackPointer) {
  tRaiseStackPointer = stackPointer;
  CopyStackSafely(stackPointer, address);
}

void TagStackSnapshot(const void* object) {
  if (TPreparedThread* block = PreparedThread()) block->CopyObject = object;
  // The first touch of the thread's copy registers its destructor with the C library, which
  // keeps that entry for the thread's life: no leak.
  const TLeakExempt exempt;
  WithOwnSnapshot([object](TStackSnapshot& s) { s.Object = object; });
}

TStackSnapshot GetStackSnapshot() {
  if (const TPreparedThread* block = PreparedThread(); block && block->CopySize != 0) {
    TStackSnapshot s;
    s.ThreadId = static_cast<std::uint32_t>(block->ThreadId);
    s.Address = block->CopyAddress;
    s.Start = block->CopyStart;
    s.Object = block->CopyObject;
    s.Bytes.assign(block->Copy, block->Copy + block->CopySize);
    return s;
  }
  return WithOwnSnapshot([](const TStackSnapshot& s) { return s; });
}

void SetCurrentExceptionInfo(const void* object, std::uintptr_t address, bool isOwnRaise) {
  TCurrentExceptionInfo& info = tExceptionInfo;
  info.Object = object;
  info.Address = address;
  info.IsOwnRaise = isOwnRaise;
  if (address != 0 && object != nullptr) {
    info.LastObject = object;
    info.LastAddress = address;
  }
}

void UpdateCurrentExceptionInfo(const void* object, std::uintptr_t address, bool isOwnRaise) {
  SetCurrentExceptionInfo(object, address, isOwnRaise);
}

TCurrentExceptionInfo CurrentExceptionInfo() { return tExceptionInfo; }

}  // namespace veldorin::crash
