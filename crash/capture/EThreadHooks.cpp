/*
 * Hooks pthread_create so that, while the library is active, each new thread first runs a wrapper
 * that registers it, sets an exit key and gives it an alternate stack. InstallThreadHooks creates
 * that key, whose destructor removes the ending thread from the registry, then patches
 * pthread_create.
 */
#include "crash/capture/EThreadHooks.h"

#include <pthread.h>

#include <memory>

#include "crash/capture/EDispatcher.h"
#include "crash/capture/EFaultHandlers.h"
#include "crash/capture/EThreadRegistry.h"
#include "crash/core/EHook.h"
#include "crash/core/ELeakExempt.h"

namespace veldorin::crash {
namespace {

using TCreate = int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
TCreate* g_realCreate = nullptr;
pthread_key_t g_exitKey;

struct TThreadStart {
  void* (*Function)(void*);
  void* Argument;
};

void ThreadEnds(void*) { ThreadRegistry().RemoveCurrentThread(); }

void* ThreadWrapper(void* argument) {
  std::unique_ptr<TThreadStart> start(static_cast<TThreadStart*>(argument));
  {
    // What the reporter keeps for the thread's life is no leak.
    const TLeakExempt exempt;
    RegisterCurrentThread(reinterpret_cast<std::uintptr_t>(start->Function));
    // The value must be non-null, because a key's destructor, here ThreadEnds, runs at thread exit
    // only for non-null values.
    pthread_setspecific(g_exitKey, reinterpret_cast<void*>(1));
    EnsureAlternateStack();
  }
  auto* function = start->Function;
  void* functionArgument = start->Argument;
  // The start block is freed before the routine runs, so none of it lives as long as the thread.
  start.reset();
  return function(functionArgument);
}

int CreateHook(pthread_t* thread, const pthread_attr_t* attributes, void* (*function)(void*),
               void* argument) {
  if (!LibraryActive()) return g_realCreate(thread, attributes, function, argument);
  ThreadRegistry().PurgeDeadThreads();
  auto start = std::make_unique<TThreadStart>(TThreadStart{function, argument});
  const int result = g_realCreate(thread, attributes, ThreadWrapper, start.get());
  if (result == 0) start.release();  // the new thread owns it now
  return result;
}

}  // namespace

bool InstallThreadHooks() {
  // Made once per process, so a failed key creation makes every later call fail too.
  static const bool keyMade = pthread_key_create(&g_exitKey, ThreadEnds) == 0;
  if (!keyMade) return false;
  return InstallHookGuarded([] { HookDllProcedure("", "pthread_create", &CreateHook, &g_realCreate); });
}

}  // namespace veldorin::crash
