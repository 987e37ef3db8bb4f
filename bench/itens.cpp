// Items on a large catalogue: 50 items added to a requisition through the real form and data
// module rules (start of the item, description search, choice of the lot, quantity with its lot
// check and pricing), and one description search alone, on 50,000 products and 200,000 lots in
// the embedded engine. Run by hand.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BenchEnvironment.h"
#include "data/TDM.h"
#include "data/TDM2.h"
#include "data/TDM3.h"
#include "data/TDM4.h"
#include "data/TDM5.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/DBGrids.h"
#include "platform/vcl/Dialogs.h"
#include "screens/TForm1.h"
#include "tests/support/TestInstallation.h"

using namespace veldorin;

namespace {

constexpr int kProdutos = 50000, kLotesPorProduto = 4, kItens = 50;

// Products "BENCH nnnnnn" of group SUP, four lots each (two valid with stock, one expired, one empty).
void Catalogo(db::TSQLConnection& c) {
  c.ExecuteDirect(
      "execute block as declare i integer = 0; declare cod varchar(13); declare nome varchar(60); begin "
      "while (i < " + std::to_string(kProdutos) + ") do begin "
      "cod = 'B' || lpad(i, 12, '0'); nome = 'BENCH ' || lpad(i, 6, '0') || ' MATERIAL'; "
      "insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, FAMILIA, UNID, CONTROLADA, CUSTOUNITR, DIVISORUNID, PRECOR, "
      "DENSIDADE, DCB, DESCONTO) values (:cod, :nome, iif(mod(:i, 10) = 0, 'MED', 'SUP'), 'MATERIAL', 'UN', 'Nao', "
      "1.50, 1, 2.75, 0, '79' || lpad(:i, 11, '0'), 10); "
      "insert into ESTLOTE (DESCRICAO, LOTE, FORNECEDOR, CODIGO, SALDOPREVISTO, SALDOCORRENTE, UNIDADE, VALIDADE, "
      "SITUACAO, LABORATORIO) values (:nome, 'L1', 'F', :cod, 100, 100, 'UN', '2030-01-31', 'Estoque', "
      "'Almoxarifado'); "
      "insert into ESTLOTE (DESCRICAO, LOTE, FORNECEDOR, CODIGO, SALDOPREVISTO, SALDOCORRENTE, UNIDADE, VALIDADE, "
      "SITUACAO, LABORATORIO) values (:nome, 'L2', 'F', :cod, 100, 100, 'UN', '2031-01-31', 'Estoque', "
      "'Almoxarifado'); "
      "insert into ESTLOTE (DESCRICAO, LOTE, FORNECEDOR, CODIGO, SALDOPREVISTO, SALDOCORRENTE, UNIDADE, VALIDADE, "
      "SITUACAO, LABORATORIO) values (:nome, 'L3', 'F', :cod, 100, 100, 'UN', '2020-01-31', 'Estoque', "
      "'Almoxarifado'); "
      "insert into ESTLOTE (DESCRICAO, LOTE, FORNECEDOR, CODIGO, SALDOPREVISTO, SALDOCORRENTE, UNIDADE, VALIDADE, "
      "SITUACAO, LABORATORIO) values (:nome, 'L4', 'F', :cod, 0, 0, 'UN', '2032-01-31', 'Estoque', "
      "'Almoxarifado'); "
      "i = i + 1; end end");
  (void)kLotesPorProduto;
}

// A message would stop the run: it is printed and counted instead.
struct Mensagens final : vcl::Dialogs {
  int vistas = 0;
  void ShowMessage(const std::string& text) override {
    ++vistas;
    std::fprintf(stderr, "message: %s\n", text.c_str());
  }
  vcl::ModalResult AskYesNo(const std::string& text) override {
    ShowMessage(text);
    return vcl::ModalResult::No;
  }
  bool ChooseColor(int32_t&) override { return false; }
};

struct Ambiente {
  Mensagens mensagens;
  vcl::ScopedDialogs dialogos{mensagens};
  test::TestInstallation install;
  std::unique_ptr<vcl::TApplication> app;
  screens::TForm1* form = nullptr;
  int argc = 1;
  char arg0[8] = "bench";
  char* argv[2] = {arg0, nullptr};

  Ambiente() {
    app = std::make_unique<vcl::TApplication>(argc, argv);
    app->CreateDataModule(data::DM5);
    app->CreateDataModule(data::DM4);
    app->CreateDataModule(data::DM);
    app->CreateDataModule(data::DM2);
    app->CreateDataModule(data::DM3);
    app->CreateForm(form);
    Catalogo(data::DM->SQLConnection1);
    form->EstacaoAtual = "01";
    form->UsuarioAtual = "MARIA";
    form->HabilitaCampos();
    form->HabilitaBotoes();
  }
};

Ambiente& Env() {
  static Ambiente ambiente;
  return ambiente;
}

void Pesquisa(screens::TForm1& form, const std::string& texto) {
  form.UltimaPesquisaItem = texto;
  form.BuscaProdutoPorDescricao();
}

void BM_DescriptionSearch(benchmark::State& state) {
  auto& env = Env();
  int rows = 0;
  // The first search of a run also reads the lots' descriptions into memory: timed apart.
  const auto inicio = std::chrono::steady_clock::now();
  Pesquisa(*env.form, "bench 0123");
  env.form->Button("BotcancOpComp").Click();
  state.counters["first_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
  for (auto _ : state) {
    Pesquisa(*env.form, "bench 0123");  // ten products, two offered lots each
    rows = data::DM->Estoq.RecordCount();
    env.form->Button("BotcancOpComp").Click();
  }
  state.counters["rows"] = rows;
}

void BM_FiftyItems(benchmark::State& state) {
  auto& env = Env();
  auto& form = *env.form;
  auto& pedidos = data::DM2->PEDIDOS;
  auto& itens = data::DM2->ITENS;
  int npedido = 100;
  for (auto _ : state) {
    ++npedido;
    data::DM2->SQLConnection1.ExecuteDirect(
        "insert into PEDIDOS (ESTACAO, NPEDIDO, TIPOPEDIDO, VENDEDOR, IMPORTADO) values ('01', " +
        std::to_string(npedido) + ", 'Requis', 'MARIA', 'S')");
    form.CarregaPedidosAbertos();
    pedidos.Locate("NPEDIDO", {db::Value(npedido)});
    for (int i = 0; i < kItens; ++i) {
      itens.Append();  // the item rules open the entry
      char nome[32];
      std::snprintf(nome, sizeof nome, "bench %06d ", 1 + i * 10);
      Pesquisa(form, nome);
      form.Button("BotEnterOpComp").Click();
      form.ApagaItensEmBranco();
      auto& grade = form.DBGrid("DBGridItens");
      grade.SetSelectedIndex(1);
      itens.Edit();
      itens.FieldByName("QDE").SetAsInteger(2);
      grade.SetSelectedIndex(2);  // leaving the quantity: lot check and pricing
    }
    if (itens.RecordCount() != kItens) state.SkipWithError("items missing");
  }
  state.counters["items"] = kItens;
  state.counters["messages"] = env.mensagens.vistas;
}

}  // namespace

BENCHMARK(BM_DescriptionSearch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FiftyItems)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  veldorin::bench::UsaBancosDeTeste();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
