// The preview of the requisition text, the identification check, the printed mark and the close
// command, driven through the real form and read back from both databases.
#include <QMouseEvent>
#include <QTimer>
#include <functional>
#include <optional>

#include "data/Sql.h"
#include "data/TravaPedido.h"
#include "platform/db/SQLConnection.h"
#include "platform/vcl/Forms.h"
#include "tests/screens/TForm1Fixture.h"

namespace veldorin::screens::test {
namespace {

struct Item {
  std::string codprod, descricao, lote, fabricante, laboratorio, qde;
};

const std::vector<Item> kTres = {
    {"0000000000101", "LUVA DE PROCEDIMENTO M CX 100", "L2401", "DESCARPACK", "Almoxarifado", "2"},
    {"0000000000102", "SERINGA DESCARTÁVEL 5 ML", "S100", "BD", "Almoxarifado", "10.5"},
    {"0000000000103", "ÁLCOOL 70% 1 L", "A56", "ASFER", "Farmácia", "1"}};

class FechamentoFormTest : public Form1Test {
 protected:
  // A requisition of MARIA's work area with its items, through the interface database.
  void Requisicao(int numero, const std::string& tipo, const std::vector<Item>& itens,
                  const std::string& nome = "POSTO D'ÁVILA", const std::string& extra = "") {
    auto& c = data::DM2->SQLConnection1;
    c.ExecuteDirect(
        "insert into PEDIDOS (ESTACAO, NPEDIDO, NOME, FONE, PACIENTE, TIPOPEDIDO, VENDEDOR, IMPORTADO, VETF, "
        "ENTREGUEPOR, DATAPEDIDO, RECEBIDOPOR, LABORATORIO, SITENTREGA) values ('01', ?, ?, '(11) 3333-0001', "
        "'ANA SOUZA', ?, 'MARIA', 'S', '000000000', " +
            (extra.empty() ? std::string("'2'") : extra) + ", '2026-12-11', 'MARIA', 'Almoxarifa', 'P')",
        {numero, nome, tipo});
    int ordem = 0;
    for (const auto& i : itens)
      c.ExecuteDirect("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, NUMLOTEMEDICAM, FABRICANTE, "
                      "LABORATORIO, QDE, ORDEM, UNIDADE) values ('01', ?, ?, ?, ?, ?, ?, ?, ?, 'UN')",
                      {numero, i.codprod, i.descricao, i.lote, i.fabricante, i.laboratorio, i.qde, ++ordem});
  }
  void Entra() {
    Show();
    Login("MARIA", "1234");
    ASSERT_TRUE(form_->Panel("PainelPedidos").Visible());
  }
  // Rows of a query as "a,b;c,d;".
  static std::string Rows(db::TSQLConnection& c, const std::string& sql) {
    auto cur = c.Query(sql);
    std::string out;
    while (cur->Next()) {
      for (size_t k = 0; k < cur->Fields().size(); ++k) out += (k ? "," : "") + (*cur)[k].AsString();
      out += ";";
    }
    return out;
  }
  std::string MainRows(const std::string& sql) { return Rows(data::DM->SQLConnection1, sql); }
  std::string WorkRows(const std::string& sql) { return Rows(data::DM2->SQLConnection1, sql); }
  // The balances of the three lots the requisitions take from.
  std::string Saldos() {
    return MainRows("select LOTE, SALDOPREVISTO, SALDOCORRENTE from ESTLOTE where LOTE in ('L2401', 'S100', 'A56') "
                    "order by LOTE");
  }
  void Click(const char* botao) { form_->Button(botao).Click(); }
};

TEST_F(FechamentoFormTest, PreviewShowsTheWholeTextFontButtonsAndReturn) {
  Start(Settings{{"LAGURA DA REQUISICAO (QDE TRACOS)", "60"},
                 {"MARGEM ESQUERDA DA REQUISICAO", "2"},
                 {"SALTO FINAL APOS IMPRESSAO DA REQUISICAO", "3"}});
  std::vector<Item> muitos;
  for (int k = 1; k <= 120; ++k)
    muitos.push_back({"P" + std::to_string(1000 + k), "ITEM " + std::to_string(k), "", "", "", "1"});
  Requisicao(5, "Requis", muitos);
  Requisicao(7, "Requis", kTres);
  Entra();
  auto& pedidos = data::DM2->PEDIDOS;
  auto& memo = form_->Memo("RelPed");
  EXPECT_EQ(memo.Lines(), std::vector<std::string>(50, ""));
  EXPECT_EQ(memo.FontName(), "Courier New");

  auto confere = [&] {
    const auto arquivo = Lines("Interfac01/Peditens.txt");
    const auto& texto = form_->LinhasRequisicao;
    ASSERT_EQ(arquivo.size(), texto.size() + 3);
    for (size_t k = 0; k < texto.size(); ++k) EXPECT_EQ(arquivo[k], "  " + texto[k]);
    EXPECT_EQ(std::vector<std::string>(arquivo.end() - 3, arquivo.end()), std::vector<std::string>(3, " "));
    auto linhas = memo.Lines();
    ASSERT_GE(linhas.size(), std::max<size_t>(50, texto.size() + 7));
    EXPECT_EQ(linhas[0], "  ");
    EXPECT_EQ(std::vector<std::string>(linhas.begin() + 1, linhas.begin() + 1 + texto.size()), texto);
    for (size_t k = texto.size() + 1; k < linhas.size(); ++k) EXPECT_EQ(linhas[k], "") << k;
  };
  // The long requisition first: every line is in the memo, past its own 50.
  ASSERT_TRUE(pedidos.Locate("NPEDIDO", {db::Value(5)}));
  Click("BotImprime");
  EXPECT_TRUE(form_->Panel("PainelImprime").Visible());
  EXPECT_TRUE(form_->Button("BotImprPedido").Visible());
  EXPECT_GT(form_->LinhasRequisicao.size(), 120u);
  confere();
  // A shorter one after it leaves none of the longer text behind.
  Click("BitBtn22");
  EXPECT_FALSE(form_->Panel("PainelImprime").Visible());
  ASSERT_TRUE(pedidos.Locate("NPEDIDO", {db::Value(7)}));
  Click("BotImprime");
  EXPECT_TRUE(form_->LinhasRequisicao[0].ends_with("  REQUISICAO N. 01.7")) << form_->LinhasRequisicao[0];
  confere();
  EXPECT_EQ(memo.Lines().size(), 50u);

  Click("BitBtn26");
  EXPECT_EQ(memo.FontSize(), 11);
  EXPECT_EQ(form_->Label("Tamanho").Caption(), "11");
  Click("BitBtn25");
  Click("BitBtn25");
  EXPECT_EQ(memo.FontSize(), 9);
  EXPECT_EQ(form_->Label("Tamanho").Caption(), "9");
  // The memo never keeps the focus.
  memo.SetFocus();
  EXPECT_EQ(Focused(), "BitBtn22");
  Key(Qt::Key_Return);
  EXPECT_FALSE(form_->Panel("PainelImprime").Visible());
  EXPECT_TRUE(form_->DBGrid("DBGridItens").Enabled());
}

TEST_F(FechamentoFormTest, WithoutARequisitionThePreviewPrintAndCloseAskForOne) {
  Start();
  Entra();
  for (const char* botao : {"BotImprime", "BitBtn5"}) {
    dialogs_.Expect("Primeiro crie um novo pedido, depois volte aqui e tente novamente.");
    Click(botao);
  }
  EXPECT_FALSE(form_->Panel("PainelImprime").Visible());
}

// The identification check under each fiscal setting; the printed mark for the printable kinds.
TEST_F(FechamentoFormTest, IdentificationCheckAndPrintedMarkTable) {
  struct Caso {
    std::string ecf, nome, tipo;
    bool itens, recusa;
    std::string vetf;  // afterwards
  };
  const std::string aviso = "Favor identificar o cliente corretamente (Nome e CPF/CNPJ são obrigatórios)";
  const std::vector<Caso> casos = {
      {"Sim", "POSTO D'ÁVILA", "Pedido", true, false, "010000000"},  // unit with its CNPJ
      {"Sim", "UBS CENTRO", "Pedido", true, true, "000000000"},      // unit without one
      {"Sim", "", "Pedido", true, true, "000000000"},
      {"Nao", "", "Pedido", true, false, "010000000"},
      {"Nao", "UBS CENTRO", "Repos", true, false, "010000000"},
      {"Nao", "UBS CENTRO", "Requis", true, false, "000000000"},  // not a printable kind
      {"Nao", "UBS CENTRO", "Pedido", false, false, "000000000"},  // nothing to print
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ecf + " " + c.nome + " " + c.tipo);
    app_.reset();
    Start(Settings{{"DAV/ECF ATIVO", c.ecf}, {"LAGURA DA REQUISICAO (QDE TRACOS)", "80"},
                   {"MARGEM ESQUERDA DA REQUISICAO", "0"}, {"SALTO FINAL APOS IMPRESSAO DA REQUISICAO", "0"}});
    Requisicao(7, c.tipo, c.itens ? std::vector<Item>{kTres[0]} : std::vector<Item>{}, c.nome);
    Entra();
    Click("BotImprime");
    if (c.recusa) dialogs_.Expect(aviso);
    Click("BotImprPedido");
    EXPECT_EQ(form_->Panel("PainelImprime").Visible(), c.recusa);
    if (c.recusa) dialogs_.Expect(aviso);
    form_->LiberaAlteracao = true;
    Click("ImprimirPedido");
    EXPECT_EQ(WorkRows("select VETF from PEDIDOS where NPEDIDO = 7"), c.vetf + ";");
    EXPECT_EQ(form_->LiberaAlteracao, c.vetf == "000000000");
    if (!c.recusa) {
      EXPECT_EQ(Focused(), "FechPedidos");
    }
  }
}

struct CasoFechamento {
  std::string tipo, ecf;
  bool copiaAntiga;                       // the main database already holds 01.7
  Answer resposta;                        // to the replacement question
  std::string movimentos, saldos;         // afterwards, in the main database
  bool transferida;                       // the main copy is the work-area requisition
};

TEST_F(FechamentoFormTest, CloseScenarioTable) {
  const std::string inicial = "A56,12.00000000,12.00000000;L2401,50.00000000,50.00000000;S100,500.00000000,"
                              "500.00000000;";
  const std::vector<CasoFechamento> casos = {
      {"Requis", "Nao", false, Answer::Yes,
       "L2401,DESCARPACK,2.00000000,1,1;S100,BD,10.50000000,1,1;A56,ASFER,1.00000000,1,1;",
       "A56,11.00000000,11.00000000;L2401,48.00000000,48.00000000;S100,489.50000000,489.50000000;", true},
      {"Requis", "Sim", false, Answer::Yes,
       "L2401,DESCARPACK,2.00000000,1,0;S100,BD,10.50000000,1,0;A56,ASFER,1.00000000,1,0;",
       "A56,11.00000000,12.00000000;L2401,48.00000000,50.00000000;S100,489.50000000,500.00000000;", true},
      {"Cancel", "Nao", false, Answer::Yes, "", inicial, true},
      {"Requis", "Nao", true, Answer::Yes,
       "L2401,DESCARPACK,2.00000000,1,1;S100,BD,10.50000000,1,1;A56,ASFER,1.00000000,1,1;",
       "A56,11.00000000,11.00000000;L2401,48.00000000,48.00000000;S100,489.50000000,489.50000000;", true},
      {"Requis", "Nao", true, Answer::No, "", inicial, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tipo + " " + c.ecf + (c.copiaAntiga ? " replace" : ""));
    app_.reset();
    Start(Settings{{"DAV/ECF ATIVO", c.ecf}});
    Requisicao(7, c.tipo, kTres);
    if (c.copiaAntiga)
      Main("insert into PEDIDOS (ESTACAO, NPEDIDO, NOME, TIPOPEDIDO, ENTREGUEPOR) values "
           "('01', 7, 'COPIA ANTIGA', 'Requis', '9')");
    Entra();
    EXPECT_EQ(Saldos(), inicial);
    if (c.copiaAntiga)
      dialogs_.Expect("ATENÇÃO: Já existe a requisição 01.7 no banco de dados. Deseja substituí-lo?", c.resposta);
    Click("BitBtn5");
    EXPECT_FALSE(form_->Panel("Painel_Aguarde_2").Visible());
    EXPECT_EQ(WorkRows("select count(*) from PEDIDOS where NPEDIDO = 7"), "0;");
    EXPECT_EQ(WorkRows("select count(*) from ITENS where NPEDIDO = 7"), "0;");
    EXPECT_EQ(MainRows("select LOTE, FORNECEDOR, QUANTIDADE, USADOESTPREV, USADOESTCOR from MOVEST where NPEDIDO = 7 "
                       "order by CODMOVEST"),
              c.movimentos);
    EXPECT_EQ(Saldos(), c.saldos);
    if (c.transferida) {
      EXPECT_EQ(MainRows("select NOME, TIPOPEDIDO, VENDEDOR, ENTREGUEPOR, VETF from PEDIDOS where NPEDIDO = 7"),
                "POSTO D'ÁVILA," + c.tipo + ",,3,010000000;");
      EXPECT_EQ(MainRows("select CODPROD, QDE from ITENS where NPEDIDO = 7 order by ORDEM"),
                "0000000000101,2.00;0000000000102,10.50;0000000000103,1.00;");
      EXPECT_EQ(Focused(), "BotAddItem");
      EXPECT_EQ(form_->Label("Label222").Caption(), "Fechando a requisição 01.7. Aguarde...");
      EXPECT_EQ(form_->Label("Label239").Caption(), "Atualização do Banco de Dados concluída.");
    } else {
      EXPECT_EQ(MainRows("select NOME, ENTREGUEPOR from PEDIDOS where NPEDIDO = 7"), "COPIA ANTIGA,9;");
    }
  }
}

// An item whose quantity is below the least one (negative, or zero) stops the close before any
// stock moves: a negative issue would raise the lot's balance.
TEST_F(FechamentoFormTest, AQuantityBelowTheLeastOneNeverReachesTheStock) {
  for (const std::string qde : {"-5", "0"}) {
    SCOPED_TRACE(qde);
    app_.reset();
    Start(Settings{{"DAV/ECF ATIVO", "Nao"}});
    std::vector<Item> itens = kTres;
    itens[1].qde = qde;
    Requisicao(7, "Requis", itens);
    Entra();
    const std::string antes = Saldos();
    dialogs_.Expect("Quantidade vendida do Produto \"SERINGA DESCARTÁVEL 5 ML\", deve ser igual ou superior a "
                    "0.01. Favor corrigir.");
    Click("BitBtn5");
    EXPECT_EQ(Saldos(), antes);
    EXPECT_EQ(MainRows("select count(*) from MOVEST"), "0;");
    EXPECT_EQ(MainRows("select count(*) from PEDIDOS where NPEDIDO = 7"), "0;");
    EXPECT_EQ(WorkRows("select count(*) from ITENS where NPEDIDO = 7"), "3;");
    EXPECT_EQ(data::DM2->ITENS.FieldByName("CODPROD").AsString(), "0000000000102");
    EXPECT_EQ(form_->DBGrid("DBGridItens").SelectedIndex(), 1);
  }
}

// While the close runs, the work-area row's transfer counter stays as it was (a program killed
// then leaves it so); the main database's copy counts the committed transfer.
TEST_F(FechamentoFormTest, WhileTheCloseRunsTheWorkAreaCounterStaysAsItWas) {
  Start(Settings{{"DAV/ECF ATIVO", "Nao"}});
  Requisicao(7, "Requis", kTres);
  Entra();
  std::vector<std::string> vistos;
  QTimer espia;
  QObject::connect(&espia, &QTimer::timeout, [&] {
    if (vistos.empty() && form_->Panel("Painel_Aguarde_2").Visible())
      vistos.push_back(WorkRows("select ENTREGUEPOR from PEDIDOS where NPEDIDO = 7"));
  });
  espia.start(0);
  Click("BitBtn5");
  espia.stop();
  EXPECT_EQ(vistos, std::vector<std::string>{"2;"});
  EXPECT_EQ(MainRows("select ENTREGUEPOR from PEDIDOS where NPEDIDO = 7"), "3;");
}

// A database error during the close: the main database as before, the work-area copy and its
// counter intact, the error shown; the next close issues every item once.
TEST_F(FechamentoFormTest, AFailedCloseKeepsTheWorkAreaAndASecondCloseSucceeds) {
  Start(Settings{{"DAV/ECF ATIVO", "Nao"}});
  Requisicao(7, "Requis", kTres, "POSTO D'ÁVILA", "NULL");
  Main("create exception FALHA_TESTE 'disco cheio'");
  Main("create trigger MOVEST_FALHA for MOVEST before insert as begin "
       "if ((select count(*) from MOVEST) >= 1) then exception FALHA_TESTE; end");
  Entra();
  const std::string antes = Saldos();
  dialogs_.Expect(
      "IMPORTANTE: Não foi possível salvar a requisição no banco de dados local\r\nClasse: EDatabaseError\r\nErro: exception 1\n-FALHA_TESTE\n"
      "-disco cheio\n-At trigger 'MOVEST_FALHA' line: 1, col: 108\nBanco de dados: 127.0.0.1:C:\\veldorin\\dados\\"
      "veldorin.bd");
  Click("BitBtn5");
  EXPECT_EQ(MainRows("select count(*) from PEDIDOS"), "0;");
  EXPECT_EQ(MainRows("select count(*) from MOVEST"), "0;");
  EXPECT_EQ(Saldos(), antes);
  EXPECT_EQ(WorkRows("select ENTREGUEPOR, VETF from PEDIDOS where NPEDIDO = 7"), ",010000000;");
  EXPECT_EQ(WorkRows("select count(*) from ITENS where NPEDIDO = 7"), "3;");
  EXPECT_FALSE(form_->Panel("Painel_Aguarde_2").Visible());

  Main("drop trigger MOVEST_FALHA");
  Click("BitBtn5");
  EXPECT_EQ(MainRows("select ENTREGUEPOR from PEDIDOS where NPEDIDO = 7"), "1;");
  EXPECT_EQ(MainRows("select count(*), count(distinct CODMOVEST) from MOVEST where NPEDIDO = 7"), "3,3;");
  EXPECT_EQ(WorkRows("select count(*) from PEDIDOS where NPEDIDO = 7"), "0;");
}

// Preview, close, then the search finds the requisition in the main database with its items.
TEST_F(FechamentoFormTest, AClosedRequisitionIsFoundByTheSearch) {
  Start(Settings{{"DAV/ECF ATIVO", "Nao"}, {"LAGURA DA REQUISICAO (QDE TRACOS)", "60"},
                 {"MARGEM ESQUERDA DA REQUISICAO", "0"}, {"SALTO FINAL APOS IMPRESSAO DA REQUISICAO", "0"}});
  Requisicao(7, "Requis", kTres);
  Entra();
  Click("BotImprime");
  Click("BotImprPedido");
  const auto texto = Lines("Interfac01/Peditens.txt");
  Click("BitBtn5");
  EXPECT_EQ(texto, form_->LinhasRequisicao);
  EXPECT_EQ(MainRows("select count(*) from MOVEST where NPEDIDO = 7"), "3;");

  Click("BitBtn7");
  form_->Edit("EditCodPedido3").SetFocus();
  Type("017");
  Key(Qt::Key_Return);
  EXPECT_EQ(Focused(), "GradePesqPedido3");
  auto& pedidos = data::DM->PEDIDOS;
  ASSERT_EQ(pedidos.RecordCount(), 1);
  EXPECT_EQ(pedidos.FieldByName("NOME").AsString(), "POSTO D'ÁVILA");
  std::vector<std::string> itens;
  for (auto& i = data::DM->ITENS; itens.size() < 10 && !i.Eof(); i.Next())
    itens.push_back(i.FieldByName("DESCRICAO").AsString());
  EXPECT_EQ(itens, (std::vector<std::string>{kTres[0].descricao, kTres[1].descricao, kTres[2].descricao}));
}

TEST_F(FechamentoFormTest, CloseStopsTable) {
  struct Caso {
    std::string tipo, sitentrega, vetf, obrigatoria, mensagem;
  };
  const std::vector<Caso> casos = {
      {"Requis", "M", "000000000", "Nao",
       "Este é um pedido de fórmulas manipuladas e não pode ser fechado aqui no módulos de venda de produtos "
       "prontos."},
      {"Pedido", "P", "100000000", "Sim", "ATENÇÃO: A requisição 01.7 NÃO FOI IMPRESSA AINDA (6)."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tipo + c.sitentrega);
    app_.reset();
    Start(Settings{{"IMPRESSAO OBRIGATORIA DA REQUISICAO", c.obrigatoria}});
    Requisicao(7, c.tipo, kTres);
    data::DM2->SQLConnection1.ExecuteDirect("update PEDIDOS set SITENTREGA = '" + c.sitentrega + "', VETF = '" +
                                            c.vetf + "'");
    // Moving onto a "Pedido" not printed warns once under obligatory printing.
    if (c.obrigatoria == "Sim") dialogs_.Expect("ATENÇÃO: O pedido 01.7 NÃO FOI IMPRESSO AINDA (3).");
    Entra();
    dialogs_.Expect(c.mensagem);
    Click("BitBtn5");
    EXPECT_EQ(WorkRows("select count(*) from ITENS where NPEDIDO = 7"), "3;");
    EXPECT_EQ(MainRows("select count(*) from PEDIDOS"), "0;");
  }
}

// A double click on "Fechar Requisição" closes one requisition: whether its second click comes
// while the close runs (queued) or right after it.
TEST_F(FechamentoFormTest, ADoubleClickOnCloseClosesOneRequisition) {
  for (const bool durante : {true, false}) {
    SCOPED_TRACE(durante ? "queued during the close" : "a double click");
    app_.reset();
    Start();
    Requisicao(5, "Requis", kTres);
    Requisicao(7, "Requis", {kTres[0]});
    Entra();
    ASSERT_TRUE(data::DM2->PEDIDOS.Locate("NPEDIDO", {db::Value(5)}));
    QWidget* botao = form_->Button("BitBtn5").Widget();
    if (durante) {
      bool postado = false;
      std::function<void()> espera = [&] {
        if (form_->Label("Label239").Caption() != "Atualização do Banco de Dados concluída.") {
          QTimer::singleShot(0, espera);
          return;
        }
        const QPointF p(botao->width() / 2.0, botao->height() / 2.0);
        const QPointF g = botao->mapToGlobal(p);
        // Qt gives a click's focus just before it delivers the press.
        QMetaObject::invokeMethod(botao, [botao] { botao->setFocus(Qt::MouseFocusReason); }, Qt::QueuedConnection);
        QCoreApplication::postEvent(
            botao, new QMouseEvent(QEvent::MouseButtonPress, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(
            botao, new QMouseEvent(QEvent::MouseButtonRelease, p, g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        postado = true;
      };
      QTimer::singleShot(0, espera);
      QTest::mouseClick(botao, Qt::LeftButton);
      // However late a loaded machine runs the poll, the second click is posted and delivered
      // before anything is looked at.
      EXPECT_TRUE(QTest::qWaitFor([&] { return postado; }, 20000));
      QCoreApplication::sendPostedEvents();
      QTest::qWait(50);
    } else {
      // As the window system delivers a double click: press, release, press and double click
      // 90 ms later, release.
      const QPointF p(botao->width() / 2.0, botao->height() / 2.0);
      const QPointF g = botao->mapToGlobal(p);
      const std::pair<QEvent::Type, quint64> eventos[] = {
          {QEvent::MouseButtonPress, 0}, {QEvent::MouseButtonRelease, 10}, {QEvent::MouseButtonPress, 90},
          {QEvent::MouseButtonDblClick, 90}, {QEvent::MouseButtonRelease, 100}};
      for (auto [tipo, ms] : eventos) {
        const bool solta = tipo == QEvent::MouseButtonRelease;
        QMouseEvent e(tipo, p, g, Qt::LeftButton, solta ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        e.setTimestamp(5'000'000 + ms);
        if (tipo == QEvent::MouseButtonPress) botao->setFocus(Qt::MouseFocusReason);
        QCoreApplication::sendEvent(botao, &e);
      }
    }
    EXPECT_EQ(MainRows("select NPEDIDO from PEDIDOS where NPEDIDO in (5, 7) order by NPEDIDO"), "5;");
    EXPECT_EQ(WorkRows("select NPEDIDO from PEDIDOS order by NPEDIDO"), "7;");
    // The focus is where the close put it: Enter then opens a requisition, it does not close the next.
    EXPECT_EQ(QApplication::focusWidget(), form_->Button("BotAddItem").Widget());
    // The button works again for a click of its own.
    QTest::mouseClick(botao, Qt::LeftButton);
    EXPECT_EQ(MainRows("select NPEDIDO from PEDIDOS where NPEDIDO in (5, 7) order by NPEDIDO"), "5;7;");
  }
}

// A double click, as the window system delivers it to the window, on a button whose click
// switches the panel or moves the focus: the second press never reaches what the first click
// put under the mouse (the preview's "Voltar" over "Sair", the search's "Voltar" over the
// requisition panel's colour) and the screen is the one a single click leaves. A double click
// on what stays under the mouse still is one (the panel's colour).
TEST_F(FechamentoFormTest, TheSecondPressOfADoubleClickNeverReachesWhatLiesBeneath) {
  struct Caso {
    const char* nome;
    std::vector<const char*> antes;  // buttons clicked first
    const char* alvo;                // the control clicked
    bool cor;                        // the double click opens the colour dialog once
  };
  const Caso casos[] = {
      {"preview Voltar", {"BotImprime"}, "BitBtn22", false},
      {"search Voltar", {"BitBtn7"}, "BitBtn39", false},
      {"open the preview", {}, "BotImprime", false},
      {"open the search", {}, "BitBtn7", false},
      {"new requisition", {}, "BotAddItem", false},
      {"the requisition panel", {}, "PainelPedidos", true},
  };
  // What the screen shows after the click: panels, focus, requisitions.
  auto tela = [&] {
    std::string t;
    for (const char* p : {"PainelPedidos", "PainelImprime", "PainelPesqPedido3", "PainelPesqItem"})
      t += std::string(p) + (form_->Panel(p).Visible() ? "+ " : "- ");
    auto& pedidos = data::DM2->PEDIDOS;
    return t + "foco " + Focused() + ", " + std::to_string(pedidos.RecordCount()) + " pedido(s)" +
           (pedidos.State() == db::TDataSetState::dsInsert ? " e um novo" : "");
  };
  for (const auto& caso : casos) {
    std::string uma_vez;
    for (const bool duplo : {false, true}) {
      SCOPED_TRACE(std::string(caso.nome) + (duplo ? ", double click" : ", one click"));
      app_.reset();
      Start(Settings{{"LAGURA DA REQUISICAO (QDE TRACOS)", "60"},
                     {"MARGEM ESQUERDA DA REQUISICAO", "2"},
                     {"SALTO FINAL APOS IMPRESSAO DA REQUISICAO", "3"}});
      Requisicao(5, "Requis", kTres);
      Entra();
      for (const char* b : caso.antes) Click(b);
      QWidget* alvo = form_->Get<vcl::TControl>(caso.alvo).Widget();
      ASSERT_TRUE(alvo->isVisible());
      QWidget* janela = form_->Widget();
      QPoint p = alvo->mapTo(janela, alvo->rect().center());
      if (std::string(caso.alvo) == "PainelPedidos") p = QPoint(780, 20);  // bare panel
      if (duplo) {
        if (caso.cor) dialogs_.ExpectColor(std::nullopt);
        QTest::mouseDClick(janela->windowHandle(), Qt::LeftButton, {}, p);
      } else {
        QTest::mouseClick(janela->windowHandle(), Qt::LeftButton, {}, p);
      }
      QTest::qWait(20);
      EXPECT_FALSE(vcl::EventsStopped());
      ASSERT_TRUE(form_->IsShown());
      if (!duplo) uma_vez = tela();
      else EXPECT_EQ(tela(), uma_vez);
    }
  }
}

// Another desk on the same work area closed the requisition on screen: closing it here again
// says so and changes nothing, instead of failing on a row that is gone.
TEST_F(FechamentoFormTest, ARequisitionAnotherDeskClosedIsToldAndLeftAlone) {
  // With another requisition left open, and as the last one (no new requisition may start then).
  for (const bool outra : {true, false}) {
    SCOPED_TRACE(outra ? "another one left" : "the last one");
    app_.reset();
    Start();
    if (outra) Requisicao(5, "Requis", kTres);
    Requisicao(7, "Requis", {kTres[0]});
    Entra();
    ASSERT_TRUE(data::DM2->PEDIDOS.Locate("NPEDIDO", {db::Value(7)}));
    // The other desk's close removes it from the work area.
    data::DM2->SQLConnection1.ExecuteDirect("delete from ITENS where NPEDIDO = 7");
    data::DM2->SQLConnection1.ExecuteDirect("delete from PEDIDOS where NPEDIDO = 7");
    dialogs_.Expect(
        "A requisição 01.7 não está mais nesta área de trabalho: foi fechada ou apagada em outra estação.");
    Click("BitBtn5");
    EXPECT_EQ(MainRows("select count(*) from PEDIDOS"), "0;");
    EXPECT_EQ(MainRows("select count(*) from MOVEST"), "0;");
    EXPECT_EQ(WorkRows("select NPEDIDO from PEDIDOS order by NPEDIDO"), outra ? "5;" : "");
    if (!outra) {
      EXPECT_TRUE(data::DM2->PEDIDOS.IsEmpty());
    }
    // The grid shows the lines of the requisition now current, none when there is none.
    EXPECT_EQ(data::DM2->ITENS.RecordCount(), outra ? 3 : 0);
    EXPECT_EQ(form_->Label("LQdePed").Caption(), outra ? "Qde Pedidos abertos: 1" : "Qde Pedidos abertos: 0");
  }
}

// Message boxes that, while the replacement question is open, let another desk close the
// requisition first; every text shown is kept.
class OutraMesaNaPergunta final : public vcl::Dialogs {
 public:
  OutraMesaNaPergunta(std::function<void()> outra, vcl::ModalResult resposta)
      : outra_(std::move(outra)), resposta_(resposta) {}
  void ShowMessage(const std::string& text) override { shown.push_back(text); }
  vcl::ModalResult AskYesNo(const std::string& text) override {
    shown.push_back(text);
    outra_();
    return resposta_;
  }
  bool ChooseColor(int32_t&) override { return false; }
  std::vector<std::string> shown;

 private:
  std::function<void()> outra_;
  vcl::ModalResult resposta_;
  vcl::ScopedDialogs scope_{*this};
};

// Another desk closes the requisition while this one asks whether to replace the main copy:
// whatever the answer, the clerk is told it is gone, with no error, and the desk goes on with
// the requisitions still open.
TEST_F(FechamentoFormTest, ARequisitionClosedElsewhereDuringTheQuestionIsToldAndTheDeskMovesOn) {
  for (const auto resposta : {Answer::Yes, Answer::No}) {
    SCOPED_TRACE(resposta == Answer::Yes ? "Yes" : "No");
    app_.reset();
    Start();
    Requisicao(5, "Requis", kTres);
    Requisicao(7, "Requis", {kTres[0]});
    Main("insert into PEDIDOS (ESTACAO, NPEDIDO, NOME, TIPOPEDIDO) values ('01', 7, 'POSTO', 'Requis')");
    Entra();
    ASSERT_TRUE(data::DM2->PEDIDOS.Locate("NPEDIDO", {db::Value(7)}));
    OutraMesaNaPergunta caixas(
        [] {
          data::DM2->SQLConnection1.ExecuteDirect("delete from ITENS where NPEDIDO = 7");
          data::DM2->SQLConnection1.ExecuteDirect("delete from PEDIDOS where NPEDIDO = 7");
        },
        resposta);
    Click("BitBtn5");
    EXPECT_EQ(caixas.shown,
              (std::vector<std::string>{
                  "ATENÇÃO: Já existe a requisição 01.7 no banco de dados. Deseja substituí-lo?",
                  "A requisição 01.7 não está mais nesta área de trabalho: foi fechada ou apagada em outra estação."}));
    EXPECT_EQ(MainRows("select count(*) from MOVEST"), "0;");
    EXPECT_EQ(WorkRows("select NPEDIDO from PEDIDOS order by NPEDIDO"), "5;");
    EXPECT_EQ(data::DM2->PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 5);
    EXPECT_EQ(data::DM2->ITENS.RecordCount(), 3);
    EXPECT_EQ(form_->Label("LQdePed").Caption(), "Qde Pedidos abertos: 1");
  }
}

// A line changed while another desk holds the requisition beyond the wait: the clerk is told, the
// change stays typed, and a close asked meanwhile is refused with the same words, never as an
// error; once the other desk lets go the close takes the change.
TEST_F(FechamentoFormTest, ALineKeptWhileAnotherDeskHoldsTheRequisitionIsClosedLater) {
  Start(Settings{{"DAV/ECF ATIVO", "Nao"}});
  Requisicao(7, "Requis", {kTres[0]});
  Entra();
  db::TSQLConnection outra;
  outra.Params = data::DM2->SQLConnection1.Params;
  std::optional<data::TravaPedido> fechando;
  fechando.emplace(outra, "01", 7);
  data::DM2->SQLConnection1.LockTimeout = 2;
  OutraMesaNaPergunta caixas([] {}, Answer::No);
  auto& itens = data::DM2->ITENS;
  itens.Edit();
  itens.FieldByName("QDE").SetAsInteger(5);
  itens.Post();
  Click("BitBtn5");
  ASSERT_EQ(caixas.shown.size(), 2u);
  const std::string ocupada = "A requisição 01.7 está em uso em outra estação (sendo fechada ou alterada) e não foi "
                              "liberada a tempo. Nada foi gravado; tente novamente em instantes.\r";
  for (const auto& texto : caixas.shown) EXPECT_EQ(texto.rfind(ocupada, 0), 0u) << texto;
  EXPECT_NE(caixas.shown[1].find("Os itens digitados foram mantidos nesta requisição."), std::string::npos);
  EXPECT_EQ(MainRows("select count(*) from PEDIDOS"), "0;");
  EXPECT_EQ(WorkRows("select QDE from ITENS where NPEDIDO = 7"), "2.00000000;");
  fechando->Libera();
  fechando.reset();
  Click("BitBtn5");
  EXPECT_EQ(caixas.shown.size(), 2u);
  EXPECT_EQ(MainRows("select QDE from ITENS where NPEDIDO = 7"), "5.00;");
  EXPECT_EQ(MainRows("select sum(QUANTIDADE) from MOVEST where NPEDIDO = 7"), "5.00000000;");
  EXPECT_EQ(WorkRows("select count(*) from PEDIDOS"), "0;");
}

// "Qde Pedidos abertos" follows the open requisitions: a new one counts, and closing the last
// one leaves none.
TEST_F(FechamentoFormTest, TheOpenRequisitionCountFollowsNewAndClosedRequisitions) {
  Start();
  Requisicao(7, "Requis", kTres);
  Entra();
  auto& contador = form_->Label("LQdePed");
  EXPECT_EQ(contador.Caption(), "Qde Pedidos abertos: 1");
  Click("BotAddItem");
  Key(Qt::Key_Escape);  // out of the item entry
  EXPECT_EQ(contador.Caption(), "Qde Pedidos abertos: 2");
  data::DM2->PEDIDOS.Cancel();
  EXPECT_EQ(contador.Caption(), "Qde Pedidos abertos: 1");
  ASSERT_TRUE(data::DM2->PEDIDOS.Locate("NPEDIDO", {db::Value(7)}));
  Click("BitBtn5");
  EXPECT_EQ(WorkRows("select count(*) from PEDIDOS"), "0;");
  EXPECT_EQ(contador.Caption(), "Qde Pedidos abertos: 0");
}

// A check after the commit that fails (the defaults row refuses the new delivery date) is shown
// on its own; the close stands: the work-area copy goes and the stock messages still come.
TEST_F(FechamentoFormTest, AFailingCheckAfterTheCommitStillFinishesTheClose) {
  Start(Settings{{"DAV/ECF ATIVO", "Nao"}, {"LIMITE DA QUANTIDADE DIARIA DE FORMULAS", "0"}});
  std::vector<Item> itens = kTres;
  itens.push_back({"0000000000199", "ITEM SEM LOTE", "", "", "Almoxarifado", "1"});
  Requisicao(7, "Requis", itens);
  Entra();
  data::DM2->SQLConnection1.ExecuteDirect("create exception PADRAO_RECUSA 'padrao bloqueado'");
  data::DM2->SQLConnection1.ExecuteDirect(
      "create trigger PADRAO_FALHA for PADRAO before update as begin "
      "if (new.DATAENTREGA is distinct from old.DATAENTREGA) then exception PADRAO_RECUSA; end");
  const auto data_entrega = WorkRows("select DATAENTREGA from PADRAO");
  dialogs_.Expect("ATENÇÃO: Foi atingida a capacidade de manipulação (0 fórmulas) para entrega na data 11/12/26.\r"
                  "A Data de Entrega dos próximos pedidos será 12/12/26");
  dialogs_.Expect("Não foi possível baixar o estoque para:\r\nDescrição.: ITEM SEM LOTE\r\nCódigo....: "
                  "0000000000199\r\nLote......: -\r\nFornecedor: -\r\nLocal.....: Almoxarifado\r\nESTE PRODUTO NÃO "
                  "ESTÁ REGISTRADO OU SEU REGISTRO ESTÁ INCOMPLETO NA TABELA DE POSIÇÃO DO ESTOQUE");
  dialogs_.Expect("A requisição foi fechada, mas não foi possível conferir a capacidade de entrega dos próximos "
                  "pedidos:\r\nPadrao: exception 1\n-PADRAO_RECUSA\n-padrao bloqueado\n-At trigger 'PADRAO_FALHA' "
                  "line: 1, col: 122\nBanco de dados: 127.0.0.1:C:\\veldorin\\interfac\\veldorin.bd");
  Click("BitBtn5");
  EXPECT_EQ(WorkRows("select count(*) from PEDIDOS where NPEDIDO = 7"), "0;");
  EXPECT_EQ(MainRows("select count(*) from MOVEST where NPEDIDO = 7"), "4;");
  EXPECT_EQ(WorkRows("select DATAENTREGA from PADRAO"), data_entrega);
  EXPECT_FALSE(form_->Panel("Painel_Aguarde_2").Visible());
}

// A new requisition still unsaved when it is closed takes its number first: another desk stored
// the same number meanwhile, so the close names and sends the next one, and the other desk's
// requisition stays as it was.
TEST_F(FechamentoFormTest, ANewRequisitionClosesUnderTheNumberItStores) {
  Start(Settings{{"DAV/ECF ATIVO", "Nao"}});
  Requisicao(7, "Requis", kTres);
  Entra();
  Click("BotAddItem");
  Key(Qt::Key_Escape);  // out of the item entry
  ASSERT_EQ(data::DM2->PEDIDOS.State(), db::TDataSetState::dsInsert);
  ASSERT_EQ(data::DM2->PEDIDOS.FieldByName("NPEDIDO").AsInteger(), 8);
  data::DM2->SQLConnection1.ExecuteDirect(
      "insert into PEDIDOS (ESTACAO, NPEDIDO, TIPOPEDIDO, VENDEDOR, IMPORTADO) values ('01', 8, 'Requis', 'JOSE', 'S')");
  Click("BitBtn5");
  EXPECT_EQ(form_->Label("Label222").Caption(), "Fechando a requisição 01.9. Aguarde...");
  EXPECT_EQ(MainRows("select NPEDIDO from PEDIDOS"), "9;");
  EXPECT_EQ(WorkRows("select NPEDIDO, VENDEDOR from PEDIDOS order by NPEDIDO"), "7,MARIA;8,JOSE;");
}

}  // namespace
}  // namespace veldorin::screens::test
