// Benchmarks of the crash log, run by hand: a log of 32 reports (the entry limit of the options)
// loaded, a report added to it (the oldest dropped: written beside, flushed, renamed) and exported
// as XML.
#include <benchmark/benchmark.h>

#include <string>

#include "crash/report/ELogFile.h"
#include "crash/report/ELogXML.h"
#include "platform/win/Cp1252.h"
#include "tests/crash/report/log/LogSample.h"
#include "tests/crash/report/log/StoredLog.h"
#include "tests/support/TempDir.h"

namespace {

using veldorin::crash::TLogFile;

const std::vector<std::string> kFullLog(32, veldorin::crash::test::kLogSample);

std::string FullLogText() {
  veldorin::test::TempDir dir;
  const std::string file = (dir / "veldorin.elf").string();
  veldorin::crash::test::AddReports(file, kFullLog, 32);
  return veldorin::win::Cp1252ToUtf8(veldorin::test::ReadBytes(file));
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
  veldorin::crash::test::AddReports(file, kFullLog, 32);
  for (auto _ : state) TLogFile(file, false, veldorin::crash::TLogOpen::Stream).AddEntry(veldorin::crash::test::kLogSample, 32);
}
BENCHMARK(BM_SaveLog32)->Unit(benchmark::kMillisecond);

void BM_LogsToXMLDoc32(benchmark::State& state) {
  const TLogFile log = veldorin::crash::test::StoredLog(kFullLog);
  for (auto _ : state) benchmark::DoNotOptimize(veldorin::crash::LogsToXMLDoc(log).size());
}
BENCHMARK(BM_LogsToXMLDoc32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
