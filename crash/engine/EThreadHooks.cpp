#include "crash/engine/EThreadHooks.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "crash/engine/EDispatcher.h"
#include "crash/engine/EFaultHandlers.h"
#include "crash/engine/EThreadRegistry.h"
#include "crash/engine/EThreadState.h"
#include "crash/core/EHook.h"
#include "crash/core/EPreparedThread.h"
#include "crash/core/EThreadPause.h"
#include "crash/core/ELeakExempt.h"

namespace veldorin::crash {
namespace {

using TCreate = int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
TCreate* g_realCreate = nullptr;
pthread_key_t g_exitKey;

struct TThreadStart {
  void* (*Function)(void*);
  void* Argument;
  std::shared_ptr<const std::vector<std::uint8_t>> CallerStack;
  std::uintptr_t CallerStackStart = 0;
};

constexpr std::size_t kCallerStackCopy = 102400;  // as much as a walk scans

// The creating thread's stack from `stackPointer` up to its stack base, so the report can show
// who started the thread. Only when the stack pointer lies in the thread's own stack, whose bytes
// above it are all mapped: code that runs on a stack of its own making (a coroutine's) gets no copy.
void CopyCallerStack(TThreadStart& start, std::uintptr_t stackPointer) {
  const TPreparedThread* prepared = PreparedThread();
  if (!prepared || stackPointer < prepared->StackLow || stackPointer >= prepared->StackHigh) return;
  const std::size_t size = std::min<std::size_t>(prepared->StackHigh - stackPointer, kCallerStackCopy);
  // Kept for the new thread's life, and freed with its record.
  const TLeakExempt exempt;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(size);
  std::memcpy(bytes->data(), reinterpret_cast<const void*>(stackPointer), size);
  start.CallerStack = std::move(bytes);
  start.CallerStackStart = stackPointer;
}

void ThreadEnds(void*) {
  const TPauseExempt exempt;
  ThreadRegistry().RemoveCurrentThread();
  ReleasePreparedThread();
}

// Overwrites the stack below the caller with zeros: the registration leaves return addresses
// there that a raw scan of the stack would later take for frames of the thread's function.
__attribute__((noinline)) void ClearDeadStack() {
  volatile std::uint8_t area[16384];
  for (std::size_t i = 0; i < sizeof area; ++i) area[i] = 0;
}

void* ThreadWrapper(void* argument) {
  std::unique_ptr<TThreadStart> start(static_cast<TThreadStart*>(argument));
  {
    // What the reporter keeps for the thread's life is no leak.
    const TLeakExempt exempt;
    const TPauseExempt noPause;
    RegisterCurrentThread(reinterpret_cast<std::uintptr_t>(start->Function), std::move(start->CallerStack),
                          start->CallerStackStart);
    pthread_setspecific(g_exitKey, reinterpret_cast<void*>(1));
  }
  ClearDeadStack();
  auto* function = start->Function;
  void* functionArgument = start->Argument;
  start.reset();
  return function(functionArgument);
}

int CreateHook(pthread_t* thread, const pthread_attr_t* attributes, void* (*function)(void*),
               void* argument) {
  // Also before the library is active: a thread started during start-up (the freeze detector)
  // needs its record and its alternate stack as much as any. Not paused while it holds the
  // registry.
  const TPauseExempt exempt;
  ThreadRegistry().PurgeDeadThreads();
  auto start = std::make_unique<TThreadStart>(TThreadStart{function, argument, nullptr, 0});
  if (LibraryActive() && !ThreadState().Reporting)
    CopyCallerStack(*start, reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
  const int result = g_realCreate(thread, attributes, ThreadWrapper, start.get());
  if (result == 0) start.release();  // the new thread owns it now
  return result;
}

}  // namespace

bool InstallThreadHooks() {
  static const bool keyMade = pthread_key_create(&g_exitKey, ThreadEnds) == 0;
  if (!keyMade) return false;
  return InstallHookGuarded([] { HookDllProcedure("", "pthread_create", &CreateHook, &g_realCreate); });
}

}  // namespace veldorin::crash
