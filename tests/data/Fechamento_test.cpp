// Closing a requisition: the transfer into the main database and the stock issue, read back
// from both databases.
#include "data/Fechamento.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include "data/TDM3.h"
#include "data/TDM4.h"
#include "data/TDM5.h"
#include "data/TelaPrincipal.h"
#include "data/TravaPedido.h"
#include "platform/db/DecimalMath.h"
#include "startup/LeConfiguracoes.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestInstallation.h"

extern char** environ;

namespace veldorin::data {
namespace {

// The rows `sql` gives, as "value,value;" text.
std::string Um(db::TSQLConnection& c, const std::string& sql) {
  auto cur = c.Query(sql);
  std::string out;
  while (cur->Next()) {
    for (size_t k = 0; k < cur->Fields().size(); ++k) out += (k ? "," : "") + (*cur)[k].AsString();
    out += ";";
  }
  return out;
}

using data::TDM;
using data::TDM2;

struct Modulos {
  data::TDM5 dm5;
  data::TDM4 dm4;
  TDM dm;
  TDM2 dm2;
  Modulos() {
    dm5.Create();
    dm4.Create();
    dm.Create();
    dm2.Create();
  }
  // Opens one requisition of the work area with its items.
  void Abre(int numero) {
    dm2.SQLDataSet("SQLDS_Pedidos").CommandText =
        "Select " + std::string(data::kCamposPedidos) + " from PEDIDOS where ESTACAO = '01' and NPEDIDO = " +
        std::to_string(numero);
    dm2.PEDIDOS.Close();
    dm2.PEDIDOS.Open();
  }
  ResultadoFechamento Fecha() { return TransfereEBaixaRequisicao(dm, dm2, [](const std::string&) {}); }
  // The close as the desk runs it, the work-area copy removed after the transfer.
  ResultadoFechamento Fecha2() { return FechaRequisicao(dm, dm2, [](const std::string&) {}); }
};

struct Linha {
  const char* codprod;
  const char* descricao;
  const char* lote;
  const char* fabricante;
  const char* laboratorio;
  const char* qde;
};

class FechamentoTest : public ::testing::Test {
 protected:
  explicit FechamentoTest(test::Settings s = {{"DAV/ECF ATIVO", "Nao"}}) : install(std::move(s)) {}

  void Requisicao(db::TSQLConnection& c, int numero, const std::string& tipo, const std::vector<Linha>& itens) {
    c.ExecuteDirect("insert into PEDIDOS (ESTACAO, NPEDIDO, NOME, TIPOPEDIDO, VENDEDOR, IMPORTADO, VETF, ENTREGUEPOR,"
                    " SITENTREGA) values ('01', ?, 'POSTO D''ÁVILA', ?, 'MARIA', 'S', '01', '2', 'P0')",
                    {numero, tipo});
    int ordem = 0;
    for (const auto& i : itens)
      c.ExecuteDirect("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, NUMLOTEMEDICAM, FABRICANTE, LABORATORIO,"
                      " QDE, ORDEM, UNIDADE) values ('01', ?, ?, ?, ?, ?, ?, ?, ?, 'UN')",
                      {numero, i.codprod, i.descricao, i.lote, i.fabricante, i.laboratorio, i.qde, ++ordem});
  }
  std::string Saldos(db::TSQLConnection& c) {
    return Um(c, "select LOTE, SALDOPREVISTO, SALDOCORRENTE from ESTLOTE where LOTE in ('L2401', 'S100', 'A56') "
                 "order by LOTE, LABORATORIO");
  }

  test::TestInstallation install;
  data::TelaPrincipal tela;
  data::TelaAtual escopo{tela};
  Modulos m;
  const std::vector<Linha> tres = {
      {"0000000000101", "LUVA DE PROCEDIMENTO M CX 100", "L2401", "DESCARPACK", "Almoxarifado", "2"},
      {"0000000000102", "SERINGA DESCARTÁVEL 5 ML", "S100", "BD", "Almoxarifado", "10.5"},
      {"0000000000103", "ÁLCOOL 70% 1 L", "A56", "ASFER", "Farmácia", "1"}};
};

TEST_F(FechamentoTest, CopiesTheRequisitionAndIssuesEveryItemOnce) {
  Requisicao(m.dm2.SQLConnection1, 7, "Requis", tres);
  m.Abre(7);
  auto r = m.Fecha();
  EXPECT_TRUE(r.gravado);
  EXPECT_TRUE(r.mensagens.empty());
  auto& c = m.dm.SQLConnection1;
  EXPECT_EQ(Um(c, "select NOME, TIPOPEDIDO, VENDEDOR, ENTREGUEPOR from PEDIDOS where ESTACAO = '01' and NPEDIDO = 7"),
            "POSTO D'ÁVILA,Requis,,3;");
  EXPECT_EQ(Um(c, "select CODPROD, QDE from ITENS where NPEDIDO = 7 order by ORDEM"),
            "0000000000101,2.00;0000000000102,10.50;0000000000103,1.00;");
  EXPECT_EQ(Um(c, "select CODMOVEST, LOTE, FORNECEDOR, QUANTIDADE, USADOESTPREV, USADOESTCOR from MOVEST "
                  "where NPEDIDO = 7 order by CODMOVEST"),
            "1,L2401,DESCARPACK,2.00000000,1,1;2,S100,BD,10.50000000,1,1;3,A56,ASFER,1.00000000,1,1;");
  EXPECT_EQ(Saldos(c), "A56,11.00000000,11.00000000;L2401,48.00000000,48.00000000;S100,489.50000000,489.50000000;");
  // Closing again (the work-area copy is still there) replaces the copy and issues nothing twice.
  r = m.Fecha();
  EXPECT_TRUE(r.gravado);
  EXPECT_EQ(Um(c, "select count(*) from MOVEST where NPEDIDO = 7"), "3;");
  EXPECT_EQ(Um(c, "select count(*) from PEDIDOS where NPEDIDO = 7"), "1;");
  EXPECT_EQ(Um(c, "select SALDOCORRENTE from ESTLOTE where LOTE = 'L2401' and LABORATORIO = 'Almoxarifado'"),
            "48.00000000;");
}

// The transfer counter rises with the commit alone: seen from other stations while the transfer
// runs (where a program killed at that point leaves things), neither database counts it yet.
TEST_F(FechamentoTest, TheTransferCounterCountsOnlyACommittedTransfer) {
  Requisicao(m.dm2.SQLConnection1, 7, "Requis", tres);
  m.Abre(7);
  Modulos outra;
  std::vector<std::string> vistos;
  auto r = TransfereEBaixaRequisicao(m.dm, m.dm2, [&](const std::string& etapa) {
    if (etapa != "Atualização do Banco de Dados concluída.") return;
    vistos.push_back(Um(outra.dm2.SQLConnection1, "select ENTREGUEPOR from PEDIDOS where NPEDIDO = 7") + "|" +
                     Um(outra.dm.SQLConnection1, "select count(*) from PEDIDOS where NPEDIDO = 7"));
  });
  EXPECT_TRUE(r.gravado);
  EXPECT_EQ(vistos, std::vector<std::string>{"2;|0;"});
  EXPECT_EQ(Um(m.dm2.SQLConnection1, "select ENTREGUEPOR from PEDIDOS where NPEDIDO = 7"), "2;");
  EXPECT_EQ(Um(m.dm.SQLConnection1, "select ENTREGUEPOR from PEDIDOS where NPEDIDO = 7"), "3;");
}

TEST_F(FechamentoTest, TheMainCopyCarriesTheDeliverySituationItsSaveRuleSets) {
  const std::pair<const char*, const char*> casos[] = {
      {"Requis", "P1"}, {"Cancel", "P1"}, {"Pedido", "P1"}, {"Orçam", "P0"}};
  int numero = 20;
  for (const auto& [tipo, situacao] : casos) {
    Requisicao(m.dm2.SQLConnection1, ++numero, tipo, {});
    m.Abre(numero);
    ASSERT_TRUE(m.Fecha().gravado) << tipo;
    EXPECT_EQ(Um(m.dm.SQLConnection1, "select SITENTREGA from PEDIDOS where NPEDIDO = " + std::to_string(numero)),
              std::string(situacao) + ";")
        << tipo;
  }
}

TEST_F(FechamentoTest, AnyExceptionRollsTheTransferBackAndLeavesNoTransactionOpen) {
  Requisicao(m.dm2.SQLConnection1, 7, "Requis", tres);
  m.Abre(7);
  auto& c = m.dm.SQLConnection1;
  const std::string antes = Saldos(c);
  EXPECT_THROW(TransfereEBaixaRequisicao(m.dm, m.dm2,
                                         [](const std::string& etapa) {
                                           if (etapa == "Fechando as tabelas do Banco de Dados.")
                                             throw std::runtime_error("painel indisponível");
                                         }),
               std::runtime_error);
  EXPECT_FALSE(c.InTransaction());
  c.ExecuteDirect("insert into MOVEST (CODMOVEST, ESTACAO, NPEDIDO) values (999, '09', 1)");  // commits alone
  db::TSQLConnection outra;
  outra.Params = c.Params;
  EXPECT_EQ(Um(outra, "select count(*) from PEDIDOS where NPEDIDO = 7"), "0;");
  EXPECT_EQ(Um(outra, "select count(*) from MOVEST"), "1;");
  EXPECT_EQ(Saldos(outra), antes);
}

class FechamentoComEcf : public FechamentoTest {
 protected:
  FechamentoComEcf() : FechamentoTest({{"DAV/ECF ATIVO", "Sim"}}) {}
};

TEST_F(FechamentoComEcf, OnlyTheExpectedBalanceFallsWithTheFiscalPrinterActive) {
  Requisicao(m.dm2.SQLConnection1, 7, "Pedido", {tres[0]});
  m.Abre(7);
  EXPECT_TRUE(m.Fecha().gravado);
  auto& c = m.dm.SQLConnection1;
  EXPECT_EQ(Um(c, "select USADOESTPREV, USADOESTCOR from MOVEST where NPEDIDO = 7"), "1,0;");
  EXPECT_EQ(Um(c, "select SALDOPREVISTO, SALDOCORRENTE from ESTLOTE where LOTE = 'L2401' and LABORATORIO = "
                  "'Almoxarifado'"),
            "48.00000000,50.00000000;");
}

TEST_F(FechamentoTest, AnUnknownLotIsRecordedNotUsedAndReportedAfterTheCommit) {
  Requisicao(m.dm2.SQLConnection1, 7, "Repos",
             {{"0000000000105", "AVENTAL DESCARTÁVEL DE MANGA LONGA COM PUNHO E AMARRAÇÃO NAS COSTAS", "", "",
               "Almoxarifado", "1"}});
  m.Abre(7);
  auto r = m.Fecha();
  ASSERT_TRUE(r.gravado);
  ASSERT_EQ(r.mensagens.size(), 1u);
  EXPECT_EQ(r.mensagens[0],
            "Não foi possível baixar o estoque para:\r\nDescrição.: AVENTAL DESCARTÁVEL DE MANGA LONGA COM PUNHO E AMARRAÇÃO NAS COSTAS"
            "\r\nCódigo....: 0000000000105\r\nLote......: -\r\nFornecedor: -\r\n"
            "Local.....: Almoxarifado\r\nESTE PRODUTO NÃO ESTÁ REGISTRADO OU SEU REGISTRO ESTÁ INCOMPLETO NA TABELA "
            "DE POSIÇÃO DO ESTOQUE");
  auto& c = m.dm.SQLConnection1;
  EXPECT_EQ(Um(c, "select LOTE, FORNECEDOR, char_length(DESCRICAO), USADOESTPREV, USADOESTCOR from MOVEST"),
            "-,-,60,0,0;");
  // Its description was stored cut to the column: a second close still finds the movement.
  EXPECT_TRUE(m.Fecha().gravado);
  EXPECT_EQ(Um(c, "select count(*) from MOVEST"), "1;");
}

TEST_F(FechamentoTest, ACancelledRequisitionMovesNoStock) {
  Requisicao(m.dm2.SQLConnection1, 7, "Cancel", tres);
  m.Abre(7);
  EXPECT_TRUE(m.Fecha().gravado);
  EXPECT_EQ(Um(m.dm.SQLConnection1, "select count(*) from MOVEST"), "0;");
  EXPECT_EQ(Um(m.dm.SQLConnection1, "select count(*) from ITENS where NPEDIDO = 7"), "3;");
}

TEST_F(FechamentoTest, AFailureLeavesTheMainDatabaseAsItWasAndASecondCloseIssuesEachItemOnce) {
  auto& c = m.dm.SQLConnection1;
  const std::string antes = Saldos(c);
  Requisicao(m.dm2.SQLConnection1, 7, "Requis", tres);
  c.ExecuteDirect("create exception FALHA_TESTE 'disco cheio'");
  c.ExecuteDirect(
      "create trigger MOVEST_FALHA for MOVEST before insert as begin "
      "if ((select count(*) from MOVEST) >= 1) then exception FALHA_TESTE; end");
  m.Abre(7);
  auto r = m.Fecha();
  EXPECT_FALSE(r.gravado);
  ASSERT_EQ(r.mensagens.size(), 1u);
  EXPECT_NE(r.mensagens[0].find("disco cheio"), std::string::npos) << r.mensagens[0];
  EXPECT_EQ(Um(c, "select count(*) from PEDIDOS where NPEDIDO = 7"), "0;");
  EXPECT_EQ(Um(c, "select count(*) from ITENS"), "0;");
  EXPECT_EQ(Um(c, "select count(*) from MOVEST"), "0;");
  EXPECT_EQ(Saldos(c), antes);
  EXPECT_EQ(Um(m.dm2.SQLConnection1, "select count(*) from ITENS where NPEDIDO = 7"), "3;");  // work area intact

  c.ExecuteDirect("drop trigger MOVEST_FALHA");
  r = m.Fecha();
  EXPECT_TRUE(r.gravado);
  EXPECT_EQ(Um(c, "select count(*) from MOVEST where NPEDIDO = 7"), "3;");
  EXPECT_EQ(Um(c, "select SALDOCORRENTE from ESTLOTE where LOTE = 'S100'"), "489.50000000;");
}

// Eight stations close at once, each from its own connections, all taking from the same lots.
TEST_F(FechamentoTest, ConcurrentClosesAddUpOnSharedLots) {
  constexpr int kFechamentos = 8;
  auto& c = m.dm.SQLConnection1;
  for (int n = 1; n <= kFechamentos; ++n) Requisicao(m.dm2.SQLConnection1, 100 + n, "Requis", tres);
  std::vector<std::unique_ptr<Modulos>> estacoes;
  for (int n = 1; n <= kFechamentos; ++n) {
    estacoes.push_back(std::make_unique<Modulos>());
    estacoes.back()->Abre(100 + n);
    estacoes.back()->dm.SQLConnection1.Open();
  }
  std::vector<ResultadoFechamento> resultados(kFechamentos);
  std::vector<std::thread> threads;
  for (int k = 0; k < kFechamentos; ++k)
    threads.emplace_back([&, k] { resultados[k] = estacoes[k]->Fecha(); });
  for (auto& t : threads) t.join();
  for (const auto& r : resultados) {
    EXPECT_TRUE(r.gravado);
    for (const auto& msg : r.mensagens) ADD_FAILURE() << msg;
  }
  EXPECT_EQ(Um(c, "select count(*), count(distinct CODMOVEST) from MOVEST"), "24,24;");
  EXPECT_EQ(Saldos(c), "A56,4.00000000,4.00000000;L2401,34.00000000,34.00000000;S100,416.00000000,416.00000000;");
}

// The requisition's ledger per item and what its closed copy in the main database asks for:
// "product,lot,quantity;" rows, items whose movements add up to nothing left out.
std::string Livro(db::TSQLConnection& c, int numero) {
  return Um(c, "select CODPROD, LOTE, sum(QUANTIDADE) from MOVEST where NPEDIDO = " + std::to_string(numero) +
                 " group by CODPROD, LOTE having sum(QUANTIDADE) <> 0 order by 1, 2");
}
std::string CopiaFechada(db::TSQLConnection& c, int numero) {
  return Um(c, "select CODPROD, NUMLOTEMEDICAM, cast(QDE as numeric(18,8)) from ITENS where NPEDIDO = " +
                 std::to_string(numero) + " order by 1, 2");
}

// The balances of every lot, by lot and location.
std::map<std::string, std::pair<db::Decimal, db::Decimal>> Balancos(db::TSQLConnection& c) {
  std::map<std::string, std::pair<db::Decimal, db::Decimal>> out;
  auto cur = c.Query("select CODIGO, LOTE, FORNECEDOR, LABORATORIO, SALDOPREVISTO, SALDOCORRENTE from ESTLOTE");
  while (cur->Next())
    out[(*cur)[0].AsString() + "|" + (*cur)[1].AsString() + "|" + (*cur)[2].AsString() + "|" + (*cur)[3].AsString()] =
        {(*cur)[4].AsDecimal(), (*cur)[5].AsDecimal()};
  return out;
}

// How far each lot fell since `antes`, both balances ("lot: expected/current;"), lots that did
// not move left out.
std::string Quedas(const std::map<std::string, std::pair<db::Decimal, db::Decimal>>& antes,
                   const std::map<std::string, std::pair<db::Decimal, db::Decimal>>& depois) {
  std::string out;
  for (const auto& [lote, saldo] : antes) {
    const auto& agora = depois.at(lote);
    const db::Decimal prev = db::Subtract(saldo.first, agora.first), cor = db::Subtract(saldo.second, agora.second);
    if (db::IsZero(prev) && db::IsZero(cor)) continue;
    out += lote + ": " + prev.Rescaled(2).ToString() + "/" + cor.Rescaled(2).ToString() + ";";
  }
  return out;
}

// What the lots should have fallen by for these items (all found in stock, both balances).
std::string QuedasEsperadas(const std::vector<Linha>& itens) {
  std::map<std::string, db::Decimal> por_lote;
  for (const auto& i : itens) {
    const std::string lote = std::string(i.codprod) + "|" + i.lote + "|" + i.fabricante + "|" + i.laboratorio;
    auto it = por_lote.try_emplace(lote, db::Decimal{}).first;
    it->second = db::Add(it->second, db::ParseDecimal(i.qde));
  }
  std::string out;
  for (const auto& [lote, q] : por_lote)
    if (!db::IsZero(q)) out += lote + ": " + q.Rescaled(2).ToString() + "/" + q.Rescaled(2).ToString() + ";";
  return out;
}

// A requisition closed, then changed in the work area and closed again: the ledger follows the
// requisition as it was closed last, and the lots fell by exactly what it holds.
TEST_F(FechamentoTest, ClosingAgainMovesTheLotsByTheDifference) {
  struct Caso {
    const char* nome;
    std::vector<Linha> depois;
    int movimentos;  // in all, after the second close
  };
  const Caso casos[] = {
      {"unchanged", tres, 3},
      {"raised", {{tres[0].codprod, tres[0].descricao, "L2401", "DESCARPACK", "Almoxarifado", "4"}, tres[1], tres[2]}, 4},
      {"lowered", {tres[0], {tres[1].codprod, tres[1].descricao, "S100", "BD", "Almoxarifado", "3"}, tres[2]}, 4},
      {"removed", {tres[0], tres[1]}, 4},
      {"all removed", {}, 6},
      {"added", {tres[0], tres[1], tres[2], {"0000000000104", "GAZE ESTÉRIL 7,5 X 7,5 CM", "G7", "CREMER", "Almoxarifado", "3"}}, 4},
  };
  auto& c = m.dm.SQLConnection1;
  int numero = 30;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    ++numero;
    const auto antes = Balancos(c);
    Requisicao(m.dm2.SQLConnection1, numero, "Requis", tres);
    m.Abre(numero);
    ASSERT_TRUE(m.Fecha().gravado);
    // Brought back and changed: the work area holds the requisition as the clerk left it.
    m.dm2.SQLConnection1.ExecuteDirect("delete from ITENS where NPEDIDO = ?", {numero});
    m.dm2.SQLConnection1.ExecuteDirect("delete from PEDIDOS where NPEDIDO = ?", {numero});
    Requisicao(m.dm2.SQLConnection1, numero, "Requis", caso.depois);
    m.Abre(numero);
    auto r = m.Fecha();
    ASSERT_TRUE(r.gravado);
    for (const auto& msg : r.mensagens) ADD_FAILURE() << msg;
    EXPECT_EQ(Livro(c, numero), CopiaFechada(c, numero));
    EXPECT_EQ(Quedas(antes, Balancos(c)), QuedasEsperadas(caso.depois));
    EXPECT_EQ(Um(c, "select count(*) from MOVEST where NPEDIDO = " + std::to_string(numero)),
              std::to_string(caso.movimentos) + ";");
    // A give-back is a movement of the same columns and flags with the quantity negative.
    if (std::string(caso.nome) == "lowered") {
      EXPECT_EQ(Um(c, "select CODPROD, LOTE, FORNECEDOR, LABORATORIO, QUANTIDADE, UNIDADE, USADOESTPREV, USADOESTCOR "
                      "from MOVEST where NPEDIDO = " + std::to_string(numero) + " and QUANTIDADE < 0"),
                "0000000000102,S100,BD,Almoxarifado,-7.50000000,UN,1,1;");
    }
  }
}

// A requisition closed several times, its type, items or the fiscal-printer setting changed in
// between: after each close the ledger nets to what the requisition holds ("Cancel" and "Orçam"
// hold nothing), and each give-back returns exactly the balances its movement took.
TEST_F(FechamentoTest, EachCloseBringsTheLedgerAndBothBalancesToTheRequisition) {
  struct Fecho {
    const char* tipo;
    std::vector<Linha> itens;
    const char* ecf;     // "DAV/ECF ATIVO" for this close
    std::string quedas;  // how far the lots fell since before the first close, "prev/cor"
  };
  struct Caso {
    const char* nome;
    std::vector<Fecho> fechos;
  };
  auto luva = [&](const char* qde) { return Linha{tres[0].codprod, tres[0].descricao, "L2401", "DESCARPACK",
                                                  "Almoxarifado", qde}; };
  const std::string l = "0000000000101|L2401|DESCARPACK|Almoxarifado: ";
  const std::string sg = "0000000000102|S100|BD|Almoxarifado: ";
  const std::string al = "0000000000103|A56|ASFER|Farmácia: ";
  const std::string todos = l + "2.00/2.00;" + sg + "10.50/10.50;" + al + "1.00/1.00;";
  const std::string so_previsto = l + "2.00/0.00;" + sg + "10.50/0.00;" + al + "1.00/0.00;";
  const Caso casos[] = {
      {"Requis, Cancel, Requis", {{"Requis", tres, "Nao", todos}, {"Cancel", tres, "Nao", ""},
                                  {"Requis", tres, "Nao", todos}}},
      {"Cancel, Requis", {{"Cancel", tres, "Nao", ""}, {"Requis", tres, "Nao", todos}}},
      {"Requis, Orçam", {{"Requis", tres, "Nao", todos}, {"Orçam", tres, "Nao", ""}}},
      {"Cancel after a close with the printer active",
       {{"Requis", tres, "Sim", so_previsto}, {"Cancel", tres, "Nao", ""}}},
      {"removed after the printer was switched on",
       {{"Requis", tres, "Nao", todos}, {"Requis", {tres[0], tres[1]}, "Sim",
                                                  l + "2.00/2.00;" + sg + "10.50/10.50;"}}},
      {"removed after the printer was switched off",
       {{"Requis", tres, "Sim", so_previsto}, {"Requis", {tres[0], tres[1]}, "Nao",
                                                       l + "2.00/0.00;" + sg + "10.50/0.00;"}}},
      {"raised under each setting, then lowered",
       {{"Requis", {luva("2")}, "Nao", l + "2.00/2.00;"},
        {"Requis", {luva("4")}, "Sim", l + "4.00/2.00;"},
        {"Requis", {luva("1")}, "Nao", l + "1.00/1.00;"}}},
  };
  auto& c = m.dm.SQLConnection1;
  auto& w = m.dm2.SQLConnection1;
  int numero = 60;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    ++numero;
    const auto antes = Balancos(c);
    for (const Fecho& f : caso.fechos) {
      SCOPED_TRACE(std::string(f.tipo) + " " + f.ecf);
      startup::Config().Define("DAV/ECF ATIVO", f.ecf);
      w.ExecuteDirect("delete from ITENS where NPEDIDO = ?", {numero});
      w.ExecuteDirect("delete from PEDIDOS where NPEDIDO = ?", {numero});
      Requisicao(w, numero, f.tipo, f.itens);
      m.Abre(numero);
      auto r = m.Fecha();
      ASSERT_TRUE(r.gravado);
      for (const auto& msg : r.mensagens) ADD_FAILURE() << msg;
      const bool movimenta = std::string(f.tipo) == "Requis";
      EXPECT_EQ(Livro(c, numero), movimenta ? CopiaFechada(c, numero) : "");
      EXPECT_EQ(Quedas(antes, Balancos(c)), f.quedas);
    }
  }
  startup::Config().Define("DAV/ECF ATIVO", "Nao");
}

// A movement made while its lot was missing took nothing: giving it back returns nothing, even
// when the lot exists by then.
TEST_F(FechamentoTest, AGiveBackNeverReturnsStockThatWasNotTaken) {
  auto& c = m.dm.SQLConnection1;
  auto& w = m.dm2.SQLConnection1;
  const Linha sem_lote{"0000000000101", "LUVA DE PROCEDIMENTO M CX 100", "L9999", "DESCARPACK", "Almoxarifado", "3"};
  Requisicao(w, 7, "Requis", {sem_lote, tres[1]});
  m.Abre(7);
  auto r = m.Fecha();
  ASSERT_TRUE(r.gravado);
  EXPECT_EQ(r.mensagens.size(), 1u);
  c.ExecuteDirect("insert into ESTLOTE (DESCRICAO, LOTE, FORNECEDOR, CODIGO, SALDOPREVISTO, SALDOCORRENTE, "
                  "LABORATORIO) values ('LUVA', 'L9999', 'DESCARPACK', '0000000000101', 40, 40, 'Almoxarifado')");
  w.ExecuteDirect("delete from ITENS where NPEDIDO = 7 and CODPROD = '0000000000101'");
  m.Abre(7);
  r = m.Fecha();
  ASSERT_TRUE(r.gravado);
  for (const auto& msg : r.mensagens) ADD_FAILURE() << msg;
  EXPECT_EQ(Um(c, "select SALDOPREVISTO, SALDOCORRENTE from ESTLOTE where LOTE = 'L9999'"), "40.00000000,40.00000000;");
  EXPECT_EQ(Um(c, "select QUANTIDADE, USADOESTPREV, USADOESTCOR from MOVEST where LOTE = 'L9999' order by CODMOVEST"),
            "3.00000000,0,0;-3.00000000,0,0;");
}

// The stock moves by the item's quantity as the work area holds it, whatever the main copy's
// column rounds it to; closing again unchanged moves nothing more.
TEST_F(FechamentoTest, TheIssueCarriesTheItemsExactQuantity) {
  auto& c = m.dm.SQLConnection1;
  int numero = 80;
  for (const char* qde : {"0.125", "10.005", "1.33333333"}) {
    SCOPED_TRACE(qde);
    ++numero;
    const auto antes = Balancos(c);
    Requisicao(m.dm2.SQLConnection1, numero, "Requis",
               {{tres[1].codprod, tres[1].descricao, "S100", "BD", "Almoxarifado", qde}});
    m.Abre(numero);
    for (int vez = 0; vez < 2; ++vez) {
      ASSERT_TRUE(m.Fecha().gravado);
      const db::Decimal q = db::ParseDecimal(qde).Rescaled(8);
      EXPECT_EQ(Um(c, "select sum(QUANTIDADE) from MOVEST where NPEDIDO = " + std::to_string(numero)),
                q.ToString() + ";");
      const auto depois = Balancos(c);
      const auto& a = antes.at("0000000000102|S100|BD|Almoxarifado");
      const auto& d = depois.at("0000000000102|S100|BD|Almoxarifado");
      EXPECT_EQ(db::Subtract(a.first, d.first).Rescaled(8).ToString(), q.ToString());
      EXPECT_EQ(db::Subtract(a.second, d.second).Rescaled(8).ToString(), q.ToString());
    }
  }
}

// A close below the least quantity is refused where the stock moves, whoever calls it.
TEST_F(FechamentoTest, AQuantityBelowTheLeastOneRefusesTheWholeClose) {
  auto& c = m.dm.SQLConnection1;
  const auto antes = Balancos(c);
  int numero = 40;
  for (const char* qde : {"-5", "0", "0.001"}) {
    SCOPED_TRACE(qde);
    ++numero;
    Requisicao(m.dm2.SQLConnection1, numero, "Requis",
               {tres[0], {tres[1].codprod, tres[1].descricao, "S100", "BD", "Almoxarifado", qde}});
    m.Abre(numero);
    auto r = m.Fecha();
    EXPECT_FALSE(r.gravado);
    EXPECT_EQ(r.mensagens, std::vector<std::string>{"Quantidade vendida do Produto \"SERINGA DESCARTÁVEL 5 ML\", deve "
                                                    "ser igual ou superior a 0.01. Favor corrigir."});
    EXPECT_EQ(Um(c, "select count(*) from PEDIDOS where NPEDIDO = " + std::to_string(numero)), "0;");
  }
  EXPECT_EQ(Um(c, "select count(*) from MOVEST"), "0;");
  EXPECT_EQ(Quedas(antes, Balancos(c)), "");
}

// The delivery-capacity check runs after the commit: its failure is reported on its own and
// the close stands.
TEST_F(FechamentoTest, AFailingCheckAfterTheCommitLeavesTheCloseDone) {
  auto& c = m.dm.SQLConnection1;
  auto& w = m.dm2.SQLConnection1;
  w.ExecuteDirect("create exception PADRAO_RECUSA 'padrao bloqueado'");
  w.ExecuteDirect("create trigger PADRAO_FALHA for PADRAO before update as begin exception PADRAO_RECUSA; end");
  Requisicao(w, 7, "Requis", tres);
  m.Abre(7);
  DM5 = &m.dm5, DM = &m.dm, DM2 = &m.dm2;
  tela.CapacidadeDiaria = 0;  // every day is full: the check moves the date and writes PADRAO
  test::ScriptedDialogs caixas;
  caixas.Expect("ATENÇÃO: Foi atingida a capacidade de manipulação (0 fórmulas) para entrega na data 06/01/26.\r"
                "A Data de Entrega dos próximos pedidos será 07/01/26");
  const auto r = m.Fecha();
  DM5 = nullptr, DM = nullptr, DM2 = nullptr;
  EXPECT_TRUE(r.gravado);
  ASSERT_EQ(r.mensagens.size(), 1u);
  EXPECT_EQ(r.mensagens[0].rfind("A requisição foi fechada, mas não foi possível conferir a capacidade de entrega "
                                 "dos próximos pedidos:\r\n", 0),
            0u)
      << r.mensagens[0];
  EXPECT_NE(r.mensagens[0].find("padrao bloqueado"), std::string::npos) << r.mensagens[0];
  EXPECT_EQ(Um(c, "select count(*) from PEDIDOS where NPEDIDO = 7"), "1;");
  EXPECT_EQ(Um(c, "select count(*) from MOVEST where NPEDIDO = 7"), "3;");
}

// The child's part of the test below: closes requisition VELDORIN_TEST_PEDIDO of the
// installation in VELDORIN_TEST_PASTA, and with every movement written, before the commit,
// leaves VELDORIN_TEST_MARCA and waits to be killed.
TEST(FechamentoFilho, DISABLED_FechaEEsperaSerMorto) {
  const char* pasta = std::getenv("VELDORIN_TEST_PASTA");
  ASSERT_NE(pasta, nullptr);
  win::ScopedProgramFolder programa(pasta);
  startup::Config().Limpa();
  data::TelaPrincipal tela;
  data::TelaAtual escopo{tela};
  Modulos m;
  m.Abre(std::atoi(std::getenv("VELDORIN_TEST_PEDIDO")));
  TransfereEBaixaRequisicao(m.dm, m.dm2, [](const std::string& etapa) {
    if (etapa != "Atualização do Banco de Dados concluída.") return;
    test::WriteBytes(std::getenv("VELDORIN_TEST_MARCA"), "1");
    std::this_thread::sleep_for(std::chrono::minutes(2));
  });
  ADD_FAILURE() << "not killed";
}

// A close killed mid-way (kill -9 of the process, its transaction open) leaves the ledger equal
// to the requisition as closed before; the next close brings it to the requisition as it is.
TEST_F(FechamentoTest, AReCloseKilledMidwayLeavesTheLedgerEqualToTheRequisition) {
  auto& c = m.dm.SQLConnection1;
  const auto antes = Balancos(c);
  Requisicao(m.dm2.SQLConnection1, 7, "Requis", tres);
  m.Abre(7);
  ASSERT_TRUE(m.Fecha().gravado);
  const std::vector<Linha> depois = {{tres[0].codprod, tres[0].descricao, "L2401", "DESCARPACK", "Almoxarifado", "5"},
                                     tres[2]};
  m.dm2.SQLConnection1.ExecuteDirect("delete from ITENS where NPEDIDO = 7");
  m.dm2.SQLConnection1.ExecuteDirect("delete from PEDIDOS where NPEDIDO = 7");
  Requisicao(m.dm2.SQLConnection1, 7, "Requis", depois);
  m.dm.SQLConnection1.Close();
  m.dm2.SQLConnection1.Close();

  const std::filesystem::path marca = install.Folder() / "fechando.marca";
  setenv("VELDORIN_TEST_PASTA", install.Folder().c_str(), 1);
  setenv("VELDORIN_TEST_PEDIDO", "7", 1);
  setenv("VELDORIN_TEST_MARCA", marca.c_str(), 1);
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filtro = "--gtest_filter=FechamentoFilho.DISABLED_FechaEEsperaSerMorto";
  std::string desabilitados = "--gtest_also_run_disabled_tests";
  char* argv[] = {const_cast<char*>(exe.c_str()), filtro.data(), desabilitados.data(), nullptr};
  pid_t filho = 0;
  ASSERT_EQ(posix_spawn(&filho, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  for (int i = 0; i < 600 && !std::filesystem::exists(marca); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool chegou = std::filesystem::exists(marca);
  kill(filho, SIGKILL);
  int status = 0;
  waitpid(filho, &status, 0);
  ASSERT_TRUE(chegou) << "the child never reached the end of its close";
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(Livro(c, 7), CopiaFechada(c, 7));
  EXPECT_EQ(Quedas(antes, Balancos(c)), QuedasEsperadas(tres));
  m.Abre(7);
  ASSERT_TRUE(m.Fecha().gravado);
  EXPECT_EQ(Livro(c, 7), CopiaFechada(c, 7));
  EXPECT_EQ(CopiaFechada(c, 7), "0000000000101,L2401,5.00000000;0000000000103,A56,1.00000000;");
  EXPECT_EQ(Quedas(antes, Balancos(c)), QuedasEsperadas(depois));
}

}  // namespace
}  // namespace veldorin::data

namespace veldorin::data {
namespace {

// What a close gave, as one word (and its messages when it failed).
std::string Desfecho(const ResultadoFechamento& r) {
  if (r.gravado) return "gravado";
  if (r.ausente) return "ausente";
  std::string out = "falhou:";
  for (const auto& m : r.mensagens) out += " " + m;
  return out;
}

// Another desk's process, for the tests below: on the installation in VELDORIN_TEST_PASTA it
// opens requisition VELDORIN_TEST_PEDIDO, leaves VELDORIN_TEST_PRONTO, waits for
// VELDORIN_TEST_VAI when it is named, closes the requisition as the desk does (leaving
// VELDORIN_TEST_LENDO at the close's first step) and writes how it went into VELDORIN_TEST_SAIDA.
TEST(FechamentoFilho, DISABLED_FechaComoOutraMesa) {
  const char* pasta = std::getenv("VELDORIN_TEST_PASTA");
  ASSERT_NE(pasta, nullptr);
  auto ambiente = [](const char* nome) { const char* v = std::getenv(nome); return std::string(v ? v : ""); };
  win::ScopedProgramFolder programa(pasta);
  startup::Config().Limpa();
  data::TelaPrincipal tela;
  data::TelaAtual escopo{tela};
  std::string saida;
  try {
    Modulos m;
    m.Abre(std::atoi(std::getenv("VELDORIN_TEST_PEDIDO")));
    test::WriteBytes(ambiente("VELDORIN_TEST_PRONTO"), "1");
    if (const std::string vai = ambiente("VELDORIN_TEST_VAI"); !vai.empty())
      for (int i = 0; i < 60000 && !std::filesystem::exists(vai); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool lendo = false;
    saida = Desfecho(FechaRequisicao(m.dm, m.dm2, [&](const std::string&) {
      if (!std::exchange(lendo, true) && !ambiente("VELDORIN_TEST_LENDO").empty())
        test::WriteBytes(ambiente("VELDORIN_TEST_LENDO"), "1");
    }));
  } catch (const std::exception& e) {
    saida = std::string("exceção: ") + e.what();
  }
  test::WriteBytes(ambiente("VELDORIN_TEST_SAIDA"), saida);
}

// Message boxes kept as shown, none expected in advance.
class Caixas final : public vcl::Dialogs {
 public:
  void ShowMessage(const std::string& text) override { mostradas.push_back(text); }
  vcl::ModalResult AskYesNo(const std::string& text) override {
    mostradas.push_back(text);
    return vcl::ModalResult::No;
  }
  bool ChooseColor(int32_t&) override { return false; }
  std::vector<std::string> mostradas;

 private:
  vcl::ScopedDialogs escopo_{*this};
};

// Two desks of one work area, this process and a child: files to meet at, the child's process.
class DuasMesas : public FechamentoTest {
 protected:
  std::filesystem::path Arquivo(const std::string& nome) { return install.Folder() / nome; }
  // Starts the other desk on requisition `numero`.
  void Lanca(int numero, bool espera_vai) {
    for (const char* f : {"pronto", "vai", "lendo", "saida"}) std::filesystem::remove(Arquivo(f));
    setenv("VELDORIN_TEST_PASTA", install.Folder().c_str(), 1);
    setenv("VELDORIN_TEST_PEDIDO", std::to_string(numero).c_str(), 1);
    setenv("VELDORIN_TEST_PRONTO", Arquivo("pronto").c_str(), 1);
    setenv("VELDORIN_TEST_VAI", espera_vai ? Arquivo("vai").c_str() : "", 1);
    setenv("VELDORIN_TEST_LENDO", Arquivo("lendo").c_str(), 1);
    setenv("VELDORIN_TEST_SAIDA", Arquivo("saida").c_str(), 1);
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filtro = "--gtest_filter=FechamentoFilho.DISABLED_FechaComoOutraMesa";
    std::string desabilitados = "--gtest_also_run_disabled_tests";
    char* argv[] = {const_cast<char*>(exe.c_str()), filtro.data(), desabilitados.data(), nullptr};
    ASSERT_EQ(posix_spawn(&filho_, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  }
  // Waits (bounded: a hang is a failure, not a stuck run) for a file of the child's.
  bool Aguarda(const char* nome) {
    for (int i = 0; i < 1200 && !std::filesystem::exists(Arquivo(nome)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return std::filesystem::exists(Arquivo(nome));
  }
  // The child's outcome once it ended (killed when it does not end in time).
  std::string Fim() {
    int status = 0;
    for (int i = 0; i < 1200 && waitpid(filho_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(filho_, &status, WNOHANG) == 0) {
      kill(filho_, SIGKILL);
      waitpid(filho_, &status, 0);
      return "did not end";
    }
    filho_ = 0;
    std::ifstream in(Arquivo("saida"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  ~DuasMesas() override {
    if (filho_ > 0) {
      kill(filho_, SIGKILL);
      waitpid(filho_, nullptr, 0);
    }
  }
  pid_t filho_ = 0;
};

// Desk A closes while its lot row is held by a third station; meanwhile desk B adds a line to the
// same requisition. The line never vanishes: it waits for the close and is then refused with the
// desk's message, and the close copied and issued exactly what it read.
TEST_F(DuasMesas, ALineAddedWhileAnotherDeskClosesIsRefusedNeverLost) {
  auto& c = m.dm.SQLConnection1;
  auto& w = m.dm2.SQLConnection1;
  const auto antes = Balancos(c);
  const Linha sabao{tres[0].codprod, tres[0].descricao, "L2401", "DESCARPACK", "Almoxarifado", "9"};
  Requisicao(w, 17, "Requis", {sabao});
  data::TDM5 terceiro;
  terceiro.Create();
  terceiro.SQLConnection5.StartTransaction();
  terceiro.SQLConnection5.ExecuteDirect("update ESTLOTE set SALDOPREVISTO = SALDOPREVISTO where LOTE = 'L2401'");
  Lanca(17, false);
  ASSERT_TRUE(Aguarda("lendo")) << "desk A never began its close";
  // Desk B, on the requisition desk A is closing: the lot is released while B's line waits.
  m.Abre(17);
  DM5 = &m.dm5, DM = &m.dm, DM2 = &m.dm2;
  std::thread libera([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    terceiro.SQLConnection5.Commit();
  });
  test::ScriptedDialogs caixas;
  caixas.Expect("A requisição 01.17 não está mais nesta área de trabalho: foi fechada ou apagada em outra estação. "
                "O item não foi gravado.");
  m.dm2.ITENS.Append();
  m.dm2.ITENS.FieldByName("CODPROD").SetAsString("0000000000104");
  m.dm2.ITENS.FieldByName("DESCRICAO").SetAsString("GAZE ESTÉRIL 7,5 X 7,5 CM");
  m.dm2.ITENS.FieldByName("NUMLOTEMEDICAM").SetAsString("G7");
  m.dm2.ITENS.FieldByName("FABRICANTE").SetAsString("CREMER");
  m.dm2.ITENS.FieldByName("QDE").SetAsInteger(2);
  m.dm2.ITENS.Post();
  libera.join();
  DM5 = nullptr, DM = nullptr, DM2 = nullptr;
  EXPECT_EQ(Fim(), "gravado");
  EXPECT_EQ(CopiaFechada(c, 17), "0000000000101,L2401,9.00000000;");
  EXPECT_EQ(Livro(c, 17), CopiaFechada(c, 17));
  EXPECT_EQ(Quedas(antes, Balancos(c)), "0000000000101|L2401|DESCARPACK|Almoxarifado: 9.00/9.00;");
  EXPECT_EQ(Um(w, "select count(*) from ITENS where NPEDIDO = 17"), "0;");
  EXPECT_EQ(Um(w, "select count(*) from PEDIDOS where NPEDIDO = 17"), "0;");
}

// A lot another station holds longer than the wait: the close gives up, says which stock is
// busy, and leaves the requisition as typed in the work area; once released it closes.
TEST_F(DuasMesas, ALotHeldBeyondTheWaitIsNamedAndTheRequisitionKept) {
  auto& c = m.dm.SQLConnection1;
  auto& w = m.dm2.SQLConnection1;
  const auto antes = Balancos(c);
  Requisicao(w, 17, "Requis", tres);
  data::TDM5 terceiro;
  terceiro.Create();
  terceiro.SQLConnection5.StartTransaction();
  terceiro.SQLConnection5.ExecuteDirect("update ESTLOTE set SALDOPREVISTO = SALDOPREVISTO where LOTE = 'S100'");
  m.dm.SQLConnection1.LockTimeout = 2;
  m.Abre(17);
  const auto inicio = std::chrono::steady_clock::now();
  auto r = m.Fecha2();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(120));
  EXPECT_FALSE(r.gravado);
  ASSERT_EQ(r.mensagens.size(), 1u);
  EXPECT_EQ(r.mensagens[0].rfind("O estoque de \"SERINGA DESCARTÁVEL 5 ML\" (lote S100, Almoxarifado) está em uso em "
                                 "outra estação e não foi liberado a tempo. A requisição não foi fechada e continua "
                                 "nesta área de trabalho; tente fechar novamente em instantes.\r", 0),
            0u)
      << r.mensagens[0];
  EXPECT_EQ(Um(c, "select count(*) from PEDIDOS where NPEDIDO = 17"), "0;");
  EXPECT_EQ(Um(c, "select count(*) from MOVEST"), "0;");
  EXPECT_EQ(Um(w, "select count(*) from ITENS where NPEDIDO = 17"), "3;");
  terceiro.SQLConnection5.Commit();
  m.Abre(17);
  EXPECT_EQ(Desfecho(m.Fecha2()), "gravado");
  EXPECT_EQ(Quedas(antes, Balancos(c)), QuedasEsperadas(tres));
  EXPECT_EQ(Um(w, "select count(*) from PEDIDOS where NPEDIDO = 17"), "0;");
}

// A line typed while another desk holds the requisition beyond the wait: the clerk is told what is
// busy, the line stays typed, and it is written once the other desk lets go.
TEST_F(DuasMesas, ALineWaitingBeyondTheBoundIsKeptAndWrittenLater) {
  auto& w = m.dm2.SQLConnection1;
  Requisicao(w, 17, "Requis", {tres[0]});
  m.Abre(17);
  DM5 = &m.dm5, DM = &m.dm, DM2 = &m.dm2;
  Modulos outra;
  std::optional<TravaPedido> fechando;
  fechando.emplace(outra.dm2.SQLConnection1, "01", 17);
  ASSERT_TRUE(fechando->Existe());
  w.LockTimeout = 2;
  Caixas caixas;
  m.dm2.ITENS.Append();
  m.dm2.ITENS.FieldByName("CODPROD").SetAsString("0000000000104");
  m.dm2.ITENS.FieldByName("DESCRICAO").SetAsString("GAZE ESTÉRIL 7,5 X 7,5 CM");
  m.dm2.ITENS.FieldByName("QDE").SetAsInteger(2);
  try {
    m.dm2.ITENS.Post();
  } catch (...) {
    DM5 = nullptr, DM = nullptr, DM2 = nullptr;
    throw;
  }
  ASSERT_EQ(caixas.mostradas.size(), 1u);
  EXPECT_EQ(caixas.mostradas[0].rfind("A requisição 01.17 está em uso em outra estação (sendo fechada ou alterada) e "
                                      "não foi liberada a tempo. Nada foi gravado; tente novamente em instantes.\r",
                                      0),
            0u)
      << caixas.mostradas[0];
  EXPECT_NE(caixas.mostradas[0].find("O item digitado continua na tela"), std::string::npos);
  EXPECT_GT(m.dm2.ITENS.ChangeCount(), 0);
  EXPECT_EQ(Um(w, "select count(*) from ITENS where NPEDIDO = 17"), "1;");
  fechando->Libera();
  fechando.reset();
  m.dm2.GravaItensPendentes();
  DM5 = nullptr, DM = nullptr, DM2 = nullptr;
  EXPECT_EQ(Um(w, "select CODPROD from ITENS where NPEDIDO = 17 order by ORDEM"), "0000000000101;0000000000104;");
}

// Two desks close one requisition at the same moment, round after round: one closes it, the
// other is told it is gone; never an error, never an item issued twice or lost.
TEST_F(DuasMesas, TwoDesksClosingOneRequisitionAtOnceCloseItOnce) {
  constexpr int kRodadas = 20;
  auto& c = m.dm.SQLConnection1;
  const auto antes = Balancos(c);
  std::vector<Linha> todos;
  for (int k = 0; k < kRodadas; ++k) {
    const int numero = 200 + k;
    SCOPED_TRACE(numero);
    Requisicao(m.dm2.SQLConnection1, numero, "Requis", tres);
    Lanca(numero, true);
    m.Abre(numero);
    ASSERT_TRUE(Aguarda("pronto"));
    test::WriteBytes(Arquivo("vai"), "1");
    std::string aqui;
    try {
      aqui = Desfecho(m.Fecha2());
    } catch (const std::exception& e) {
      aqui = std::string("exceção: ") + e.what();
    }
    const std::string la = Fim();
    EXPECT_TRUE((aqui == "gravado" && la == "ausente") || (aqui == "ausente" && la == "gravado"))
        << "here: " << aqui << "; there: " << la;
    EXPECT_EQ(Um(c, "select count(*) from PEDIDOS where NPEDIDO = " + std::to_string(numero)), "1;");
    EXPECT_EQ(Livro(c, numero), CopiaFechada(c, numero));
    EXPECT_EQ(Um(c, "select count(*) from MOVEST where NPEDIDO = " + std::to_string(numero)), "3;");
    EXPECT_EQ(Um(m.dm2.SQLConnection1, "select count(*) from ITENS where NPEDIDO = " + std::to_string(numero)), "0;");
    todos.insert(todos.end(), tres.begin(), tres.end());
  }
  EXPECT_EQ(Quedas(antes, Balancos(c)), QuedasEsperadas(todos));
}

}  // namespace
}  // namespace veldorin::data
