// Disassembles the .text of this release binary with TDisAsm (64-bit mode) and with
// `objdump -d -M intel` in one run. Run by hand: bench_disasm [path of another ELF binary].
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "crash/report/EDisAsm.h"
#include "tests/support/ObjdumpOracle.h"

namespace {

std::string g_binary = "/proc/self/exe";

void BM_TDisAsm(benchmark::State& state) {
  const auto text = veldorin::test::ReadElfSection(g_binary, ".text");
  veldorin::crash::TDisAsm dis(veldorin::crash::CodeMode::Bits64);
  std::string out;
  for (auto _ : state) {
    size_t pos = 0, length = 0;
    while (pos < text.bytes.size()) {
      dis.DisassembleCode(text.bytes.data() + pos, text.bytes.size() - pos, text.address + pos,
                          length, out);
      benchmark::DoNotOptimize(out.data());
      pos += length;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.bytes.size()));
}
BENCHMARK(BM_TDisAsm)->Unit(benchmark::kMillisecond);

void BM_Objdump(benchmark::State& state) {
  const auto text = veldorin::test::ReadElfSection(g_binary, ".text");
  const std::string cmd = "objdump -d -M intel -j .text " + g_binary + " > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("objdump failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.bytes.size()));
}
BENCHMARK(BM_Objdump)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) g_binary = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
