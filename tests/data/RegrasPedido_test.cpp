// The rules that make a new requisition in the work area (limit, refusals, defaults, number,
// carry-over, cashier) and the delivery-capacity check, on the seeded databases.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "data/Fechamento.h"
#include "data/TDM.h"
#include "data/TDM2.h"
#include "data/TDM3.h"
#include "data/TDM4.h"
#include "data/TDM5.h"
#include "data/TelaPrincipal.h"
#include "platform/win/Clock.h"
#include "platform/win/TextFile.h"
#include "startup/LeConfiguracoes.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestInstallation.h"

extern char** environ;

namespace veldorin::data {
namespace {

struct Tela final : TelaPrincipal {
  bool pesquisa = false;
  bool estoque = false;
  std::vector<std::string> chamadas;
  std::string numero;  // the requisition number the screen shows
  void MostraNumeroPedido(const std::string& texto, bool) override { numero = texto; }
  bool PainelPedidosVisivel() const override { return true; }
  bool PainelPesqPedido3Visivel() const override { return pesquisa; }
  bool PainelEstoqueVisivel() const override { return estoque; }
  bool DBGridItensFocado() const override { return estoque; }
  void AbrePesquisaItem() override { chamadas.push_back("AbrePesquisaItem"); }
  void ApagaItensEmBranco() override { chamadas.push_back("ApagaItensEmBranco"); }
  void CalculaTotaisPedido() override { chamadas.push_back("CalculaTotaisPedido"); }
};

// MARIA logged in at station 01 on Saturday 14/03/2026, 09:30; with `servidor`, the databases
// are reached through a Firebird server on loopback, as in production.
struct Estacao {
  explicit Estacao(test::Settings settings = {}, bool com_servidor = false) : install(std::move(settings)) {
    if (com_servidor) {
      servidor.emplace(install);
      install.WriteSettings({{"IP DO SERVIDOR CENTRAL", servidor->Host()}});
      unsetenv("VELDORIN_DB_EMBEDDED");
    }
    tela.EstacaoAtual = "01";
    tela.NomeUsuario = tela.UsuarioAtual = "MARIA";
    dm5.Create();
    dm4.Create();
    dm.Create();
    dm2.Create();
    dm3.Create();
    DM5 = &dm5;
    DM = &dm;
    DM2 = &dm2;
    dm2.SQLDataSet("SQLDS_Pedidos").CommandText =
        "Select " + tela.CamposPedidos + " from PEDIDOS where VENDEDOR = 'MARIA' order by ESTACAO, NPEDIDO";
  }
  ~Estacao() { DM5 = nullptr, DM = nullptr, DM2 = nullptr; }

  std::string Um(db::TSQLConnection& c, const std::string& sql) {
    auto cur = c.Query(sql);
    return cur->Next() ? (*cur)[0].AsString() : "(nenhuma)";
  }
  void PedidoNoBanco(db::TSQLConnection& c, int numero, const std::string& tipo = "Requis", int formulas = 0,
                     const std::string& entrega = "2026-03-14") {
    c.ExecuteDirect("insert into PEDIDOS (ESTACAO, NPEDIDO, VENDEDOR, IMPORTADO, TIPOPEDIDO, QDEFORMULAS, DATAENTREGA, VETF)"
                    " values ('01', ?, 'MARIA', 'S', ?, ?, ?, '00')",
                    {numero, tipo, formulas, entrega});
  }
  void ItemNoBanco(int numero, const std::string& codprod, const std::string& descricao) {
    dm2.SQLConnection1.ExecuteDirect(
        "insert into ITENS (ESTACAO, NPEDIDO, CODPROD, ORDEM, DESCRICAO) values ('01', ?, ?, 1, ?)",
        {numero, codprod, descricao});
  }
  // "Abrir Requisição": insert, then post the defaults as they came.
  void Abre() {
    dm2.PEDIDOS.Insert();
    if (dm2.PEDIDOS.State() == db::TDataSetState::dsInsert) dm2.PEDIDOS.Post();
  }

  test::TestInstallation install;
  std::optional<test::FirebirdServer> servidor;
  win::FixedClock relogio{win::DateTime{2026, 3, 14, 9, 30}};
  win::ScopedClock escopo_relogio{relogio};
  Tela tela;
  TelaAtual escopo_tela{tela};
  test::ScriptedDialogs caixas;
  TDM5 dm5;
  TDM4 dm4;
  TDM dm;
  TDM2 dm2;
  TDM3 dm3;
};

// Another session of the same user on the same work area, reading the requisitions `e` reads.
struct OutraSessao {
  explicit OutraSessao(Estacao& e) {
    for (vcl::TDataModule* m : std::initializer_list<vcl::TDataModule*>{&dm5, &dm4, &dm, &dm2}) m->Create();
    dm2.SQLDataSet("SQLDS_Pedidos").CommandText = e.dm2.SQLDataSet("SQLDS_Pedidos").CommandText;
  }
  TDM5 dm5;
  TDM4 dm4;
  TDM dm;
  TDM2 dm2;
};

TEST(RegrasPedido, TheOpenLimitRefusesWithItsMessageAndLeavesNoRow) {
  Estacao e;
  test::WriteBytes(e.install.Folder() / "qdemaxped.txt", "2\r\n");
  e.PedidoNoBanco(e.dm2.SQLConnection1, 1);
  e.PedidoNoBanco(e.dm2.SQLConnection1, 2);
  e.dm2.PEDIDOS.Open();
  e.caixas.Expect(
      "Foi atingida a quantidade máxima permitida de pedidos abertos. Favor fechar um ou mais pedidos antes de "
      "prosseguir.");
  e.Abre();
  EXPECT_EQ(e.dm2.PEDIDOS.RecordCount(), 2);
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select count(*) from PEDIDOS"), "2");
  // With the requisition search open the limit does not apply.
  e.tela.pesquisa = true;
  e.Abre();
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select count(*) from PEDIDOS"), "3");
}

TEST(RegrasPedido, WithoutTheLimitFileItIsWrittenAndThreeApply) {
  Estacao e;
  for (int n = 1; n <= 3; ++n) e.PedidoNoBanco(e.dm2.SQLConnection1, n);
  e.dm2.PEDIDOS.Open();
  e.caixas.Expect(
      "Foi atingida a quantidade máxima permitida de pedidos abertos. Favor fechar um ou mais pedidos antes de "
      "prosseguir.");
  e.Abre();
  EXPECT_EQ(win::ReadTextLines(e.install.Folder().string() + "/qdemaxped.txt"), std::vector<std::string>{"1000"});
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select count(*) from PEDIDOS"), "3");
}

TEST(RegrasPedido, NumbersFollowTheLargerOfBothDatabasesAndDefaultsComeFromPadrao) {
  Estacao e;
  e.PedidoNoBanco(e.dm.SQLConnection1, 9);  // transferred and gone from the work area
  e.PedidoNoBanco(e.dm2.SQLConnection1, 5);
  e.dm2.PEDIDOS.Open();
  e.Abre();
  EXPECT_EQ(e.dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 10);
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1,
                 "select ESTACAO || '|' || VENDEDOR || '|' || RECEBIDOPOR || '|' || SITENTREGA || '|' || IMPORTADO || "
                 "'|' || TIPOPEDIDO || '|' || DATAENTREGA || '|' || HORAENTREGA || '|' || HORAPEDIDO "
                 "from PEDIDOS where NPEDIDO = 10"),
            "01|MARIA|MARIA|P0|S|Requis|2026-01-06|18:00:00.0000|09:30:00.0000");
}

// Two sessions on one work area open requisitions at the same moment: the later apply finds the
// number taken and stores the next one.
TEST(RegrasPedido, TwoSessionsNeverStoreTheSameNumber) {
  Estacao a;
  OutraSessao outra{a};
  a.dm2.PEDIDOS.Open();
  outra.dm2.PEDIDOS.Open();
  outra.dm2.PEDIDOS.Insert();
  EXPECT_EQ(outra.dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 1);
  a.Abre();
  EXPECT_EQ(a.dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 1);
  outra.dm2.PEDIDOS.Post();
  EXPECT_EQ(outra.dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 2);
  EXPECT_EQ(outra.dm2.PEDIDOS.ChangeCount(), 0);
  EXPECT_EQ(a.Um(a.dm2.SQLConnection1, "select list(NPEDIDO) from (select NPEDIDO from PEDIDOS order by NPEDIDO)"),
            "1,2");
}

// A second station on the same work-area database: its own data modules and user, run with the
// first station's screen stand-in switched to it while it acts.
struct OutraEstacao {
  explicit OutraEstacao(Estacao& a) : a(a) {
    for (vcl::TDataModule* m : std::initializer_list<vcl::TDataModule*>{&dm5, &dm4, &dm, &dm2}) m->Create();
    dm2.SQLDataSet("SQLDS_Pedidos").CommandText =
        "Select " + a.tela.CamposPedidos + " from PEDIDOS where VENDEDOR = 'JOSE' order by ESTACAO, NPEDIDO";
  }
  // Runs `acao` as station 02, user JOSE, with this station's modules as the global ones.
  template <typename F>
  void Age(F acao) {
    const std::string estacao = a.tela.EstacaoAtual, nome = a.tela.NomeUsuario, usuario = a.tela.UsuarioAtual;
    a.tela.EstacaoAtual = "02";
    a.tela.NomeUsuario = a.tela.UsuarioAtual = "JOSE";
    DM5 = &dm5, DM = &dm, DM2 = &dm2;
    const std::string atendente = NomeAtendenteVendedor;
    NomeAtendenteVendedor.clear();
    acao();
    NomeAtendenteVendedor = atendente;
    a.tela.EstacaoAtual = estacao;
    a.tela.NomeUsuario = nome;
    a.tela.UsuarioAtual = usuario;
    DM5 = &a.dm5, DM = &a.dm, DM2 = &a.dm2;
  }
  Estacao& a;
  TDM5 dm5;
  TDM4 dm4;
  TDM dm;
  TDM2 dm2;
};

// Station B saves a requisition (the defaults row changes) and answers the cashier question
// (the options row changes); station A, whose screens read both rows earlier, still opens and
// saves requisitions and stores its own cashier, and nothing stays pending.
TEST(RegrasPedido, AnotherStationsSaveNeverLocksThisStationOut) {
  Estacao a(test::Settings{{"MOSTRAR CAMPOS DO CAIXA NA TELA DE PEDIDOS", "Sim"}});
  OutraEstacao b(a);
  const char* pergunta =
      "O caixa está fora do horário previsto na tabela de Operadores de Caixa. Deseja criar o pedido com esse "
      "mesmo Caixa?";
  a.dm2.SQLConnection1.ExecuteDirect("update CONFIG set CAIXA = 'CAIXA 3'");
  CaixaAtual = "CAIXA 1";  // in its schedule at 09:30: no question
  a.dm2.PEDIDOS.Open();
  a.Abre();
  a.dm2.Padrao.Open();  // read at the form's show, as a screen may leave it
  a.dm2.Config.Open();
  b.Age([&] {
    b.dm2.PEDIDOS.Open();
    CaixaAtual = "CAIXA 2";
    a.caixas.Expect(pergunta, vcl::ModalResult::No);
    b.dm2.PEDIDOS.Insert();
    b.dm2.PEDIDOS.FieldByName("HORAENTREGA").SetAsString("16:30");
    b.dm2.PEDIDOS.Post();
  });
  EXPECT_EQ(a.Um(a.dm2.SQLConnection1, "select RECEBIDOPOR || '|' || HORAENTREGA || '|' || CAIXA from PADRAO, CONFIG"),
            "JOSE|16:30:00.0000|CAIXA 1");
  a.dm2.SQLConnection1.ExecuteDirect("update CONFIG set CAIXA = 'CAIXA 2'");  // a third station
  CaixaAtual = "CAIXA 2";
  a.caixas.Expect(pergunta, vcl::ModalResult::No);  // "CAIXA 1" (12:00) is proposed and taken
  ASSERT_NO_THROW(a.Abre());
  EXPECT_EQ(a.Um(a.dm2.SQLConnection1, "select CAIXA from CONFIG"), "CAIXA 1");
  EXPECT_EQ(a.dm2.PEDIDOS.FieldByName("NPEDIDO").AsString(), "2");
  a.dm2.PEDIDOS.Edit();
  a.dm2.PEDIDOS.FieldByName("HORAENTREGA").SetAsString("17:15");
  ASSERT_NO_THROW(a.dm2.PEDIDOS.Post());
  EXPECT_EQ(a.Um(a.dm2.SQLConnection1, "select RECEBIDOPOR || '|' || HORAENTREGA from PADRAO"), "MARIA|17:15:00.0000");
  EXPECT_EQ(a.Um(a.dm2.SQLConnection1, "select count(*) from PEDIDOS where VENDEDOR = 'MARIA'"), "2");
  for (db::TClientDataSet* t : {&a.dm2.Padrao, &a.dm2.Config, &a.dm2.PEDIDOS}) EXPECT_EQ(t->ChangeCount(), 0) << t->Name();
  EXPECT_FALSE(a.dm2.Padrao.Active());
}

// A change of the defaults row that the database refuses is reported and dropped: the next
// save writes the row afresh instead of failing again on the old change.
TEST(RegrasPedido, ARefusedDefaultsChangeDoesNotStayPending) {
  Estacao e;
  auto& c = e.dm2.SQLConnection1;
  e.dm2.PEDIDOS.Open();
  e.dm2.PEDIDOS.Insert();
  ASSERT_EQ(e.dm2.PEDIDOS.State(), db::TDataSetState::dsInsert);
  c.ExecuteDirect("create exception RECUSA_TESTE 'padrao bloqueado'");
  c.ExecuteDirect("create table BLOQUEIO (SIM integer)");
  c.ExecuteDirect("insert into BLOQUEIO values (1)");
  c.ExecuteDirect(
      "create trigger PADRAO_BLOQUEIO for PADRAO before update as begin "
      "if (exists(select * from BLOQUEIO)) then exception RECUSA_TESTE; end");
  e.dm2.PEDIDOS.FieldByName("HORAENTREGA").SetAsString("15:00");
  EXPECT_THROW(e.dm2.PEDIDOS.Post(), db::EDatabaseError);
  EXPECT_FALSE(e.dm2.Padrao.Active());
  EXPECT_EQ(e.dm2.Padrao.ChangeCount(), 0);
  c.ExecuteDirect("delete from BLOQUEIO");
  e.dm2.PEDIDOS.Edit();
  e.dm2.PEDIDOS.FieldByName("HORAENTREGA").SetAsString("15:30");
  ASSERT_NO_THROW(e.dm2.PEDIDOS.Post());
  EXPECT_EQ(e.Um(c, "select HORAENTREGA from PADRAO"), "15:30:00");
}

// The open-requisition list closes although its current requisition was closed (removed from the
// work area) at another station meanwhile.
TEST(RegrasPedido, TheListClosesAfterItsCurrentRequisitionLeftTheWorkArea) {
  Estacao e;
  e.PedidoNoBanco(e.dm2.SQLConnection1, 1);
  e.PedidoNoBanco(e.dm2.SQLConnection1, 2);
  e.dm2.PEDIDOS.Open();
  e.dm2.PEDIDOS.Last();
  e.dm2.SQLConnection1.ExecuteDirect("delete from PEDIDOS where NPEDIDO = 2");
  ASSERT_NO_THROW(e.dm2.PEDIDOS.Close());
  EXPECT_FALSE(e.dm2.PEDIDOS.Active());
  e.dm2.PEDIDOS.Open();
  EXPECT_EQ(e.dm2.PEDIDOS.RecordCount(), 1);
}

// A new requisition whose defaults cannot be read is refused whole: the error reaches the
// caller and no half-made row stays behind to fail on its missing number later.
TEST(RegrasPedido, ANewRequisitionWhoseDefaultsFailIsNotLeftHalfMade) {
  Estacao e;
  e.PedidoNoBanco(e.dm2.SQLConnection1, 3);
  e.dm2.SQLConnection1.ExecuteDirect("drop table PADRAO");
  e.dm2.PEDIDOS.Open();
  EXPECT_THROW(e.dm2.PEDIDOS.Insert(), db::EDatabaseError);
  EXPECT_EQ(e.dm2.PEDIDOS.State(), db::TDataSetState::dsBrowse);
  EXPECT_EQ(e.dm2.PEDIDOS.RecordCount(), 1);
  EXPECT_EQ(e.dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 3);
}

// A new requisition is stored before its first line, so every line lies under a number its
// header owns; a new requisition cancelled before any line leaves nothing; lines left by a header
// that never reached the database (the program ended) keep their number from being given again.
TEST(RegrasPedido, ANewRequisitionOwnsItsNumberBeforeItsFirstLineAndNoNumberWithItemsIsReused) {
  Estacao e;
  e.PedidoNoBanco(e.dm2.SQLConnection1, 3);
  e.ItemNoBanco(3, "P3", "LUVA");
  e.dm2.PEDIDOS.Open();
  e.dm2.PEDIDOS.Insert();
  ASSERT_EQ(e.dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 4);
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select count(*) from PEDIDOS where NPEDIDO = 4"), "0");
  for (const char* produto : {"GAZE", "ALGODAO"}) {
    e.dm2.ITENS.Append();
    EXPECT_EQ(e.dm2.PEDIDOS.State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select count(*) from PEDIDOS where NPEDIDO = 4"), "1");
    e.dm2.ITENS.FieldByName("CODPROD").SetAsString(produto);
    e.dm2.ITENS.FieldByName("DESCRICAO").SetAsString(produto);
    e.dm2.ITENS.Post();
  }
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select count(*) from ITENS where NPEDIDO = 4"), "2");
  EXPECT_EQ(e.dm2.ITENS.RecordCount(), 2);
  EXPECT_EQ(e.tela.numero, "01.4");

  e.dm2.PEDIDOS.Insert();
  ASSERT_EQ(e.dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 5);
  EXPECT_EQ(e.dm2.ITENS.RecordCount(), 0);
  e.dm2.PEDIDOS.Cancel();
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select count(*) from PEDIDOS where NPEDIDO = 5"), "0");
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select count(*) from ITENS where NPEDIDO = 3"), "1");

  // The program ended with lines of an unsaved requisition 7 in the work area.
  e.ItemNoBanco(7, "P7", "SERINGA");
  e.Abre();
  EXPECT_EQ(e.dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 8);
  EXPECT_EQ(e.dm2.ITENS.RecordCount(), 0);
}

// What a desk keys on each of its requisitions: one line of its own product.
struct Produto {
  const char* codprod;
  const char* descricao;
  const char* lote;
  const char* fabricante;
  int qde;
};
const Produto kLuva{"0000000000101", "LUVA DE PROCEDIMENTO M CX 100", "L2401", "DESCARPACK", 1};
const Produto kSeringa{"0000000000102", "SERINGA DESCARTÁVEL 5 ML", "S100", "BD", 2};

// One desk's steps, on the data modules that are the global ones while it acts.
void AdicionaLinha(TDM2& dm2, const Produto& p) {
  dm2.ITENS.Append();
  dm2.ITENS.FieldByName("CODPROD").SetAsString(p.codprod);
  dm2.ITENS.FieldByName("DESCRICAO").SetAsString(p.descricao);
  dm2.ITENS.FieldByName("NUMLOTEMEDICAM").SetAsString(p.lote);
  dm2.ITENS.FieldByName("FABRICANTE").SetAsString(p.fabricante);
  dm2.ITENS.FieldByName("QDE").SetAsInteger(p.qde);
  dm2.ITENS.Post();
}
std::string ChaveAtual(TDM2& dm2) {
  return "01." + std::to_string(dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger());
}
// "Fechar": the grid holds exactly what the close sends; returns the number closed.
int64_t FechaRequisicao(TDM& dm, TDM2& dm2) {
  const int64_t numero = dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger();
  std::string grade;
  for (dm2.ITENS.First(); !dm2.ITENS.Eof(); dm2.ITENS.Next()) grade += dm2.ITENS.FieldByName("CODPROD").AsString() + ";";
  auto guardadas = dm2.SQLConnection1.Query("select CODPROD from ITENS where ESTACAO = '01' and NPEDIDO = ?", {numero});
  std::string banco;
  while (guardadas->Next()) banco += (*guardadas)[0].AsString() + ";";
  EXPECT_EQ(grade, banco) << numero;
  const auto r = TransfereEBaixaRequisicao(dm, dm2, [](const std::string&) {});
  EXPECT_TRUE(r.gravado) << numero;
  for (const auto& msg : r.mensagens) ADD_FAILURE() << msg;
  dm2.PEDIDOS.Delete();
  return numero;
}

// After `rodadas` rounds of two desks (one line of LUVA and one of SERINGA a round): each
// requisition in the main database holds exactly the line of the desk that closed it.
void ConfereFechadas(Estacao& e, const std::map<int64_t, const Produto*>& de_quem, int rodadas) {
  auto& c = e.dm.SQLConnection1;
  ASSERT_EQ(de_quem.size(), 2u * static_cast<size_t>(rodadas));
  for (const auto& [n, p] : de_quem) {
    auto linhas = c.Query("select CODPROD, QDE from ITENS where ESTACAO = '01' and NPEDIDO = ?", {n});
    std::string obtido;
    while (linhas->Next()) obtido += (*linhas)[0].AsString() + "," + (*linhas)[1].AsString() + ";";
    EXPECT_EQ(obtido, std::string(p->codprod) + "," + std::to_string(p->qde) + ".00;") << n;
  }
  EXPECT_EQ(e.Um(c, "select count(*) from PEDIDOS"), std::to_string(2 * rodadas));
  EXPECT_EQ(e.Um(c, "select count(*) from PEDIDOS P where not exists (select * from ITENS I where "
                    "I.ESTACAO = P.ESTACAO and I.NPEDIDO = P.NPEDIDO)"),
            "0");
  EXPECT_EQ(e.Um(c, "select count(*) from (select ESTACAO, NPEDIDO, ORDEM from ITENS group by ESTACAO, NPEDIDO, "
                    "ORDEM having count(*) > 1)"),
            "0");
  EXPECT_EQ(e.Um(c, "select count(*) from MOVEST"), std::to_string(2 * rodadas));
  // Every movement belongs to a closed line of its requisition, and each line's movements add up
  // to its quantity, lot by lot.
  EXPECT_EQ(e.Um(c, "select count(*) from ITENS I where I.ESTACAO = '01' and I.QDE <> (select coalesce(sum(M.QUANTIDADE), 0) "
                    "from MOVEST M where M.NPEDIDO = I.NPEDIDO and M.CODPROD = I.CODPROD and M.LOTE = I.NUMLOTEMEDICAM)"),
            "0");
  EXPECT_EQ(e.Um(c, "select count(*) from MOVEST M where not exists (select * from ITENS I where I.ESTACAO = '01' and "
                    "I.NPEDIDO = M.NPEDIDO and I.CODPROD = M.CODPROD and I.NUMLOTEMEDICAM = M.LOTE)"),
            "0");
  // The fiscal printer's setting is not "Nao": the expected balances fall.
  EXPECT_EQ(e.Um(c, "select SALDOPREVISTO from ESTLOTE where LOTE = 'L2401' and LABORATORIO = 'Almoxarifado'"),
            std::to_string(50 - kLuva.qde * rodadas) + ".00000000");
  EXPECT_EQ(e.Um(c, "select SALDOPREVISTO from ESTLOTE where LOTE = 'S100'"),
            std::to_string(500 - kSeringa.qde * rodadas) + ".00000000");
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select count(*) from ITENS"), "0");
}

// One desk of the user on the work area in this process: its own data modules (made the global
// ones while it acts) and its own screen (sharing the stand-in).
struct Mesa {
  TDM5& dm5;
  TDM& dm;
  TDM2& dm2;
  const Produto& produto;
  Estacao& e;
  std::string numero_na_tela{};

  template <typename F>
  void Age(F acao) {
    DM5 = &dm5, DM = &dm, DM2 = &dm2;
    std::swap(e.tela.numero, numero_na_tela);
    acao();
    std::swap(e.tela.numero, numero_na_tela);
    DM5 = &e.dm5, DM = &e.dm, DM2 = &e.dm2;
  }
  // "Abrir Requisição": a new requisition shows no lines.
  void Abre() {
    Age([&] {
      dm2.PEDIDOS.Append();
      ASSERT_EQ(dm2.PEDIDOS.State(), db::TDataSetState::dsInsert);
      EXPECT_EQ(dm2.ITENS.RecordCount(), 0) << ChaveAtual(dm2);
    });
  }
  // Its line; the screen then shows its own number and only its own line.
  void Adiciona() {
    Age([&] {
      AdicionaLinha(dm2, produto);
      EXPECT_EQ(e.tela.numero, ChaveAtual(dm2));
      EXPECT_EQ(dm2.ITENS.RecordCount(), 1) << ChaveAtual(dm2);
      EXPECT_EQ(dm2.ITENS.FieldByName("CODPROD").AsString(), produto.codprod) << ChaveAtual(dm2);
    });
  }
  int64_t Fecha() {
    int64_t numero = 0;
    Age([&] { numero = FechaRequisicao(dm, dm2); });
    return numero;
  }
};

constexpr int kRodadas = 50;

// Two desks of MARIA on one work area open requisitions and add lines at once, in every order,
// 50 times: each requisition closes with exactly the lines of the desk that added them.
TEST(RegrasPedido, TwoDesksOnOneWorkAreaEachCloseExactlyTheirOwnLines) {
  Estacao e;
  OutraSessao outra{e};
  Mesa a{e.dm5, e.dm, e.dm2, kLuva, e};
  Mesa b{outra.dm5, outra.dm, outra.dm2, kSeringa, e};
  e.dm2.PEDIDOS.Open();
  outra.dm2.PEDIDOS.Open();
  std::map<int64_t, const Produto*> de_quem;
  for (int r = 0; r < kRodadas; ++r) {
    SCOPED_TRACE(r);
    Mesa& primeira = r % 2 ? b : a;
    Mesa& segunda = r % 2 ? a : b;
    primeira.Abre();
    segunda.Abre();
    // Sometimes the later desk stores its header first; otherwise the first line stores it.
    if (r % 3 == 2) segunda.Age([&] { segunda.dm2.PEDIDOS.Post(); });
    if (r % 4 < 2) {
      primeira.Adiciona();
      segunda.Adiciona();
    } else {
      segunda.Adiciona();
      primeira.Adiciona();
    }
    Mesa& fecha_antes = r % 5 < 2 ? segunda : primeira;
    Mesa& fecha_depois = &fecha_antes == &primeira ? segunda : primeira;
    for (Mesa* m : {&fecha_antes, &fecha_depois}) {
      const int64_t n = m->Fecha();
      EXPECT_TRUE(de_quem.emplace(n, &m->produto).second) << "closed twice: " << n;
    }
    if (::testing::Test::HasFailure()) break;
  }
  ConfereFechadas(e, de_quem, kRodadas);
}

// The desk process of the test below: desk VELDORIN_TEST_MESA ("A" keys LUVA, "B" SERINGA) of
// MARIA on the installation in VELDORIN_TEST_PASTA. Each round it opens a requisition, waits
// until the other desk opened too, adds its line, waits for the other's line, and closes; the
// numbers it closed go to "fechadas.<desk>".
TEST(MesaFilha, DISABLED_AbreAdicionaEFecha) {
  namespace fs = std::filesystem;
  const char* pasta = std::getenv("VELDORIN_TEST_PASTA");
  const char* mesa = std::getenv("VELDORIN_TEST_MESA");
  ASSERT_TRUE(pasta && mesa);
  const std::string eu = mesa, outra = eu == "A" ? "B" : "A";
  const Produto& produto = eu == "A" ? kLuva : kSeringa;
  win::ScopedProgramFolder programa(pasta);
  startup::Config().Limpa();
  Tela tela;
  tela.EstacaoAtual = "01";
  tela.NomeUsuario = tela.UsuarioAtual = "MARIA";
  TelaAtual escopo_tela{tela};
  test::ScriptedDialogs caixas;
  TDM5 dm5;
  TDM4 dm4;
  TDM dm;
  TDM2 dm2;
  for (vcl::TDataModule* m : std::initializer_list<vcl::TDataModule*>{&dm5, &dm4, &dm, &dm2}) m->Create();
  DM5 = &dm5, DM = &dm, DM2 = &dm2;
  dm2.SQLDataSet("SQLDS_Pedidos").CommandText =
      "Select " + tela.CamposPedidos + " from PEDIDOS where VENDEDOR = 'MARIA' order by ESTACAO, NPEDIDO";
  dm2.PEDIDOS.Open();
  const fs::path barreira = fs::path(pasta) / "barreira";
  auto espera_a_outra = [&](int r, const char* etapa) {
    const std::string sufixo = "." + std::to_string(r) + "." + etapa;
    test::WriteBytes(barreira / (eu + sufixo), "");
    for (int i = 0; i < 30000 && !fs::exists(barreira / (outra + sufixo)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return fs::exists(barreira / (outra + sufixo));
  };
  std::string fechadas;
  for (int r = 0; r < kRodadas && !::testing::Test::HasFailure(); ++r) {
    SCOPED_TRACE(r);
    dm2.PEDIDOS.Append();
    ASSERT_EQ(dm2.PEDIDOS.State(), db::TDataSetState::dsInsert);
    EXPECT_EQ(dm2.ITENS.RecordCount(), 0);
    ASSERT_TRUE(espera_a_outra(r, "aberta"));
    AdicionaLinha(dm2, produto);
    EXPECT_EQ(tela.numero, ChaveAtual(dm2));
    EXPECT_EQ(dm2.ITENS.RecordCount(), 1) << ChaveAtual(dm2);
    ASSERT_TRUE(espera_a_outra(r, "adicionada"));
    fechadas += std::to_string(FechaRequisicao(dm, dm2)) + "\n";
  }
  test::WriteBytes(fs::path(pasta) / ("fechadas." + eu), fechadas);
  DM5 = nullptr, DM = nullptr, DM2 = nullptr;
}

// Two desk processes of MARIA on one work area open requisitions and add lines at the same
// moment, 50 times: each requisition closes with exactly the lines of the desk that added them.
TEST(RegrasPedido, TwoDeskProcessesOnOneWorkAreaEachCloseExactlyTheirOwnLines) {
  namespace fs = std::filesystem;
  Estacao e;
  fs::create_directories(e.install.Folder() / "barreira");
  setenv("VELDORIN_TEST_PASTA", e.install.Folder().c_str(), 1);
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string filtro = "--gtest_filter=MesaFilha.DISABLED_AbreAdicionaEFecha";
  std::string desabilitados = "--gtest_also_run_disabled_tests";
  char* argv[] = {const_cast<char*>(exe.c_str()), filtro.data(), desabilitados.data(), nullptr};
  std::vector<pid_t> mesas;
  for (const char* mesa : {"A", "B"}) {
    setenv("VELDORIN_TEST_MESA", mesa, 1);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    mesas.push_back(pid);
  }
  for (pid_t pid : mesas) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "desk process " << pid << " failed";
  }
  std::map<int64_t, const Produto*> de_quem;
  for (const auto& [mesa, produto] : {std::pair{"A", &kLuva}, std::pair{"B", &kSeringa}}) {
    const std::string arquivo = (e.install.Folder() / (std::string("fechadas.") + mesa)).string();
    ASSERT_TRUE(fs::exists(arquivo)) << mesa;
    for (const auto& linha : win::ReadTextLines(arquivo))
      EXPECT_TRUE(de_quem.emplace(std::stoll(linha), produto).second) << "closed twice: " << linha;
  }
  ConfereFechadas(e, de_quem, kRodadas);
}

TEST(RegrasPedido, TheFirstRequisitionOfAStationIsNumberOne) {
  Estacao e;
  e.dm2.PEDIDOS.Open();
  e.Abre();
  EXPECT_EQ(e.dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 1);
}

TEST(RegrasPedido, TheHealthUnitAndPrescriberCarryOverThroughTheShare) {
  Estacao e;
  e.dm2.PEDIDOS.Open();
  e.Abre();  // no file yet: empty, and no message
  EXPECT_EQ(e.dm2.PEDIDOS.FieldByName("NOME").AsString(), "");
  e.dm2.PEDIDOS.Edit();
  e.dm2.PEDIDOS.FieldByName("NOME").SetAsString("POSTO D'ÁVILA");
  e.dm2.PEDIDOS.FieldByName("MEDICO").SetAsString("DRA. ANA");
  e.dm2.PEDIDOS.Post();
  auto arquivo = e.install.Folder() / "unc/127.0.0.1/veldorin/Interfac01/PedidoAnt.txt";
  EXPECT_EQ(test::ReadBytes(arquivo), "POSTO D'\xC1VILA\r\n\r\nDRA. ANA\r\n\r\n\r\n");
  e.Abre();
  EXPECT_EQ(e.dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 2);
  EXPECT_EQ(e.dm2.PEDIDOS.FieldByName("NOME").AsString(), "POSTO D'ÁVILA");
  EXPECT_EQ(e.dm2.PEDIDOS.FieldByName("MEDICO").AsString(), "DRA. ANA");
}

TEST(RegrasPedido, ANotPrintedRequisitionRefusesTheNextOneEvenThroughTheScrollWarning) {
  Estacao e(test::Settings{{"IMPRESSAO OBRIGATORIA DA REQUISICAO", "Sim"}});
  e.PedidoNoBanco(e.dm2.SQLConnection1, 4, "Pedido");
  e.dm2.PEDIDOS.Open();
  e.caixas.Expect("ATENÇÃO: O pedido 01.4 NÃO FOI IMPRESSO AINDA (5).")
      .Expect("ATENÇÃO: O pedido 01.4 NÃO FOI IMPRESSO AINDA (3).");
  e.Abre();
  e.caixas.Expect("ATENÇÃO: O pedido 01.4 NÃO FOI IMPRESSO AINDA (5).");
  e.dm2.PEDIDOS.Insert();  // the second time only "(5)": "(3)" is shown once
  EXPECT_EQ(e.dm2.PEDIDOS.State(), db::TDataSetState::dsBrowse);
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select count(*) from PEDIDOS"), "1");
  EXPECT_TRUE(ParadaNaoImpresso);
}

TEST(RegrasPedido, TheCapacityCheckMovesTheDeliveryDateAtTheLimitSkippingSunday) {
  Estacao e;
  e.tela.CapacidadeDiaria = 10;
  e.dm2.SQLConnection1.ExecuteDirect("update PADRAO set DATAENTREGA = '2026-03-14'");  // a Saturday
  e.PedidoNoBanco(e.dm.SQLConnection1, 20, "Pedido", 6);
  e.PedidoNoBanco(e.dm.SQLConnection1, 21, "Repos", 4);
  e.PedidoNoBanco(e.dm.SQLConnection1, 22, "Requis", 50);  // other kinds do not count
  e.caixas.Expect(
      "ATENÇÃO: Foi atingida a capacidade de manipulação (10 fórmulas) para entrega na data 14/03/26.\r"
      "A Data de Entrega dos próximos pedidos será 16/03/26");
  e.dm.VerificaCapacidadeEntrega();
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select DATAENTREGA from PADRAO"), "16/03/2026");
  EXPECT_EQ(e.tela.ProximaDataEntrega, (win::DateTime{2026, 3, 16}));
  // Below the limit nothing moves.
  e.dm.VerificaCapacidadeEntrega();
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select DATAENTREGA from PADRAO"), "16/03/2026");
}

TEST(RegrasPedido, AnswerYesToTheCashierQuestionKeepsTheCurrentCashier) {
  Estacao e(test::Settings{{"MOSTRAR CAMPOS DO CAIXA NA TELA DE PEDIDOS", "Sim"}});
  CaixaAtual = "CAIXA 2";  // scheduled for 18:00; at 09:30 "CAIXA 1" (12:00) is proposed
  CaixaProposto.clear();
  e.dm2.PEDIDOS.Open();
  e.caixas.Expect(
      "O caixa está fora do horário previsto na tabela de Operadores de Caixa. Deseja criar o pedido com esse "
      "mesmo Caixa?",
      vcl::ModalResult::Yes);
  e.Abre();
  EXPECT_EQ(CaixaAtual, "CAIXA 2");
  EXPECT_EQ(e.dm2.PEDIDOS.FieldByName("CAIXA").AsString(), "CAIXA 2");
  // No takes the proposed cashier and stores it in the station's configuration.
  e.caixas.Expect(
      "O caixa está fora do horário previsto na tabela de Operadores de Caixa. Deseja criar o pedido com esse "
      "mesmo Caixa?",
      vcl::ModalResult::No);
  e.Abre();
  EXPECT_EQ(CaixaAtual, "CAIXA 1");
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select CAIXA from CONFIG"), "CAIXA 1");
  EXPECT_EQ(e.dm2.PEDIDOS.FieldByName("CAIXAQ").AsString(), "CAIXA 1");
}

TEST(RegrasPedido, YesKeepsACashierWhoseTimeHasPassedAndStoresIt) {
  Estacao e(test::Settings{{"MOSTRAR CAMPOS DO CAIXA NA TELA DE PEDIDOS", "Sim"}});
  e.relogio.Set(win::DateTime{2026, 3, 14, 13, 0});
  CaixaAtual = "CAIXA 1";  // scheduled for 12:00, already past; "CAIXA 2" (18:00) is proposed
  CaixaProposto.clear();
  e.dm2.PEDIDOS.Open();
  e.caixas.Expect(
      "O caixa está fora do horário previsto na tabela de Operadores de Caixa. Deseja criar o pedido com esse "
      "mesmo Caixa?",
      vcl::ModalResult::Yes);
  e.Abre();
  EXPECT_EQ(CaixaAtual, "CAIXA 1");
  const std::string numero = e.dm2.PEDIDOS.FieldByName("NPEDIDO").AsString();
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select CAIXA || '|' || CAIXAQ from PEDIDOS where NPEDIDO = " + numero),
            "CAIXA 1|CAIXA 1");
}

// Item lines: key and position from the header, placeholder product, write-through, lots.
TEST(RegrasItens, NewLinesTakeTheHeaderKeyAndTheNextPosition) {
  Estacao e;
  e.PedidoNoBanco(e.dm2.SQLConnection1, 7);
  for (int ordem : {1, 2, 5})
    e.dm2.SQLConnection1.ExecuteDirect("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, ORDEM, DESCRICAO) values "
                                       "('01', 7, ?, ?, 'LUVA')", {"P" + std::to_string(ordem), ordem});
  e.dm2.PEDIDOS.Open();
  ASSERT_EQ(e.dm2.ITENS.RecordCount(), 3);
  e.dm2.ITENS.Append();
  EXPECT_EQ(e.tela.chamadas, std::vector<std::string>{"AbrePesquisaItem"});
  e.dm2.ITENS.FieldByName("DESCRICAO").SetAsString("GAZE");
  e.dm2.ITENS.Post();
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1,
                 "select ESTACAO || NPEDIDO || '|' || CODPROD || '|' || ORDEM || '|' || QDE || '|' || LABORATORIO "
                 "from ITENS where DESCRICAO = 'GAZE'"),
            "017|0000000000000|6|1.00000000|Almoxarifado");
  EXPECT_TRUE(PedidoAlterado);
  e.dm2.ITENS.Delete();
  EXPECT_EQ(e.tela.chamadas.back(), "CalculaTotaisPedido");
  EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select count(*) from ITENS"), "3");
}

// Quantities as typed, and what the line holds once saved by any road: above 1,000,000 the
// quantity becomes 0; a number too long for the column is refused with a message naming the
// column's limit, and the line keeps its quantity.
TEST(RegrasItens, AQuantityAboveTheLimitIsSavedAsZeroAndAnOverlongOneIsRefused) {
  struct Caso {
    const char* digitado;
    const char* gravado;
    bool recusado;
  };
  const Caso casos[] = {{"2.5", "2.50000000", false},
                        {"1000000", "1000000.00000000", false},
                        {"1000000.00000001", "0.00000000", false},
                        {"9999999.99999999", "0.00000000", false},
                        {"9999999.999999995", "2.50000000", true},
                        {"10000000", "2.50000000", true},
                        {"92233720368", "2.50000000", true},
                        {"99999999999", "2.50000000", true},
                        {"-99999999999", "2.50000000", true}};
  Estacao e;
  e.PedidoNoBanco(e.dm2.SQLConnection1, 7);
  e.dm2.PEDIDOS.Open();
  e.dm2.ITENS.Append();
  e.dm2.ITENS.FieldByName("DESCRICAO").SetAsString("GAZE");
  e.dm2.ITENS.Post();
  for (const Caso& c : casos) {
    e.dm2.ITENS.Edit();
    e.dm2.ITENS.FieldByName("QDE").SetAsString("2.5");
    e.dm2.ITENS.Post();
    e.dm2.ITENS.Edit();
    if (c.recusado) {
      try {
        e.dm2.ITENS.FieldByName("QDE").SetAsString(c.digitado);
        ADD_FAILURE() << c.digitado << " was accepted";
      } catch (const win::EConvertError& erro) {
        // The column's own limit: QDE is numeric(15,8) in the work area.
        EXPECT_EQ(std::string(erro.what()), std::string("Valor inválido para o campo QDE. O número ") + c.digitado +
                                                " é grande demais: o limite do campo é 9999999.99999999.");
      }
    } else {
      e.dm2.ITENS.FieldByName("QDE").SetAsString(c.digitado);
    }
    e.dm2.ITENS.Post();
    EXPECT_EQ(e.Um(e.dm2.SQLConnection1, "select QDE from ITENS where DESCRICAO = 'GAZE'"), c.gravado) << c.digitado;
  }
}

// A line the database refuses is told to the clerk when the requisition changes; the grid then
// shows the new requisition's lines, and editing them changes that requisition only.
TEST(RegrasItens, ARefusedLineIsToldAndTheGridFollowsTheHeader) {
  Estacao e;
  auto& c = e.dm2.SQLConnection1;
  for (int n : {7, 8}) {
    e.PedidoNoBanco(c, n);
    e.ItemNoBanco(n, "P" + std::to_string(n), "LUVA " + std::to_string(n));
  }
  c.ExecuteDirect("create exception ITENS_BLOQUEADO 'tabela bloqueada'");
  c.ExecuteDirect("create trigger ITENS_FALHA for ITENS before update as begin "
                  "if (new.NPEDIDO = 7) then exception ITENS_BLOQUEADO; end");
  e.dm2.PEDIDOS.Open();
  ASSERT_EQ(e.dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 7);
  e.dm2.ITENS.Edit();
  e.dm2.ITENS.FieldByName("DESCRICAO").SetAsString("LUVA NITRÍLICA");
  std::string erro;
  try {
    e.dm2.ITENS.Post();
  } catch (const db::EDatabaseError& x) {
    erro = x.what();
  }
  ASSERT_NE(erro.find("tabela bloqueada"), std::string::npos) << erro;
  e.caixas.Expect("Não foi possível gravar os itens da requisição; a alteração foi descartada:\r" + erro);
  e.dm2.PEDIDOS.Next();
  EXPECT_EQ(e.dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 8);
  ASSERT_EQ(e.dm2.ITENS.RecordCount(), 1);
  EXPECT_EQ(e.dm2.ITENS.FieldByName("NPEDIDO").AsInteger(), 8);
  EXPECT_EQ(e.dm2.ITENS.ChangeCount(), 0);
  e.dm2.ITENS.Edit();
  e.dm2.ITENS.FieldByName("DESCRICAO").SetAsString("LUVA P");
  e.dm2.ITENS.Post();
  EXPECT_EQ(e.Um(c, "select list(NPEDIDO || ':' || DESCRICAO, ';') from (select * from ITENS order by NPEDIDO)"),
            "7:LUVA 7;8:LUVA P");
}

// The server restarts under the desk: lines are written on a new attachment; while it is down
// the typed line stays pending and the header does not move; once it is back the line is written.
TEST(RegrasItens, LinesSurviveALostConnectionAndAStoppedServer) {
  Estacao e({}, true);
  auto& c = e.dm2.SQLConnection1;
  for (int n : {7, 8}) {
    e.PedidoNoBanco(c, n);
    e.ItemNoBanco(n, "P" + std::to_string(n), "LUVA " + std::to_string(n));
  }
  db::TSQLConnection outro;
  outro.Params = c.Params;
  auto linha = [&] { return e.Um(outro, "select DESCRICAO from ITENS where NPEDIDO = 7"); };
  auto muda = [&](const std::string& descricao) {
    e.dm2.ITENS.Edit();
    e.dm2.ITENS.FieldByName("DESCRICAO").SetAsString(descricao);
    e.dm2.ITENS.Post();
  };
  e.dm2.PEDIDOS.Open();
  outro.ExecuteDirect("delete from mon$attachments where mon$attachment_id <> current_connection");
  muda("LUVA P");
  EXPECT_EQ(linha(), "LUVA P");

  e.servidor->Stop();
  std::string erro;
  try {
    muda("LUVA M");
  } catch (const db::EDatabaseError& x) {
    erro = x.what();
  }
  ASSERT_NE(erro.find("Não foi possível conectar ao servidor de banco de dados."), std::string::npos) << erro;
  EXPECT_EQ(e.dm2.ITENS.ChangeCount(), 1);
  e.caixas.Expect(
      "O servidor de banco de dados não responde; os itens digitados foram mantidos nesta requisição. Tente "
      "novamente quando a conexão voltar.\r" + erro);
  EXPECT_THROW(e.dm2.PEDIDOS.Next(), win::EAbort);
  EXPECT_EQ(e.dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 7);
  EXPECT_EQ(e.dm2.ITENS.FieldByName("DESCRICAO").AsString(), "LUVA M");

  e.servidor->Start();
  e.dm2.GravaItensPendentes();  // as leaving the screen does
  EXPECT_EQ(linha(), "LUVA M");
  EXPECT_EQ(e.dm2.ITENS.ChangeCount(), 0);
  e.dm2.PEDIDOS.Next();
  EXPECT_EQ(e.dm2.PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 8);
  EXPECT_EQ(e.dm2.ITENS.FieldByName("DESCRICAO").AsString(), "LUVA 8");
  EXPECT_EQ(linha(), "LUVA M");
  // The server's address carries its port here, so it names no share for the carried-over file.
  e.caixas.Expect("Não foi possível salvar a Unidade de Saúde e o Profissional de Saúde para o próximo pedido.");
  e.Abre();  // a new requisition after the restart, through every module's new attachment
  EXPECT_EQ(e.Um(outro, "select list(NPEDIDO) from (select NPEDIDO from PEDIDOS order by NPEDIDO)"), "7,8,9");
}

TEST(RegrasItens, TheFirstLineIsOneAndAFormulaOrderDropsIt) {
  Estacao e;
  e.PedidoNoBanco(e.dm2.SQLConnection1, 7);
  e.dm2.PEDIDOS.Open();
  e.dm2.ITENS.Append();
  EXPECT_EQ(e.dm2.ITENS.FieldByName("ORDEM").AsInteger(), 1);
  e.dm2.ITENS.Cancel();
  e.tela.RecusaPedidoFormula = true;
  e.tela.chamadas.clear();
  e.dm2.ITENS.Append();
  EXPECT_EQ(e.tela.chamadas, (std::vector<std::string>{"AbrePesquisaItem", "ApagaItensEmBranco"}));
}

TEST(RegrasItens, TheLotsOfTheLineLoadOnlyWithTheStockPanelInFront) {
  Estacao e;
  e.PedidoNoBanco(e.dm2.SQLConnection1, 7);
  e.ItemNoBanco(7, "0000000000101", "X");
  e.dm2.PEDIDOS.Open();
  EXPECT_FALSE(e.dm.EstLote.Active());  // the stock panel is not in front
  e.tela.estoque = true;
  e.dm2.ITENS.First();
  ASSERT_TRUE(e.dm.EstLote.Active());
  ASSERT_GT(e.dm.EstLote.RecordCount(), 0);
  std::string validades;
  for (e.dm.EstLote.First(); !e.dm.EstLote.Eof(); e.dm.EstLote.Next()) {
    EXPECT_EQ(e.dm.EstLote.FieldByName("CODIGO").AsString(), "0000000000101");
    EXPECT_EQ(e.dm.EstLote.FieldByName("SITUACAO").AsString(), "Estoque");
    validades += e.dm.EstLote.FieldByName("VALIDADE").AsString() + ";";
  }
  std::string esperado;
  auto lotes = e.dm.SQLConnection1.Query(
      "select VALIDADE from ESTLOTE where CODIGO = '0000000000101' and SITUACAO = 'Estoque' order by VALIDADE");
  while (lotes->Next()) esperado += (*lotes)[0].AsString() + ";";
  EXPECT_EQ(validades, esperado);
}

}  // namespace
}  // namespace veldorin::data
