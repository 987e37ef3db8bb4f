#include "crash/report/EStackSnapshot.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>

#include "crash/core/EMemory.h"
#include "crash/core/EThreadsList.h"
#include "crash/report/ECallStack.h"

namespace veldorin::crash {

namespace {

thread_local std::uintptr_t tRaiseStackPointer = 0;

struct TSnapshotState {
  std::mutex Lock;
  TStackSnapshot Snapshot;
};
TSnapshotState& SnapshotState() {
  static TSnapshotState state;
  return state;
}

struct TExceptionState {
  std::mutex Lock;
  TCurrentExceptionInfo Info;
};
TExceptionState& ExceptionState() {
  static TExceptionState state;
  return state;
}

// The calling thread's stack: [limit, base).
bool ThreadStackBounds(std::uintptr_t& limit, std::uintptr_t& base) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* low = nullptr;
  std::size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  limit = reinterpret_cast<std::uintptr_t>(low);
  base = limit + size;
  return true;
}

}  // namespace

void SetRaiseStackPointer(std::uintptr_t stackPointer) { tRaiseStackPointer = stackPointer; }
std::uintptr_t RaiseStackPointer() { return tRaiseStackPointer; }

__attribute__((noinline)) void SnapshotStack(std::uintptr_t address, bool isOwnRaise) {
  // The slot holding this routine's return address: the caller's frame starts right above it.
  const auto returnSlot = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) + sizeof(void*);
  std::uintptr_t limit = 0, base = 0;
  const bool bounded = ThreadStackBounds(limit, base);
  std::uintptr_t start = tRaiseStackPointer;
  if (!bounded || start < limit || start >= base) start = returnSlot;
  if (!bounded) base = start + kMaxStackScan;
  const std::size_t size = base > start ? std::min<std::size_t>(base - start, kMaxStackScan) : 0;

  auto& state = SnapshotState();
  std::lock_guard guard(state.Lock);
  TStackSnapshot& s = state.Snapshot;
  s.ThreadId = static_cast<std::uint32_t>(CurrentThreadId());
  s.Address = isOwnRaise && address != 0 ? address - 5 : address;
  s.Start = start;
  s.Bytes.resize(size);
  // A page that cannot be read ends the copy there.
  std::size_t copied = 0;
  while (copied < size) {
    const std::size_t chunk = std::min<std::size_t>(4096 - ((start + copied) & 4095), size - copied);
    if (!SafeReadMemory(reinterpret_cast<const void*>(start + copied), s.Bytes.data() + copied, chunk)) break;
    copied += chunk;
  }
  s.Bytes.resize(copied);
}

TStackSnapshot GetStackSnapshot() {
  auto& state = SnapshotState();
  std::lock_guard guard(state.Lock);
  return state.Snapshot;
}

void SetCurrentExceptionInfo(const void* object, std::uintptr_t address, bool isOwnRaise) {
  auto& state = ExceptionState();
  std::lock_guard guard(state.Lock);
  state.Info.Object = object;
  state.Info.Address = address;
  state.Info.IsOwnRaise = isOwnRaise;
  if (address != 0 && object != nullptr) {
    state.Info.LastObject = object;
    state.Info.LastAddress = address;
  }
}

void UpdateCurrentExceptionInfo(const void* object, std::uintptr_t address, bool isOwnRaise) {
  SetCurrentExceptionInfo(object, address, isOwnRaise);
}

TCurrentExceptionInfo CurrentExceptionInfo() {
  auto& state = ExceptionState();
  std::lock_guard guard(state.Lock);
  return state.Info;
}

}  // namespace veldorin::crash
