// Posting 50 item rows with write-through (post, apply, refresh of the requisition's rows), as
// the data modules do, against the same work issued by hand through the client API (one insert
// and one re-read per row), on the embedded engine. Run by hand; compare the two times.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BenchEnvironment.h"
#include "platform/db/ClientDataSet.h"
#include "tests/support/TestInstallation.h"

using namespace veldorin;

namespace {

// Rows posted per requisition in each iteration.
constexpr int kRows = 50;
// The query ends with "NPEDIDO = " so the requisition number can be appended; both benchmarks
// re-read the rows through it.
const char* kSelect =
    "select ESTACAO, NPEDIDO, CODPROD, DESCRICAO, QDE, VALUNIT, VALTOT, ORDEM from ITENS"
    " where ESTACAO = '01' and NPEDIDO = ";

void Connect(db::TSQLConnection& c) {
  c.Params = {"DriverName=Interbase", "Database=127.0.0.1:C:\\veldorin\\interfac\\veldorin.bd",
              "User_Name=sysdba", "Password=quillwort"};
}

void BM_ClientDataSetWriteThrough(benchmark::State& state) {
  test::TestInstallation install;
  db::TSQLConnection conn;
  Connect(conn);
  int npedido = 1000;
  for (auto _ : state) {
    // Each iteration uses a new requisition number, so its rows never repeat the key fields
    // (ESTACAO, NPEDIDO, CODPROD) of an earlier iteration.
    ++npedido;
    db::TSQLDataSet q("SQLDS_Itens", &conn);
    q.CommandText = kSelect + std::to_string(npedido);
    // The three listed fields are given to the provider as the key of ITENS.
    db::TDataSetProvider p("DSetP_Itens", &q, "ITENS", {"ESTACAO", "NPEDIDO", "CODPROD"});
    db::TClientDataSet itens("ITENS", &p);
    // Runs after each Post: it applies the row, then re-reads all rows of the requisition. Row i
    // therefore re-reads i rows, so one iteration does 1 + 2 + ... + 50 = 1275 row reads.
    itens.AfterPost = [](db::TDataSet& d) {
      auto& c = static_cast<db::TClientDataSet&>(d);
      c.ApplyUpdates(-1);
      c.Refresh();
    };
    itens.Open();
    for (int i = 1; i <= kRows; ++i) {
      itens.Append();
      itens.FieldByName("ESTACAO").SetAsString("01");
      itens.FieldByName("NPEDIDO").SetAsInteger(npedido);
      itens.FieldByName("CODPROD").SetAsString("P" + std::to_string(i));
      itens.FieldByName("DESCRICAO").SetAsString("LUVA DE PROCEDIMENTO");
      itens.FieldByName("QDE").SetAsFloat(2);
      itens.FieldByName("VALUNIT").SetAsString("1.25");
      itens.FieldByName("VALTOT").SetAsString("2.50");
      itens.FieldByName("ORDEM").SetAsInteger(i);
      itens.Post();
    }
  }
  // Per-iteration row count, reported beside the time.
  state.counters["rows"] = kRows;
}

void BM_ClientApiByHand(benchmark::State& state) {
  test::TestInstallation install;
  db::TSQLConnection conn;
  Connect(conn);
  int npedido = 1000;
  for (auto _ : state) {
    ++npedido;
    for (int i = 1; i <= kRows; ++i) {
      conn.ExecuteDirect(
          "insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, QDE, VALUNIT, VALTOT, ORDEM)"
          " values (?, ?, ?, ?, ?, ?, ?, ?)",
          {"01", npedido, "P" + std::to_string(i), "LUVA DE PROCEDIMENTO", 2, "1.25", "2.50", i});
      // Mirrors the Refresh above: after each insert the whole requisition is read and the cursor
      // drained, again 1275 row reads per iteration.
      auto cursor = conn.Query(kSelect + std::to_string(npedido));
      while (cursor->Next()) {
      }
    }
  }
  state.counters["rows"] = kRows;
}

}  // namespace

BENCHMARK(BM_ClientDataSetWriteThrough)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ClientApiByHand)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  // Called before the benchmark library parses its flags or runs anything.
  veldorin::bench::UsaBancosDeTeste();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
