// Benchmarks of the crash log, run by hand: a log of 32 reports (the entry limit of the options)
// loaded, saved atomically (written beside, flushed, renamed) and exported as XML.
#include <benchmark/benchmark.h>

#include <string>

#include "crash/report/ELogFile.h"
#include "crash/report/ELogXML.h"
#include "tests/crash/report/log/LogSample.h"
#include "tests/support/TempDir.h"

namespace {

using veldorin::crash::TLogFile;

std::string FullLogText() {
  TLogFile log = TLogFile::FromText("");
  for (int i = 0; i < 32; ++i) log.AddEntry(veldorin::crash::test::kLogSample, 32);
  return log.GetText();
}

void BM_LoadLog32(benchmark::State& state) {
  const std::string text = FullLogText();
  for (auto _ : state) benchmark::DoNotOptimize(TLogFile::FromText(text).GetCount());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadLog32);

void BM_SaveLog32(benchmark::State& state) {
  veldorin::test::TempDir dir;
  const std::string file = (dir / "veldorin.elf").string();
  {
    TLogFile log(file, false);
    for (int i = 0; i < 32; ++i) log.AddEntry(veldorin::crash::test::kLogSample, 32);
    log.Save();
  }
  for (auto _ : state) {
    TLogFile log(file, false);
    log.AddEntry(veldorin::crash::test::kLogSample, 32);
    log.Save();
  }
}
BENCHMARK(BM_SaveLog32)->Unit(benchmark::kMillisecond);

void BM_LogsToXMLDoc32(benchmark::State& state) {
  const TLogFile log = TLogFile::FromText(FullLogText());
  for (auto _ : state) benchmark::DoNotOptimize(veldorin::crash::LogsToXMLDoc(log).size());
}
BENCHMARK(BM_LogsToXMLDoc32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
