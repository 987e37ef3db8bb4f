// The requisition header on the real form: opening with its limit and numbering, the type
// change, every user's open requisitions and the take-over, restoring from the main database,
// the requester formatting and the requesting-unit lookup.
#include <QAbstractItemView>
#include <QComboBox>
#include <QTimer>
#include <QToolButton>

#include "data/Sql.h"
#include "platform/db/SQLConnection.h"
#include "screens/FormataNome.h"
#include "screens/TForm3.h"
#include "tests/screens/TForm1Fixture.h"

namespace veldorin::screens::test {
namespace {

class CabecalhoTest : public Form1Test {
 protected:
  void Abre(Settings settings = {}) {
    Start(std::move(settings));
    Show();
    Login("MARIA", "1234");
  }
  data::TDM2& Dm2() { return *data::DM2; }
  std::string Interface(const std::string& sql) {
    auto cursor = Dm2().SQLConnection1.Query(sql);
    return cursor->Next() ? (*cursor)[0].AsString() : "<no row>";
  }
  void Pedido(const std::string& valores) {
    Dm2().SQLConnection1.ExecuteDirect(
        "insert into PEDIDOS (ESTACAO, NPEDIDO, VENDEDOR, IMPORTADO, TIPOPEDIDO) values (" + valores + ")");
  }
};

TEST_F(CabecalhoTest, OpeningAboveTheLimitIsRefusedAndLeavesNoRow) {
  Start();
  for (int n : {1, 2, 3}) Pedido("'01', " + std::to_string(n) + ", 'MARIA', 'S', 'Requis'");
  Write("QdeMaxPed.txt", "2\r\n");
  Show();
  Login("MARIA", "1234");
  dialogs_.Expect(
      "Não é permitido manter mais que 3 pedidos abertos. Para abrir um novo pedido será necessário fechar um ou "
      "mais dos pedidos que encontram-se abertos no momento.");
  form_->Button("BotAddItem").Click();
  EXPECT_EQ(Dm2().PEDIDOS.State(), db::TDataSetState::dsEdit);
  EXPECT_EQ(Interface("select count(*) from PEDIDOS"), "3");
}

TEST_F(CabecalhoTest, ANewRequisitionIsNumberedAfterTheMainDatabaseAndTakesThePaymentForm) {
  Start();
  Main("insert into PEDIDOS (ESTACAO, NPEDIDO, VENDEDOR) values ('01', 41, 'JOSE')");
  Pedido("'01', 7, 'MARIA', 'S', 'Requis'");
  Show();
  Login("MARIA", "1234");
  form_->Button("BotAddItem").Click();
  auto& pedidos = Dm2().PEDIDOS;
  ASSERT_EQ(pedidos.State(), db::TDataSetState::dsInsert);
  EXPECT_EQ(pedidos.FieldByName("NPEDIDO").AsInteger(), 42);
  EXPECT_EQ(pedidos.FieldByName("FORMAPAGAMENTO").AsString(),
            MainValue("select first 1 FORMAPAGTO from FORMAPAG order by FORMAPAGTO"));
  EXPECT_EQ(Focused(), "DBEdit18");
  pedidos.Post();
  EXPECT_EQ(Interface("select VENDEDOR from PEDIDOS where ESTACAO = '01' and NPEDIDO = 42"), "MARIA");
  EXPECT_EQ(pedidos.RecordCount(), 2);
}

// The station's cashier comes from its options row: in its schedule it goes into the new
// requisition at once; past it, the question is asked, Yes keeps it and No takes the proposed one.
TEST_F(CabecalhoTest, TheCashierComesFromTheStationsOptionsAndItsQuestionIsAsked) {
  struct Caso {
    int hora;
    std::optional<Answer> resposta;
    const char* caixa;
  };
  const Caso casos[] = {{10, std::nullopt, "CAIXA 1"}, {13, Answer::Yes, "CAIXA 1"}, {13, Answer::No, "CAIXA 2"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.hora) + "h");
    app_.reset();
    data::CaixaAtual.clear();
    data::CaixaProposto.clear();
    clock_.Set(win::DateTime{.year = 2026, .month = 12, .day = 11, .hour = c.hora});
    Abre({{"MOSTRAR CAMPOS DO CAIXA NA TELA DE PEDIDOS", "Sim"}});
    EXPECT_EQ(data::CaixaAtual, "CAIXA 1");
    if (c.resposta)
      dialogs_.Expect(
          "O caixa está fora do horário previsto na tabela de Operadores de Caixa. Deseja criar o pedido com esse "
          "mesmo Caixa?",
          *c.resposta);
    form_->Button("BotAddItem").Click();
    auto& pedidos = Dm2().PEDIDOS;
    ASSERT_EQ(pedidos.State(), db::TDataSetState::dsInsert);
    const std::string numero = pedidos.FieldByName("NPEDIDO").AsString();
    pedidos.Post();
    EXPECT_EQ(Interface("select CAIXA || '|' || CAIXAQ from PEDIDOS where NPEDIDO = " + numero),
              std::string(c.caixa) + "|" + c.caixa);
    EXPECT_EQ(Interface("select CAIXA from CONFIG"), c.caixa);
  }
}

TEST_F(CabecalhoTest, ChangingTheTypeToCancelAsksFirst) {
  for (auto resposta : {Answer::Yes, Answer::No}) {
    SCOPED_TRACE(resposta == Answer::Yes ? "Yes" : "No");
    app_.reset();
    Start();
    Pedido("'01', 3, 'MARIA', 'S', 'Requis'");
    Show();
    Login("MARIA", "1234");
    auto& tipo = form_->DBComboBox("DBComboBox5");
    tipo.SetFocus();
    tipo.SetText("Cancel");
    dialogs_.Expect("Tem certeza que deseja cancelar este pedido?", resposta);
    tipo.OnChange(tipo);
    EXPECT_EQ(Interface("select TIPOPEDIDO from PEDIDOS where NPEDIDO = 3"),
              resposta == Answer::Yes ? "Cancel" : "Requis");
    EXPECT_EQ(tipo.Text(), resposta == Answer::Yes ? "Cancel" : "Requis");
  }
}

// The type chosen with the mouse from the open box: the type the requisition already has changes
// nothing (its dates stay), another one runs the change with its dates.
TEST_F(CabecalhoTest, OnlyARealChangeOfTypeRewritesTheDates) {
  const struct {
    const char* escolhido;
    const char* datas;
  } casos[] = {
      {"Requis", "2026-01-05|08:30:00.0000|2026-01-06|2026-01-07|Requis"},
      {"Cancel", "2026-12-11|10:00:00.0000|2026-12-11|2026-01-07|Cancel"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.escolhido);
    app_.reset();
    Start(Settings{{"ATUALIZAR DATAS SE FOR ALTER. O TIPO DO PEDIDO", "Sim"}});
    Dm2().SQLConnection1.ExecuteDirect(
        "insert into PEDIDOS (ESTACAO, NPEDIDO, VENDEDOR, IMPORTADO, TIPOPEDIDO, DATAPEDIDO, HORAPEDIDO, "
        "DATAENTREGA, DATAPAGAMENTO) values ('01', 3, 'MARIA', 'S', 'Requis', '2026-01-05', '08:30:00', "
        "'2026-01-06', '2026-01-07')");
    Show();
    Login("MARIA", "1234");
    auto& tipo = form_->DBComboBox("DBComboBox5");
    auto* caixa = static_cast<QComboBox*>(tipo.Widget());
    QTest::mouseClick(caixa, Qt::LeftButton);
    ASSERT_TRUE(caixa->view()->isVisible());
    // The list takes no release in its first moments (Qt's guard against the opening click).
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    const QModelIndex item = caixa->model()->index(caixa->findText(caso.escolhido), 0);
    if (std::string(caso.escolhido) == "Cancel") dialogs_.Expect("Tem certeza que deseja cancelar este pedido?", Answer::Yes);
    QTest::mouseClick(caixa->view()->viewport(), Qt::LeftButton, {}, caixa->view()->visualRect(item).center());
    EXPECT_FALSE(caixa->view()->isVisible());
    form_->Button("BitBtn7").SetFocus();
    if (Dm2().PEDIDOS.State() != db::TDataSetState::dsBrowse) Dm2().PEDIDOS.Post();
    Dm2().PEDIDOS.ApplyUpdates(-1);
    EXPECT_EQ(Interface("select DATAPEDIDO || '|' || HORAPEDIDO || '|' || DATAENTREGA || '|' || DATAPAGAMENTO || '|' "
                        "|| TIPOPEDIDO from PEDIDOS where NPEDIDO = 3"),
              caso.datas);
  }
}

// The type box takes no key but Enter, which moves on: Space opens no list, a letter changes
// no type.
TEST_F(CabecalhoTest, TheTypeBoxTakesOnlyEnter) {
  Start();
  Pedido("'01', 3, 'MARIA', 'S', 'Requis'");
  Show();
  Login("MARIA", "1234");
  auto& tipo = form_->DBComboBox("DBComboBox5");
  auto* caixa = static_cast<QComboBox*>(tipo.Widget());
  for (Qt::Key tecla : {Qt::Key_Space, Qt::Key_C, Qt::Key_Down, Qt::Key_F4}) {
    SCOPED_TRACE(tecla);
    tipo.SetFocus();
    Key(tecla);
    EXPECT_FALSE(caixa->view()->isVisible());
    if (caixa->view()->isVisible()) caixa->hidePopup();
    EXPECT_EQ(tipo.Text(), "Requis");
    EXPECT_EQ(Focused(), "DBComboBox5");
  }
  Key(Qt::Key_Return);
  EXPECT_FALSE(caixa->view()->isVisible());
  EXPECT_NE(Focused(), "DBComboBox5");
  EXPECT_EQ(Interface("select TIPOPEDIDO from PEDIDOS where NPEDIDO = 3"), "Requis");
}

TEST_F(CabecalhoTest, AnotherUsersRequisitionIsBroughtIntoMyList) {
  Start();
  Pedido("'01', 3, 'MARIA', 'S', 'Requis'");
  Pedido("'02', 8, 'JOSE', 'S', 'Requis'");
  Show();
  Login("MARIA", "1234");
  auto& pedidos = Dm2().PEDIDOS;
  EXPECT_EQ(pedidos.RecordCount(), 1);
  form_->MenuItem("Vertodosospedidosabertosnomomento1").Click();
  EXPECT_TRUE(form_->Panel("Painel_Pedidos_Abertos").Visible());
  EXPECT_EQ(pedidos.RecordCount(), 2);
  ASSERT_TRUE(pedidos.Locate("ESTACAO;NPEDIDO", {db::Value("02"), db::Value(int64_t{8})}));
  form_->MenuItem("razerestepedidoparaminhareadetrabalho1").Click();
  EXPECT_EQ(Interface("select VENDEDOR from PEDIDOS where NPEDIDO = 8"), "MARIA");
  form_->Button("BitBtn41").Click();
  EXPECT_FALSE(form_->Panel("Painel_Pedidos_Abertos").Visible());
  EXPECT_EQ(pedidos.RecordCount(), 2);
}

// Another station closes the requisition that is current in the open-requisition list: the list
// still closes, and the requisition is gone from it.
TEST_F(CabecalhoTest, TheOpenListClosesAfterAnotherStationClosedItsCurrentRequisition) {
  Start();
  Pedido("'01', 3, 'MARIA', 'S', 'Requis'");
  Pedido("'02', 8, 'JOSE', 'S', 'Requis'");
  Show();
  Login("MARIA", "1234");
  form_->MenuItem("Vertodosospedidosabertosnomomento1").Click();
  auto& pedidos = Dm2().PEDIDOS;
  ASSERT_TRUE(pedidos.Locate("ESTACAO;NPEDIDO", {db::Value("02"), db::Value(int64_t{8})}));
  Dm2().SQLConnection1.ExecuteDirect("delete from PEDIDOS where ESTACAO = '02' and NPEDIDO = 8");
  form_->Button("BitBtn41").Click();
  EXPECT_FALSE(form_->Panel("Painel_Pedidos_Abertos").Visible());
  EXPECT_TRUE(pedidos.Active());
  EXPECT_EQ(pedidos.RecordCount(), 1);
  EXPECT_EQ(pedidos.FieldByName("NPEDIDO").AsInteger(), 3);
}

TEST_F(CabecalhoTest, ARequisitionOfTheMainDatabaseIsRestoredWithItsItems) {
  Start();
  Main("insert into PEDIDOS (ESTACAO, NPEDIDO, VENDEDOR, NOME, PACIENTE, TIPOPEDIDO) values "
       "('01', 55, 'JOSE', 'POSTO D''ÁVILA', 'Ana Souza', 'Requis')");
  Main("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, QDE, ORDEM) values "
       "('01', 55, '0000000000104', 'GAZE ESTÉRIL 7,5 X 7,5 CM', 3, 1)");
  Show();
  Login("MARIA", "1234");
  auto& central = data::DM->PEDIDOS;
  central.Close();
  data::DM->SQLDataSet("SQLDS_Pedidos").CommandText =
      "select " + form_->CamposPedidos + " from PEDIDOS where ESTACAO = '01' and NPEDIDO = 55";
  central.Open();
  ASSERT_EQ(central.RecordCount(), 1);
  if (!data::DM->ITENS.Active()) data::DM->ITENS.Open();
  ASSERT_EQ(data::DM->ITENS.RecordCount(), 1);
  form_->RestauraPedido();
  EXPECT_EQ(Interface("select NOME || '|' || PACIENTE || '|' || VENDEDOR from PEDIDOS where NPEDIDO = 55"),
            "POSTO D'ÁVILA|Ana Souza|MARIA");
  EXPECT_EQ(Interface("select DESCRICAO || '|' || QDE from ITENS where NPEDIDO = 55"),
            "GAZE ESTÉRIL 7,5 X 7,5 CM|3.00000000");
  // A second restore finds it in the work area and copies nothing.
  form_->RestauraPedido();
  EXPECT_EQ(Interface("select count(*) from PEDIDOS where NPEDIDO = 55"), "1");
}

TEST(FormataNome, Examples) {
  const std::pair<const char*, const char*> casos[] = {
      {"JOSE CARLOS PEREIRA SILVA", "Jose Carlos P. Silva"},
      {"MARIA DE SOUZA LIMA", "Maria de Souza Lima"},
      {"ANA MARIA DOS SANTOS FERREIRA", "Ana Maria S. Ferreira"},
      {"   joão    DA   silva  ", "João da Silva"},
      {"  ana  souza ", "Ana Souza"},
      {"", ""},
      {"ÉRICA ÁVILA ÚRSULA ", "Érica Ávila Úrsula"},
      {"pedro de alcantara da silva", "Pedro de Alcantara Silva"},
  };
  for (auto [entrada, saida] : casos) EXPECT_EQ(FormataNome(entrada), saida) << entrada;
}

TEST_F(CabecalhoTest, LeavingTheRequesterFormatsIt) {
  Start();
  Pedido("'01', 3, 'MARIA', 'S', 'Requis'");
  Show();
  Login("MARIA", "1234");
  form_->DBEdit("DBEdit3").SetFocus();
  Type("MARIA DE SOUZA LIMA");
  Key(Qt::Key_Return);
  Dm2().PEDIDOS.Post();
  EXPECT_EQ(Interface("select PACIENTE from PEDIDOS where NPEDIDO = 3"), "Maria de Souza Lima");
}

// The requester typed and not left is saved in the formatted form whichever road saves it: the
// desktop's close command, the navigator's save button, a new requisition opened by Alt+A.
TEST_F(CabecalhoTest, EveryRoadSavesTheRequesterFormatted) {
  enum class Via { FechaJanela, Navegador, NovaRequisicao };
  const std::pair<Via, const char*> vias[] = {
      {Via::FechaJanela, "close command"}, {Via::Navegador, "navigator"}, {Via::NovaRequisicao, "Alt+A"}};
  for (const auto& [via, nome] : vias) {
    SCOPED_TRACE(nome);
    app_.reset();
    Start();
    Pedido("'01', 3, 'MARIA', 'S', 'Requis'");
    Show();
    Login("MARIA", "1234");
    QTest::mouseClick(form_->DBEdit("DBEdit3").Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(Focused(), "DBEdit3");
    Type("dra ana lima");
    switch (via) {
      case Via::FechaJanela:
        form_->Widget()->close();
        EXPECT_FALSE(form_->IsShown());
        break;
      case Via::Navegador:
        ClickNavigatorOk();
        break;
      case Via::NovaRequisicao:
        QTest::keyClick(Target(), Qt::Key_A, Qt::AltModifier);
        EXPECT_EQ(Dm2().PEDIDOS.State(), db::TDataSetState::dsInsert);
        break;
    }
    EXPECT_EQ(Interface("select PACIENTE from PEDIDOS where ESTACAO = '01' and NPEDIDO = 3"), "Dra Ana Lima");
  }
}

// "Qde Pedidos abertos" follows the work area when the window becomes active again: another desk
// on the same work area opened one requisition and later closed two.
TEST_F(CabecalhoTest, TheOpenCountFollowsTheWorkAreaWhenTheWindowIsActivated) {
  Start();
  Pedido("'01', 1, 'MARIA', 'S', 'Requis'");
  Pedido("'01', 2, 'MARIA', 'S', 'Requis'");
  Pedido("'01', 9, 'JOSE', 'S', 'Requis'");  // another user's: not counted
  Show();
  Login("MARIA", "1234");
  auto& rotulo = form_->Label("LQdePed");
  ASSERT_EQ(rotulo.Caption(), "Qde Pedidos abertos: 2");
  // The other desk works through a connection of its own.
  db::TSQLConnection outra;
  outra.DriverName = Dm2().SQLConnection1.DriverName;
  outra.VendorLib = Dm2().SQLConnection1.VendorLib;
  outra.Params = Dm2().SQLConnection1.Params;
  outra.Open();
  QWidget outraJanela;
  auto volta = [&] {
    outraJanela.show();
    outraJanela.activateWindow();
    QTest::qWait(20);
    form_->Widget()->activateWindow();
    QTest::qWait(20);
  };
  outra.ExecuteDirect("insert into PEDIDOS (ESTACAO, NPEDIDO, VENDEDOR, IMPORTADO, TIPOPEDIDO) values "
                      "('01', 3, 'MARIA', 'S', 'Requis')");
  EXPECT_EQ(rotulo.Caption(), "Qde Pedidos abertos: 2");
  volta();
  EXPECT_EQ(rotulo.Caption(), "Qde Pedidos abertos: 3");
  outra.ExecuteDirect("delete from PEDIDOS where ESTACAO = '01' and NPEDIDO in (1, 3)");
  volta();
  EXPECT_EQ(rotulo.Caption(), "Qde Pedidos abertos: 1");
}

TEST_F(CabecalhoTest, TheUnitOfTheLastRequisitionIsCarriedOverThroughTheShare) {
  Abre({{"IP DO SERVIDOR CENTRAL", "srv"}, {"NOME DO COMPARTILHAMENTO DA PASTA VELDORIN", "veld"}});
  Write("unc/srv/veld/Interfac01/PedidoAnt.txt", "POSTO D'\xC1VILA\r\n12345\r\nDRA. HELENA\r\nCRM\r\nSP\r\n");
  form_->Button("BotAddItem").Click();
  auto& pedidos = Dm2().PEDIDOS;
  ASSERT_EQ(pedidos.State(), db::TDataSetState::dsInsert);
  EXPECT_EQ(pedidos.FieldByName("NOME").AsString(), "POSTO D'ÁVILA");
  pedidos.FieldByName("NOME").SetAsString("UBS CENTRO");
  pedidos.Post();
  form_->Button("BotAddItem").Click();
  EXPECT_EQ(pedidos.FieldByName("NOME").AsString(), "UBS CENTRO");
  pedidos.Post();
  EXPECT_EQ(Interface("select count(*) from PEDIDOS where NOME = 'UBS CENTRO'"), "2");
}

// A printed requisition under the lock setting asks for the password on entering the date;
// an "Orçam" one never does.
TEST_F(CabecalhoTest, APrintedRequisitionAsksForThePassword) {
  for (const char* tipo : {"Requis", "Orçam"}) {
    SCOPED_TRACE(tipo);
    app_.reset();
    Start(Settings{{"BLOQUEIO DA ALTERACAO DO PEDIDO APOS IMPRESSAO", "Bloquear completamente"}});
    Dm2().SQLConnection1.ExecuteDirect(
        std::string("insert into PEDIDOS (ESTACAO, NPEDIDO, VENDEDOR, IMPORTADO, TIPOPEDIDO, VETF) values "
                    "('01', 3, 'MARIA', 'S', '") + tipo + "', '01')");
    Show();
    Login("MARIA", "1234");
    const bool bloqueia = std::string(tipo) == "Requis";
    if (bloqueia) dialogs_.Expect("Bloquear completamente");
    form_->DBEdit("DBEdit14").SetFocus();
    EXPECT_EQ(form_->Panel("PainelSenha").Visible(), bloqueia);
    EXPECT_EQ(Focused(), bloqueia ? "Edit1" : "DBEdit14");
  }
}

// Leaving "Responsável" of a requisition with items moves the focus to "Imprimir", whether the
// attendant is left by Enter or by a click elsewhere; an empty mandatory attendant keeps the
// cursor there with its message.
TEST_F(CabecalhoTest, LeavingTheAttendantByKeyOrClick) {
  struct Caso {
    const char* nome;
    const char* atendente;  // RECEBIDOPOR of the requisition
    bool clique;            // a click on "Solicitante" (else Enter)
    const char* mensagem;
    const char* foco;
  };
  const Caso casos[] = {
      {"Enter, with items", "ANA", false, "", "ImprimirPedido"},
      {"click, with items", "ANA", true, "", "ImprimirPedido"},
      {"Enter, empty", "", false, "ATENÇÃO: O nome do vendedor não foi informado.", "DBEdit18"},
      {"click, empty", "", true, "ATENÇÃO: O nome do vendedor não foi informado.", "DBEdit18"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    app_.reset();
    Start(Settings{{"ATENDENTE OBRIGATORIO", "Sim"}});
    Dm2().SQLConnection1.ExecuteDirect(
        std::string("insert into PEDIDOS (ESTACAO, NPEDIDO, VENDEDOR, IMPORTADO, TIPOPEDIDO, RECEBIDOPOR) values "
                    "('01', 3, 'MARIA', 'S', 'Requis', '") + c.atendente + "')");
    Dm2().SQLConnection1.ExecuteDirect(
        "insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, QDE, ORDEM) values "
        "('01', 3, '0000000000104', 'GAZE ESTÉRIL 7,5 X 7,5 CM', 3, 1)");
    Show();
    Login("MARIA", "1234");
    form_->DBComboBox("DBEdit18").SetFocus();
    if (*c.mensagem) dialogs_.Expect(c.mensagem);
    if (c.clique) QTest::mouseClick(form_->DBEdit("DBEdit3").Widget(), Qt::LeftButton);
    else Key(Qt::Key_Return);
    EXPECT_EQ(Focused(), c.foco);
    EXPECT_EQ(QApplication::focusWidget(), form_->Get<vcl::TWinControl>(c.foco).FocusWidget());
  }
}

// Alt+A from any header field, the grid or a button: when the new requisition's item entry is
// open the cursor is in its search, and what is typed next goes there, never into
// "Responsável" (nor into the defaults); pressed again from the entry, nothing more opens.
TEST_F(CabecalhoTest, AltAFromAnyFieldLeavesTheCursorInTheItemSearch) {
  for (const char* campo : {"DBEdit18", "DBEdit1", "DBEdit3", "DBEdit14", "DBComboBox5", "DBGridItens", "FechPedidos"}) {
    SCOPED_TRACE(campo);
    app_.reset();
    Start();
    Dm2().SQLConnection1.ExecuteDirect(
        "insert into PEDIDOS (ESTACAO, NPEDIDO, VENDEDOR, IMPORTADO, TIPOPEDIDO, RECEBIDOPOR) values "
        "('01', 3, 'MARIA', 'S', 'Requis', 'MARIA')");
    Dm2().SQLConnection1.ExecuteDirect("update PADRAO set RECEBIDOPOR = 'MARIA'");
    Show();
    Login("MARIA", "1234");
    form_->Get<vcl::TWinControl>(campo).SetFocus();
    ASSERT_EQ(Focused(), campo);
    QTest::keyClick(Target(), Qt::Key_A, Qt::AltModifier);
    const bool entrada = form_->Panel("PainelPesqItem").Visible();
    const std::string esperado = entrada ? "EditCodProd" : "DBEdit18";
    EXPECT_EQ(Focused(), esperado);
    EXPECT_EQ(QApplication::focusWidget(), form_->Get<vcl::TWinControl>(esperado).FocusWidget());
    if (!entrada) {
      // Alt+A again, now from "Responsável" of the new requisition: its item entry, no other one.
      QTest::keyClick(Target(), Qt::Key_A, Qt::AltModifier);
      ASSERT_TRUE(form_->Panel("PainelPesqItem").Visible());
      EXPECT_EQ(Focused(), "EditCodProd");
      EXPECT_EQ(QApplication::focusWidget(), form_->Edit("EditCodProd").FocusWidget());
    }
    Type("luva");
    EXPECT_EQ(form_->Edit("EditCodProd").Text(), "luva");
    QTest::keyClick(Target(), Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(Focused(), "EditCodProd");
    EXPECT_EQ(form_->DBComboBox("DBEdit18").Text(), "MARIA");
    Key(Qt::Key_Escape);
    if (Dm2().PEDIDOS.State() != db::TDataSetState::dsBrowse) Dm2().PEDIDOS.Post();
    EXPECT_EQ(Interface("select list(RECEBIDOPOR, ';') from PEDIDOS"), "MARIA;MARIA");
    EXPECT_EQ(Interface("select RECEBIDOPOR from PADRAO"), "MARIA");
  }
}

// The navigator's "R" reads the requisitions again (a change made by another station shows),
// and its "-" asks in Portuguese before deleting.
TEST_F(CabecalhoTest, TheNavigatorRefreshesAndAsksBeforeDeleting) {
  Start();
  Pedido("'01', 3, 'MARIA', 'S', 'Requis'");
  Show();
  Login("MARIA", "1234");
  auto botao = [&](const char* glifo) {
    for (auto* b : form_->DBNavigator("DBNavigator2").Widget()->findChildren<QToolButton*>())
      if (b->text() == glifo) return b;
    return static_cast<QToolButton*>(nullptr);
  };
  Dm2().SQLConnection1.ExecuteDirect("update PEDIDOS set PACIENTE = 'Ana Souza' where NPEDIDO = 3");
  ASSERT_NE(botao("R"), nullptr);
  QTest::mouseClick(botao("R"), Qt::LeftButton);
  EXPECT_EQ(form_->DBEdit("DBEdit3").Text(), "Ana Souza");
  dialogs_.Expect("Excluir registro?", Answer::No);
  QTest::mouseClick(botao("-"), Qt::LeftButton);
  EXPECT_EQ(Interface("select count(*) from PEDIDOS where NPEDIDO = 3"), "1");
}

}  // namespace
}  // namespace veldorin::screens::test
