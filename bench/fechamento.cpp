// Closing a 50-item requisition against a main database that holds 1,000,000 movements and
// 200,000 lots (the transfer and stock issue in one transaction), on the embedded engine.
// Run by hand; prints the time of one close. Sizes: VELDORIN_BENCH_MOVEST, VELDORIN_BENCH_LOTES.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/BenchEnvironment.h"
#include "data/Fechamento.h"
#include "data/TDM.h"
#include "data/TDM2.h"
#include "data/TDM4.h"
#include "data/TDM5.h"
#include "data/TelaPrincipal.h"
#include "tests/support/TestInstallation.h"

using namespace veldorin;

namespace {

int Tamanho(const char* nome, int padrao) {
  const char* v = std::getenv(nome);
  // An unset variable keeps the default; atoi gives 0 for text that is not a number, so a bad
  // value builds empty tables.
  return v ? std::atoi(v) : padrao;
}

void BM_Fechamento50Itens(benchmark::State& state) {
  test::TestInstallation install;
  data::TelaPrincipal tela;
  data::TelaAtual escopo(tela);
  data::TDM5 dm5;
  data::TDM4 dm4;
  data::TDM dm;
  data::TDM2 dm2;
  // All four modules are constructed first, then Create is called on each in this order.
  for (vcl::TDataModule* m : std::initializer_list<vcl::TDataModule*>{&dm5, &dm4, &dm, &dm2}) m->Create();
  auto& central = dm.SQLConnection1;
  const int lotes = Tamanho("VELDORIN_BENCH_LOTES", 200000), movimentos = Tamanho("VELDORIN_BENCH_MOVEST", 1000000);
  // Lot i is named 'B' || i and its product code is i mod 50000, padded with '9' to 13 characters.
  // Lot 7 and lot 50007 therefore both go to 9999999999997, which gives four lots per code at the
  // default 200,000.
  central.ExecuteDirect("execute block as declare i integer = 0; begin while (i < " + std::to_string(lotes) +
                        ") do begin insert into ESTLOTE (LOTE, FORNECEDOR, CODIGO, LABORATORIO, SALDOPREVISTO, "
                        "SALDOCORRENTE, SITUACAO) values ('B' || :i, 'F', lpad(mod(:i, 50000), 13, '9'), "
                        "'Almoxarifado', 1000, 1000, 'Estoque'); i = i + 1; end end");
  // Filler movements on station '09', apart from the station '01' requisitions closed below.
  central.ExecuteDirect("execute block as declare i integer = 0; begin while (i < " + std::to_string(movimentos) +
                        ") do begin insert into MOVEST (CODMOVEST, ESTACAO, NPEDIDO, CODPROD, LOTE, FORNECEDOR, "
                        "QUANTIDADE) values (:i + 1000, '09', :i, '9', 'B', 'F', 1); i = i + 1; end end");
  int numero = 0;
  for (auto _ : state) {
    // Setting up the requisition is kept out of the measurement; only the close is timed.
    state.PauseTiming();
    ++numero;
    auto& interface = dm2.SQLConnection1;
    interface.ExecuteDirect("insert into PEDIDOS (ESTACAO, NPEDIDO, TIPOPEDIDO, VENDEDOR, IMPORTADO) values "
                            "('01', ?, 'Requis', 'MARIA', 'S')", {numero});
    for (int i = 0; i < 50; ++i) {
      std::string codigo = std::to_string(i);
      // Uses the same padding as the lots: item 7 gets code 9999999999997 and lot B7, a lot
      // inserted above. Items 0 to 49 therefore need at least 50 lots.
      codigo.insert(0, 13 - codigo.size(), '9');
      interface.ExecuteDirect("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, NUMLOTEMEDICAM, FABRICANTE, "
                              "LABORATORIO, QDE, ORDEM) values ('01', ?, ?, 'ITEM', ?, 'F', 'Almoxarifado', 1, ?)",
                              {numero, codigo, "B" + std::to_string(i), i + 1});
    }
    // Points PEDIDOS at the new requisition and reopens it, so the close works on that row.
    dm2.SQLDataSet("SQLDS_Pedidos").CommandText =
        "Select " + tela.CamposPedidos + " from PEDIDOS where ESTACAO = '01' and NPEDIDO = " + std::to_string(numero);
    dm2.PEDIDOS.Close();
    dm2.PEDIDOS.Open();
    state.ResumeTiming();
    // The callback receives messages during the close and drops them.
    auto r = data::TransfereEBaixaRequisicao(dm, dm2, [](const std::string&) {});
    if (!r.gravado) state.SkipWithError("the close did not commit");
  }
}

}  // namespace

BENCHMARK(BM_Fechamento50Itens)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  veldorin::bench::UsaBancosDeTeste();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
