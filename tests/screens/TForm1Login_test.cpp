// Login, the work-area choice and its in-use mark, the resume of the day's login, and the close
// clean-up, on the real form and the seeded databases.
#include <QClipboard>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <csignal>

#include "screens/Credenciais.h"
#include "tests/screens/TForm1Fixture.h"

namespace veldorin::screens::test {
namespace {

const std::string kSemArea =
    "Não foi possível selecionar uma área de trabalho para o usuário \"PAULO\". \r\rCausas prováveis: \r\r"
    "  1) Na tabela \"Estacoes.db\" não foi incluída uma estação para o usuário \"PAULO\".\r"
    "     Obs: Criar também a área de trabalho física (pasta C:\\Veldorin\\InterfacXX) para este usuário.\r"
    "  --> Favor contactar o suporte técnico da QOR SISTEMAS <--";
const std::string kEmUso1 =
    "A área de trabalho deste usuário já encontra-se em uso no momento. Clique em \"Sim\" para fechar o programa ou "
    "em \"Não\" para entrar assim mesmo.";
const std::string kEmUso2 =
    "Confirma que deseja usar esta área de trabalho mesmo com indicação de \"em uso no momento\"?";

struct CasoLogin {
  std::string nome, senha;
  bool emUso;  // the user's work area is marked in use beforehand
  std::vector<std::pair<std::string, Answer>> caixas;
  enum { Entra, Painel, Fecha } fim;
  std::string estacao;       // the user's station
  std::string emUsoDepois;   // its mark afterwards
  std::string foco;          // focus when the panel stays
};

TEST_F(Form1Test, LoginTable) {
  const std::vector<CasoLogin> casos = {
      {"MARIA", "1234", false, {}, CasoLogin::Entra, "01", "S", ""},
      {"maria", "1234", false, {}, CasoLogin::Entra, "01", "S", ""},
      {"MARIA", "12345", false, {{"Senha incorreta. Tente novamente.", Answer::Ok}}, CasoLogin::Painel, "01", "N",
       "EditSenhaU"},
      {"FULANO", "1", false, {{"Usuário FULANO não autorizado", Answer::Ok}}, CasoLogin::Painel, "01", "N",
       "EditNome"},
      {"", "", false, {{"Não foi informado o Nome do Usuário.", Answer::Ok}}, CasoLogin::Painel, "01", "N",
       "EditNome"},
      {"Antonio", "xyz", false, {{"Usuário ANTONIO não autorizado", Answer::Ok}}, CasoLogin::Painel, "04", "N",
       "EditSenhaU"},
      {"PAULO", "9", false, {{kSemArea, Answer::Ok}}, CasoLogin::Fecha, "01", "N", ""},
      {"JOSE", "abc", true, {{kEmUso1, Answer::Yes}}, CasoLogin::Fecha, "02", "S", ""},
      {"JOSE", "abc", true, {{kEmUso1, Answer::No}, {kEmUso2, Answer::No}}, CasoLogin::Fecha, "02", "S", ""},
      {"JOSE", "abc", true, {{kEmUso1, Answer::No}, {kEmUso2, Answer::Yes}}, CasoLogin::Entra, "02", "S", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome + "/" + c.senha);
    app_.reset();
    Start();
    if (c.emUso) Main("update ESTACOES set EMUSO = 'S' where ESTACAO = '" + c.estacao + "'");
    Show();
    ASSERT_TRUE(form_->Panel("PainelLogin").Visible());
    for (const auto& [texto, resposta] : c.caixas) dialogs_.Expect(texto, resposta);
    Login(c.nome, c.senha);
    EXPECT_EQ(EmUso(c.estacao), c.emUsoDepois);
    switch (c.fim) {
      case CasoLogin::Entra:
        EXPECT_TRUE(form_->IsShown());
        EXPECT_FALSE(form_->Panel("PainelLogin").Visible());
        EXPECT_TRUE(form_->Panel("PainelPedidos").Visible());
        EXPECT_EQ(form_->EstacaoAtual, c.estacao);
        EXPECT_EQ(form_->Caption(), "  VELDORIN - Requisição de Suprimentos -  Usuário: \"" +
                                        win::UpperCase(c.nome) + "\"   Estação: " + c.estacao);
        EXPECT_TRUE(data::DM2->PEDIDOS.Active());
        EXPECT_TRUE(form_->Button("BotAddItem").Enabled());
        EXPECT_TRUE(form_->DBGrid("DBGridItens").Enabled());
        EXPECT_EQ(Lines("LOGON.LLF"), (std::vector<std::string>{CodificaCredencial(c.nome),
                                                               win::UpperCase(c.nome), "11/12/26", "10:00:00"}));
        EXPECT_EQ(Lines("ultativ.LLF"), (std::vector<std::string>{"11/12/26", "10:00:00"}));
        EXPECT_TRUE(Exists("LOG"));
        EXPECT_EQ(MainValue("select ATCAIXA from ESTACOES where ESTACAO = '" + c.estacao + "'"),
                  "Ultima atividade: 11/12/26 10:00:00");
        break;
      case CasoLogin::Painel:
        EXPECT_TRUE(form_->Panel("PainelLogin").Visible());
        EXPECT_FALSE(form_->Panel("PainelPedidos").Visible());
        EXPECT_EQ(Focused(), c.foco);
        EXPECT_FALSE(Exists("LOGON.LLF"));
        break;
      case CasoLogin::Fecha:
        EXPECT_FALSE(form_->IsShown());
        break;
    }
  }
}

TEST_F(Form1Test, EnterInTheNameBoxMovesToThePasswordAndEnterThereLogsIn) {
  Start();
  Show();
  EXPECT_EQ(Focused(), "EditNome");
  Type("maria");
  Key(Qt::Key_Return);
  EXPECT_EQ(Focused(), "EditSenhaU");
  EXPECT_EQ(form_->Edit("EditNome").Text(), "MARIA");  // upper-cased on leaving
  Type("1234");
  Key(Qt::Key_Return);
  EXPECT_EQ(form_->EstacaoAtual, "01");
  EXPECT_TRUE(form_->Panel("PainelPedidos").Visible());
}

TEST_F(Form1Test, EscOnTheLoginPanelCancelsAndClosesTheForm) {
  Start();
  Show();
  Key(Qt::Key_Escape);
  EXPECT_FALSE(form_->IsShown());
  EXPECT_EQ(EmUso("01"), "N");
}

TEST_F(Form1Test, ClosingClearsTheInUseMarkAndWritesTheWorkAreaFiles) {
  Start();
  Show();
  Login("MARIA", "1234");
  ASSERT_EQ(EmUso("01"), "S");
  Write("Interfac01/Em_Uso.txt", "x\r\n");
  form_->Close();
  EXPECT_FALSE(form_->IsShown());
  EXPECT_EQ(EmUso("01"), "");
  EXPECT_FALSE(Exists("Interfac01/Em_Uso.txt"));
  EXPECT_EQ(Lines("Interfac01/Saida.txt"), std::vector<std::string>{"Fim"});
}

TEST_F(Form1Test, AnUnprintedRequisitionUnderObligatoryPrintingKeepsTheMarkOnClose) {
  struct Caso {
    std::string tipo, vetf;
    bool aviso;
  };
  for (const auto& c : {Caso{"Pedido", "000000000", true}, Caso{"Repos", "0", true}, Caso{"Pedido", "010000000", false},
                        Caso{"Requis", "000000000", false}}) {
    SCOPED_TRACE(c.tipo + " " + c.vetf);
    app_.reset();
    Start(Settings{{"IMPRESSAO OBRIGATORIA DA REQUISICAO", "Sim"}});
    data::DM2->SQLConnection1.ExecuteDirect(
        "insert into PEDIDOS (ESTACAO, NPEDIDO, TIPOPEDIDO, VETF, VENDEDOR, IMPORTADO) values ('01', 7, '" + c.tipo +
        "', '" + c.vetf + "', 'MARIA', 'S')");
    Show();
    // Moving to the last open requisition leaves the first one: the scroll rule warns once.
    if (c.aviso) dialogs_.Expect("ATENÇÃO: O pedido 01.7 NÃO FOI IMPRESSO AINDA (3).");
    Login("MARIA", "1234");
    if (c.aviso) dialogs_.Expect("ATENÇÃO: O pedido 01.7 NÃO FOI IMPRESSO AINDA (2).");
    form_->Close();
    EXPECT_FALSE(form_->IsShown());
    EXPECT_EQ(EmUso("01"), c.aviso ? "S" : "");
  }
}

// The user's open requisitions are loaded after the login (another user's and imported ones
// stay out), the last one is current, and "Sair" refuses an item below 0.01 before it leaves.
TEST_F(Form1Test, OpenRequisitionsAndLeavingWithSair) {
  Start();
  auto& interface = data::DM2->SQLConnection1;
  for (const char* valores : {"'01', 5, 'MARIA', 'S'", "'01', 6, 'MARIA', NULL", "'01', 9, 'MARIA', 'T'",
                              "'02', 8, 'JOSE', 'S'"})
    interface.ExecuteDirect(std::string("insert into PEDIDOS (ESTACAO, NPEDIDO, VENDEDOR, IMPORTADO) values (") +
                            valores + ")");
  interface.ExecuteDirect(
      "insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, QDE, ORDEM) values ('01', 6, 'P1', 'GAZE', 0, 1)");
  Show();
  Login("MARIA", "1234");
  auto& pedidos = data::DM2->PEDIDOS;
  EXPECT_EQ(pedidos.RecordCount(), 2);
  EXPECT_EQ(pedidos.FieldByName("NPEDIDO").AsInteger(), 6);
  EXPECT_EQ(form_->Label("LabelNumPedido").Caption(), "01.6");
  EXPECT_TRUE(form_->Label("Label23").Visible());
  EXPECT_EQ(form_->Label("LQdePed").Caption(), "Qde Pedidos abertos: 2");
  EXPECT_EQ(Focused(), "BitBtn7");  // the data module's move rule has the last word

  form_->Button("FechPedidos").SetFocus();
  dialogs_.Expect("Quantidade vendida do Produto \"GAZE\", deve ser igual ou superior a 0.01. Favor corrigir.");
  Key(Qt::Key_Return);  // on "Sair"
  EXPECT_TRUE(form_->IsShown());
  EXPECT_EQ(Focused(), "DBGridItens");
  EXPECT_EQ(form_->DBGrid("DBGridItens").SelectedIndex(), 1);  // "Quant."
  EXPECT_EQ(EmUso("01"), "S");

  interface.ExecuteDirect("update ITENS set QDE = 1");
  data::DM2->ITENS.Close();
  data::DM2->ITENS.Open();
  form_->Button("FechPedidos").Click();
  EXPECT_FALSE(form_->IsShown());
  EXPECT_EQ(EmUso("01"), "");
}

// What was typed and not saved yet is kept on leaving, by "Sair" (Alt+R) or by a shutdown's
// signal: the requester typed in the header, and an item's quantity typed in its cell, which
// then goes through the quantity check before "Sair" leaves.
TEST_F(Form1Test, TypedValuesAreKeptOnLeaving) {
  struct Caso {
    const char* nome;
    bool sinal;       // SIGTERM, else Alt+R
    bool item;        // a quantity typed in the item grid, else the requester
  };
  const Caso casos[] = {{"Alt+R, requester", false, false},
                        {"SIGTERM, requester", true, false},
                        {"Alt+R, quantity", false, true},
                        {"SIGTERM, quantity", true, true}};
  struct sigaction antes {};
  sigaction(SIGTERM, nullptr, &antes);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    app_.reset();
    Start();
    auto& interface = data::DM2->SQLConnection1;
    interface.ExecuteDirect("insert into PEDIDOS (ESTACAO, NPEDIDO, VENDEDOR, IMPORTADO) values ('01', 6, 'MARIA', 'S')");
    interface.ExecuteDirect(
        "insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, QDE, ORDEM) values ('01', 6, 'P1', 'GAZE', 3, 1)");
    Show();
    Login("MARIA", "1234");
    if (c.item) {
      auto& grade = form_->DBGrid("DBGridItens");
      grade.SetFocus();
      grade.SetSelectedIndex(1);
      for (char k : std::string("0")) QTest::keyClicks(Target(), QString(QChar(k)));
    } else {
      form_->DBEdit("DBEdit3").SetFocus();
      Type("Ana Souza");
    }
    if (c.sinal) {
      QTimer::singleShot(0, [] { std::raise(SIGTERM); });
      EXPECT_EQ(app_->Run(), 128 + SIGTERM);
    } else {
      if (c.item)
        dialogs_.Expect("Quantidade vendida do Produto \"GAZE\", deve ser igual ou superior a 0.01. Favor corrigir.");
      QTest::keyClick(Target(), Qt::Key_R, Qt::AltModifier);
      EXPECT_EQ(form_->IsShown(), c.item);
      if (c.item) {
        EXPECT_EQ(Focused(), "DBGridItens");
        EXPECT_EQ(form_->DBGrid("DBGridItens").SelectedIndex(), 1);
      }
    }
    auto valor = [&](const std::string& sql) {
      auto cur = interface.Query(sql);
      return cur->Next() ? (*cur)[0].AsString() : "<no row>";
    };
    if (c.item) EXPECT_EQ(valor("select QDE from ITENS where NPEDIDO = 6"), "0.00000000");
    else EXPECT_EQ(valor("select PACIENTE from PEDIDOS where NPEDIDO = 6"), "Ana Souza");
  }
  sigaction(SIGTERM, &antes, nullptr);
}

// Every road that saves takes the text typed in the focused box and not yet left, as the class
// library's Post takes it: the requester ("Solicitante") on a requisition already open and on a
// new one whose header was never saved, and a quantity typed in its cell. The clerk then
// leaves by "Sair" (Alt+R), the desktop's close command or a shutdown's signal, closes the
// requisition with "Fechar Requisição" (Alt+F) or clicks the navigator's save button.
TEST_F(Form1Test, EveryRoadTakesTheTextTypedAndNotLeft) {
  enum class Via { Sair, FechaJanela, Sinal, Fechar, Navegador };
  enum class Texto { SolicitanteAberta, SolicitanteNova, Quantidade };
  struct Caso {
    std::string nome;
    Via via;
    Texto texto;
  };
  const std::pair<Via, const char*> vias[] = {{Via::Sair, "Sair"},
                                              {Via::FechaJanela, "close command"},
                                              {Via::Sinal, "SIGTERM"},
                                              {Via::Fechar, "Fechar"},
                                              {Via::Navegador, "navigator"}};
  const std::pair<Texto, const char*> textos[] = {{Texto::SolicitanteAberta, "requester, open requisition"},
                                                  {Texto::SolicitanteNova, "requester, new requisition"},
                                                  {Texto::Quantidade, "quantity"}};
  std::vector<Caso> casos;
  for (const auto& [texto, t] : textos)
    for (const auto& [via, v] : vias) casos.push_back({std::string(t) + ", " + v, via, texto});
  struct sigaction antes {};
  sigaction(SIGTERM, nullptr, &antes);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    app_.reset();
    Start();
    auto& interface = data::DM2->SQLConnection1;
    if (c.texto != Texto::SolicitanteNova) {
      interface.ExecuteDirect("insert into PEDIDOS (ESTACAO, NPEDIDO, NOME, TIPOPEDIDO, VENDEDOR, IMPORTADO) values "
                              "('01', 6, 'POSTO D''ÁVILA', 'Requis', 'MARIA', 'S')");
      interface.ExecuteDirect("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, QDE, ORDEM, NUMLOTEMEDICAM, "
                              "FABRICANTE, LABORATORIO) values ('01', 6, '0000000000101', "
                              "'LUVA DE PROCEDIMENTO M CX 100', 3, 1, 'L2401', 'DESCARPACK', 'Almoxarifado')");
    }
    Show();
    Login("MARIA", "1234");
    if (c.texto == Texto::SolicitanteNova) {
      QTest::keyClick(Target(), Qt::Key_A, Qt::AltModifier);  // "Abrir Requisição"
      ASSERT_EQ(Focused(), "DBEdit18");
      Key(Qt::Key_Return);  // the attendant as offered; the item search opens
      ASSERT_EQ(Focused(), "EditCodProd");
      Key(Qt::Key_Escape);  // no item yet
      ASSERT_EQ(data::DM2->PEDIDOS.State(), db::TDataSetState::dsInsert);
    }
    if (c.texto == Texto::Quantidade) {
      auto* view = form_->DBGrid("DBGridItens").Widget();
      auto* tabela = static_cast<QTableView*>(view);
      QTest::mouseClick(tabela->viewport(), Qt::LeftButton, {},
                        tabela->visualRect(tabela->model()->index(0, 1)).center());
      ASSERT_EQ(Focused(), "DBGridItens");
      ASSERT_EQ(form_->DBGrid("DBGridItens").SelectedIndex(), 1);
      Type("4");
      ASSERT_TRUE(form_->DBGrid("DBGridItens").EditorMode());
    } else {
      QTest::mouseClick(form_->DBEdit("DBEdit3").Widget(), Qt::LeftButton, {}, QPoint(5, 5));
      ASSERT_EQ(Focused(), "DBEdit3");
      Type("Ana Souza");
    }
    switch (c.via) {
      case Via::Sair:
        QTest::keyClick(Target(), Qt::Key_R, Qt::AltModifier);
        EXPECT_FALSE(form_->IsShown());
        break;
      case Via::FechaJanela:
        form_->Widget()->close();
        EXPECT_FALSE(form_->IsShown());
        break;
      case Via::Sinal:
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        EXPECT_EQ(app_->Run(), 128 + SIGTERM);
        break;
      case Via::Fechar:
        QTest::keyClick(Target(), Qt::Key_F, Qt::AltModifier);
        EXPECT_EQ(data::DM2->PEDIDOS.RecordCount(), 0);  // gone to the main database
        break;
      case Via::Navegador:
        ClickNavigatorOk();
        break;
    }
    auto& banco = c.via == Via::Fechar ? data::DM->SQLConnection1 : interface;
    auto valor = [&](const std::string& sql) {
      auto cur = banco.Query(sql);
      return cur->Next() ? (*cur)[0].AsString() : "<no row>";
    };
    if (c.texto == Texto::Quantidade && c.via == Via::Navegador)
      EXPECT_EQ(data::DM2->ITENS.FieldByName("QDE").AsInteger(), 4);  // taken; the header's button saves no item
    else if (c.texto == Texto::Quantidade)
      EXPECT_EQ(valor("select cast(QDE as integer) from ITENS where ESTACAO = '01'"), "4");
    else
      EXPECT_EQ(valor("select list(PACIENTE) from PEDIDOS where ESTACAO = '01'"), "Ana Souza");
  }
  sigaction(SIGTERM, &antes, nullptr);
}

// A quantity cell that cannot be saved (a pasted text) does not take the header down with it:
// the requester typed before, saved into the header but not yet posted, reaches the server on
// leaving by the desktop's close command or a shutdown's signal; "Sair" stops on the refused
// quantity and keeps the screen, with the header saved all the same.
TEST_F(Form1Test, ARefusedQuantityDoesNotLoseTheHeader) {
  enum class Via { Sair, FechaJanela, Sinal };
  const std::pair<Via, const char*> vias[] = {
      {Via::Sair, "Sair"}, {Via::FechaJanela, "close command"}, {Via::Sinal, "SIGTERM"}};
  struct sigaction antes {};
  sigaction(SIGTERM, nullptr, &antes);
  for (const auto& [via, nome] : vias) {
    SCOPED_TRACE(nome);
    app_.reset();
    Start();
    auto& interface = data::DM2->SQLConnection1;
    interface.ExecuteDirect("insert into PEDIDOS (ESTACAO, NPEDIDO, NOME, TIPOPEDIDO, VENDEDOR, IMPORTADO) values "
                            "('01', 6, 'POSTO D''ÁVILA', 'Requis', 'MARIA', 'S')");
    interface.ExecuteDirect("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, QDE, ORDEM, NUMLOTEMEDICAM, "
                            "FABRICANTE, LABORATORIO) values ('01', 6, '0000000000101', "
                            "'LUVA DE PROCEDIMENTO M CX 100', 3, 1, 'L2401', 'DESCARPACK', 'Almoxarifado')");
    Show();
    Login("MARIA", "1234");
    QTest::mouseClick(form_->DBEdit("DBEdit3").Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    Type("Ana Souza");
    auto* tabela = static_cast<QTableView*>(form_->DBGrid("DBGridItens").Widget());
    QTest::mouseClick(tabela->viewport(), Qt::LeftButton, {}, tabela->visualRect(tabela->model()->index(0, 1)).center());
    ASSERT_EQ(Focused(), "DBGridItens");
    ASSERT_EQ(data::DM2->PEDIDOS.State(), db::TDataSetState::dsEdit);  // the requester is in, not posted
    QTest::keyClicks(Target(), "4");  // the cell opens
    QTest::keyClick(Target(), Qt::Key_A, Qt::ControlModifier);
    QApplication::clipboard()->setText("abc");
    QTest::keyClick(Target(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(form_->DBGrid("DBGridItens").EditorText(), "abc");
    const size_t caixas = dialogs_.Shown().size();
    // Leaving for good, the refusal comes again when the saved header re-reads its items.
    const size_t recusas = via == Via::Sair ? 1 : 2;
    for (size_t i = 0; i < recusas; ++i) dialogs_.Expect("'abc' não é um número válido.");
    switch (via) {
      case Via::Sair:
        QTest::keyClick(Target(), Qt::Key_R, Qt::AltModifier);
        EXPECT_TRUE(form_->IsShown());
        EXPECT_EQ(form_->DBGrid("DBGridItens").EditorText(), "abc");  // kept for its correction
        break;
      case Via::FechaJanela:
        form_->Widget()->close();
        EXPECT_FALSE(form_->IsShown());
        break;
      case Via::Sinal:
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        EXPECT_EQ(app_->Run(), 128 + SIGTERM);
        break;
    }
    EXPECT_EQ(std::vector<std::string>(dialogs_.Shown().begin() + static_cast<long>(caixas), dialogs_.Shown().end()),
              std::vector<std::string>(recusas, "'abc' não é um número válido."));
    auto cur = interface.Query("select PACIENTE, cast(QDE as integer) from PEDIDOS, ITENS where PEDIDOS.NPEDIDO = 6");
    ASSERT_TRUE(cur->Next());
    EXPECT_EQ((*cur)[0].AsString(), "Ana Souza");
    EXPECT_EQ((*cur)[1].AsString(), "3");
  }
  sigaction(SIGTERM, &antes, nullptr);
}

// Leaving drops the lines without a description at the start of the requisition's list only.
TEST_F(Form1Test, LeavingDropsLeadingBlankLines) {
  Start();
  auto& interface = data::DM2->SQLConnection1;
  interface.ExecuteDirect("insert into PEDIDOS (ESTACAO, NPEDIDO, VENDEDOR, IMPORTADO) values ('01', 6, 'MARIA', 'S')");
  for (const char* linha : {"'B1', NULL, 1", "'B2', '', 2", "'P1', 'GAZE', 3", "'B3', NULL, 4"})
    interface.ExecuteDirect(std::string("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, ORDEM, QDE) "
                                        "values ('01', 6, ") + linha + ", 1)");
  Show();
  Login("MARIA", "1234");
  form_->Button("FechPedidos").Click();
  EXPECT_FALSE(form_->IsShown());
  auto cur = interface.Query("select list(CODPROD) from (select CODPROD from ITENS order by ORDEM)");
  ASSERT_TRUE(cur->Next());
  EXPECT_EQ((*cur)[0].AsString(), "P1,B3");
}

// The day's login files in the show-time folder "Interfac".
struct CasoRetomada {
  std::string usuario;                 // empty: no LOGON.LLF
  std::string data, hora, ultativ;     // ultativ empty: no ULTATIV.LLF
  bool saltaDb;
  std::string parametro;
  bool painel;                         // the login panel is shown
  bool arquivosApagados;
  std::string estacao;                 // after the start timer, when resumed
};

TEST_F(Form1Test, ResumeTable) {
  const std::vector<CasoRetomada> casos = {
      {"MARIA", "11/12/26", "09:58:00", "", false, "", false, false, "01"},
      {"MARIA", "11/12/26", "08:00:00", "09:59:30", false, "", false, false, "01"},
      {"MARIA", "10/12/26", "09:58:00", "", false, "", true, true, ""},
      {"MARIA", "11/12/26", "09:00:00", "", false, "", true, true, ""},
      {"MARIA", "11/12/26", "08:00:00", "09:54:59", false, "", true, true, ""},
      {"JOSE", "11/12/26", "09:58:00", "", false, "", true, false, ""},     // no right 7
      {"JOSE", "11/12/26", "09:58:00", "", true, "", false, false, "02"},   // salta.db
      {"JOSE", "11/12/26", "09:58:00", "", false, "SALTA", false, false, "02"},
      {"", "", "", "", true, "", true, false, ""},                          // nobody to resume
      {"", "", "", "", false, "SALTA", true, false, ""},
      {"FULANO", "11/12/26", "09:58:00", "", true, "", true, false, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.usuario + " " + c.data + " " + c.hora + " " + c.ultativ + " " + c.parametro);
    app_.reset();
    Start(Settings{{"TEMPO PARA LOGOFF AUTOMATICO", ""}});
    std::filesystem::create_directories(install_->Folder() / "Interfac");
    if (!c.usuario.empty()) {
      win::WriteTextLines((install_->Folder() / "Interfac" / "LOGON.LLF").string(),
                          {CodificaCredencial(c.usuario), c.usuario, c.data, c.hora});
      if (!c.ultativ.empty())
        win::WriteTextLines((install_->Folder() / "Interfac" / "ULTATIV.LLF").string(), {c.data, c.ultativ});
    }
    if (c.saltaDb) Write("salta.db", "");
    form_->PrimeiroParametro = c.parametro;
    Show();
    EXPECT_EQ(form_->Panel("PainelLogin").Visible(), c.painel);
    // A resume starts the 200 ms start timer; a loaded machine may have run it before the window
    // was exposed, and then it has chosen the station.
    EXPECT_EQ(form_->Timer("Timer1").Enabled() || !form_->EstacaoAtual.empty(), !c.painel);
    if (!c.usuario.empty()) {
      EXPECT_EQ(Exists("Interfac/LOGON.LLF"), !c.arquivosApagados);
    }
    if (c.painel) {
      EXPECT_EQ(Focused(), "EditNome");
      continue;
    }
    // The start timer runs the work-area choice: never an empty station.
    // Waits for the condition rather than a fixed time: a loaded machine runs the timer late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form_->Timer("Timer1").Enabled() && !form_->EstacaoAtual.empty(); },
                                10000));
    EXPECT_EQ(form_->EstacaoAtual, c.estacao);
    EXPECT_EQ(EmUso(c.estacao), "S");
    EXPECT_EQ(form_->UsuarioAtual, c.usuario);
    EXPECT_TRUE(data::DM2->PEDIDOS.Active());
    EXPECT_TRUE(form_->Button("BotAddItem").Enabled());
    if (c.parametro == "SALTA") {
      EXPECT_EQ(Lines("Interfac/ULTATIV.LLF"), (std::vector<std::string>{"11/12/26", "10:00:00"}));
    }
  }
}

}  // namespace
}  // namespace veldorin::screens::test
