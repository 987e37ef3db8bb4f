// Resolves the same 10,000 addresses of the program's own executable with GetSourceInfo and with
// one `addr2line -f -C` process, and reports the ZVDATA section's size against the binary's
// DWARF line data. Run by hand: bench_source_lookup [path of the program].
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

#include "crash/report/EElfFile.h"
#include "crash/report/ESourceInfo.h"
#include "tests/support/Command.h"

namespace {

using namespace veldorin::crash;
// Registered as the module's load base and added to each file address, so lookups see the program
// as if loaded there.
constexpr std::uintptr_t kBase = 0x7f0000000000;

std::string Program() {
  // The build folder is the parent of the Firebird root the bench build names.
  const char* dir = std::getenv("VELDORIN_BINARY_DIR");
  const std::string build = dir ? dir : std::filesystem::path(VELDORIN_BENCH_FBROOT).parent_path().string();
  return build + "/app/veldorin";
}

std::vector<std::uint64_t> Addresses(const std::string& file) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> functions;
  // Each nm row is address, size, type and name; only defined code symbols of non-zero size, local
  // t or global T, are kept.
  std::istringstream in(veldorin::test::RunCommand("nm -S --defined-only " + veldorin::test::ShellQuote(file)).out);
  std::string row;
  while (std::getline(in, row)) {
    unsigned long long start = 0, size = 0;
    char type = 0;
    // Rows without a size, such as absolute symbols, fail the count of 3 and are skipped.
    if (std::sscanf(row.c_str(), "%llx %llx %c", &start, &size, &type) == 3 && size > 0 && (type == 't' || type == 'T'))
      functions.emplace_back(start, size);
  }
  std::vector<std::uint64_t> out;
  std::mt19937 rng(7);
  // Fixed seed, so both benchmarks get the same 10,000 addresses; no functions leaves the list
  // empty.
  for (int i = 0; i < 10000 && !functions.empty(); ++i) {
    const auto& [start, size] = functions[rng() % functions.size()];
    // A point inside the function: e.g. start 0x1200 and size 0x40 give an address from 0x1200 to
    // 0x123F.
    out.push_back(start + rng() % size);
  }
  return out;
}

void BM_GetSourceInfo(benchmark::State& state) {
  const std::string file = Program();
  TModuleRegistry registry;
  registry.RegisterModule(kBase, file, true, 1u << 30);
  const auto addresses = Addresses(file);
  for (auto _ : state) {
    for (auto a : addresses) {
      TZorvakSourceInfo info;
      GetSourceInfo(kBase + a, 1, info, false, 0, registry);
      benchmark::DoNotOptimize(info.Line);
    }
  }
  // Read after the timed loop, so the section sizes add nothing to the time.
  const auto zvdata = ReadElfSection(file, "ZVDATA");
  const auto lines = ReadElfSection(file, ".debug_line");
  state.counters["addresses"] = static_cast<double>(addresses.size());
  state.counters["ZVDATA_bytes"] = zvdata ? static_cast<double>(zvdata->size()) : 0;
  state.counters["debug_line_bytes"] = lines ? static_cast<double>(lines->size()) : 0;
}
BENCHMARK(BM_GetSourceInfo)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Addr2Line(benchmark::State& state) {
  const std::string file = Program();
  std::string input;
  // addr2line gets the plain file addresses, without kBase, one hexadecimal address per line.
  for (auto a : Addresses(file)) input += (std::ostringstream() << "0x" << std::hex << a << "\n").str();
  for (auto _ : state) {
    // One process per iteration resolves all the addresses read from its standard input, so its
    // start-up cost is in the time.
    const auto result = veldorin::test::RunCommand("addr2line -f -C -e " + veldorin::test::ShellQuote(file), input);
    benchmark::DoNotOptimize(result.out.size());
  }
}
BENCHMARK(BM_Addr2Line)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
