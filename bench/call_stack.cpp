// The stack walk: a full walk of a 100 KB stack copy holding this program's return addresses
// among other values, with lookups; and the per-address lookup of those call sites against one
// addr2line process on the same addresses. Run by hand: bench_call_stack.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "crash/core/EMemory.h"
#include "crash/core/EModules.h"
#include "crash/report/ECallStack.h"
#include "crash/report/EModulesList.h"
#include "tests/support/Command.h"

namespace {

using namespace veldorin::crash;

struct Fixture {
  std::vector<std::uint8_t> Stack;
  std::vector<std::uintptr_t> Sites;  // call sites found in this program's code
  std::uintptr_t Start = 0;
};

// Return addresses of this program: every place just after an E8 call in its executable part.
const Fixture& TheFixture() {
  static const Fixture fixture = [] {
    RefreshModulesList();
    Fixture f;
    const TProcessMemoryReader memory;
    const ModuleHandle program = ProgramModuleHandle();
    std::vector<std::uintptr_t> returns;
    for (const auto& r : memory.Map().Regions()) {
      if (!r.Executable || ModuleOfAddress(reinterpret_cast<const void*>(r.Begin)) != program) continue;
      for (std::uintptr_t a = r.Begin + 8; a < r.End && returns.size() < 20000; ++a) {
        const auto site = FindCallBefore(a, kNativeCodeMode, memory);
        if (site && site->Direct) returns.push_back(a);
      }
    }
    std::mt19937_64 rng(103);
    f.Stack.resize(kMaxStackScan);
    f.Start = 0x7ffd00000000;
    // One word in eight a return address, the rest stack-like noise (small numbers, pointers).
    for (std::size_t i = 0; i < f.Stack.size() / 8; ++i) {
      std::uint64_t v = rng();
      if (i % 8 == 0 && !returns.empty()) v = returns[rng() % returns.size()];
      else if (i % 3 == 0) v = v % 4096;
      else if (i % 3 == 1) v = f.Start + v % kMaxStackScan;
      std::memcpy(f.Stack.data() + i * 8, &v, 8);
    }
    for (std::size_t i = 0; i < 2000 && !returns.empty(); ++i) {
      const auto site = FindCallBefore(returns[rng() % returns.size()], kNativeCodeMode, memory);
      f.Sites.push_back(site->Address);
    }
    return f;
  }();
  return fixture;
}

void BM_WalkA100KbStack(benchmark::State& state) {
  const Fixture& f = TheFixture();
  std::size_t entries = 0;
  for (auto _ : state) {
    TZorvakStackList list;
    TWalkParams walk;
    walk.FirstIndex = 0;
    walk.MaxCount = 100000;
    BuildCallStackFromCopy(list, f.Start, f.Stack, walk);
    entries = list.Count();
    benchmark::DoNotOptimize(entries);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_WalkA100KbStack)->Unit(benchmark::kMillisecond);

void BM_LookupPerAddress(benchmark::State& state) {
  const Fixture& f = TheFixture();
  for (auto _ : state) {
    for (auto a : f.Sites) {
      TZorvakSourceInfo info;
      GetSourceInfo(a, 1, info, false, 0);
      benchmark::DoNotOptimize(info.Line);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.Sites.size()));
}
BENCHMARK(BM_LookupPerAddress)->Unit(benchmark::kMillisecond);

// One addr2line process resolving the same addresses (file addresses of the program).
void BM_Addr2LinePerAddress(benchmark::State& state) {
  const Fixture& f = TheFixture();
  const ModuleHandle program = ProgramModuleHandle();
  std::string input;
  for (auto a : f.Sites) input += "0x" + (std::ostringstream() << std::hex << (a - program)).str() + "\n";
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  for (auto _ : state) {
    const auto r = veldorin::test::RunCommand("addr2line -f -C -e " + veldorin::test::ShellQuote(exe), input);
    benchmark::DoNotOptimize(r.out.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.Sites.size()));
}
BENCHMARK(BM_Addr2LinePerAddress)->Unit(benchmark::kMillisecond)->Iterations(3);

// One readability probe: the whole-table answer of a walk's map against a fresh read of
// /proc/self/maps per probe.
void BM_ProbeWithTheWalksMap(benchmark::State& state) {
  const TProcessMemoryReader memory;
  const Fixture& f = TheFixture();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(memory.IsReadable(f.Sites[i++ % f.Sites.size()] - 8, 8));
  }
}
BENCHMARK(BM_ProbeWithTheWalksMap);

void BM_ProbeReadingMapsEachTime(benchmark::State& state) {
  const Fixture& f = TheFixture();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsReadableMemory(reinterpret_cast<const void*>(f.Sites[i++ % f.Sites.size()] - 8), 8));
  }
}
BENCHMARK(BM_ProbeReadingMapsEachTime);

}  // namespace

BENCHMARK_MAIN();
