// The hooking engine's costs in a program that loads every library of the project: patching and
// restoring every import slot of __cxa_throw, a throw and catch with and without that hook, and
// an inline hook installed and undone. Run by hand: bench_hooks.
#include <benchmark/benchmark.h>

#include <atomic>
#include <stdexcept>

#include "crash/core/EHook.h"

namespace {

using ThrowFunction = void(void*, void*, void (*)(void*));
ThrowFunction* g_throw = nullptr;
std::atomic<long> g_hits{0};

[[noreturn]] void CountingThrow(void* object, void* type, void (*destroy)(void*)) {
  ++g_hits;
  g_throw(object, type, destroy);
  __builtin_unreachable();
}

__attribute__((noinline)) long Target(long x) {
  long sum = 0;
  for (long i = 0; i < x; ++i) sum += i * x;
  return sum;
}
long (*g_targetTrampoline)(long) = nullptr;
long Replacement(long x) { return g_targetTrampoline(x); }

void BM_HookAndRestoreCxaThrowImports(benchmark::State& state) {
  size_t slots = 0;
  for (auto _ : state) {
    slots = veldorin::crash::HookDllProcedure("", "__cxa_throw", &CountingThrow, &g_throw);
    veldorin::crash::UnhookDllProcedure("__cxa_throw");
  }
  state.counters["slots"] = static_cast<double>(slots);
}
BENCHMARK(BM_HookAndRestoreCxaThrowImports)->Unit(benchmark::kMicrosecond);

void BM_ThrowAndCatch(benchmark::State& state) {
  const bool hooked = state.range(0) != 0;
  if (hooked) veldorin::crash::HookDllProcedure("", "__cxa_throw", &CountingThrow, &g_throw);
  long caught = 0;
  for (auto _ : state) {
    try {
      throw std::runtime_error("bench");
    } catch (const std::exception&) {
      ++caught;
    }
  }
  if (hooked) veldorin::crash::UnhookDllProcedure("__cxa_throw");
  benchmark::DoNotOptimize(caught);
}
BENCHMARK(BM_ThrowAndCatch)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

void BM_InlineHookInstallAndUndo(benchmark::State& state) {
  for (auto _ : state) {
    g_targetTrampoline = veldorin::crash::HookProcedure(Target, Replacement, "Target");
    veldorin::crash::UnhookAll();
  }
}
BENCHMARK(BM_InlineHookInstallAndUndo)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
