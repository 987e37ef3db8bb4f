// Resident memory while fetching a million rows through the client library (the growth over the
// fetch, after a first fetch warmed the engine), and while running a hundred thousand statements.
// Run by hand; the growth must stay under 5 MB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "bench/BenchEnvironment.h"
#include "platform/db/SQLConnection.h"
#include "tests/support/TestInstallation.h"

using namespace veldorin;

namespace {

constexpr int kRows = 1000000;

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  // The second field of statm is the count of resident pages, converted to bytes with the page
  // size.
  return resident * sysconf(_SC_PAGESIZE);
}

int64_t FetchAll(db::TSQLConnection& conn, int rows) {
  auto cursor = conn.Query(
      "execute block returns (N integer, T varchar(20), V numeric(15,2)) as begin N = 0; "
      "while (N < " + std::to_string(rows) + ") do begin N = N + 1; T = 'linha ' || N; V = N / 3.0; suspend; end end");
  int64_t sum = 0;
  while (cursor->Next()) sum += (*cursor)[0].AsInteger();
  return sum;
}

void BM_FetchMillionRows(benchmark::State& state) {
  test::TestInstallation install;
  db::TSQLConnection conn;
  conn.Params = {"DriverName=Interbase", "Database=127.0.0.1:C:\\veldorin\\interfac\\veldorin.bd",
                 "User_Name=sysdba", "Password=quillwort"};
  // A warm-up fetch of 10,000 rows lets one-time allocations happen before the baseline is read.
  FetchAll(conn, 10000);
  const long before = ResidentBytes();
  // There is one iteration, so the growth below covers exactly one full fetch.
  for (auto _ : state) benchmark::DoNotOptimize(FetchAll(conn, kRows));
  state.counters["rows"] = kRows;
  state.counters["rss_growth_MB"] = static_cast<double>(ResidentBytes() - before) / (1 << 20);
}

// Statements: each prepares, runs and frees one statement inside one transaction.
void BM_HundredThousandStatements(benchmark::State& state) {
  test::TestInstallation install;
  db::TSQLConnection conn;
  conn.Params = {"DriverName=Interbase", "Database=127.0.0.1:C:\\veldorin\\interfac\\veldorin.bd",
                 "User_Name=sysdba", "Password=quillwort"};
  constexpr int kStatements = 100000;
  conn.StartTransaction();
  // "where 1 = 0" matches no row, so each statement changes nothing; these 1000 warm up before the
  // baseline is taken.
  for (int i = 0; i < 1000; ++i) conn.ExecuteDirect("update rdb$database set rdb$description = null where 1 = ?", {0});
  const long before = ResidentBytes();
  for (auto _ : state)
    for (int i = 0; i < kStatements; ++i)
      conn.ExecuteDirect("update rdb$database set rdb$description = null where 1 = ?", {0});
  // The rollback comes after the loop, so the one transaction spans every timed statement; memory
  // is read after it.
  conn.Rollback();
  state.counters["statements"] = kStatements;
  state.counters["rss_growth_MB"] = static_cast<double>(ResidentBytes() - before) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_FetchMillionRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HundredThousandStatements)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  veldorin::bench::UsaBancosDeTeste();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
