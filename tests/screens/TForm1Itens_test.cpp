// Items of a requisition on the real form: the description search with its choice of lot and the
// quantity, the code lookup with the stock panel, the lot check and its fallback, the refusal of
// a repeated product and of a formula requisition, blank lines, and the discount cap of a line.
// Money and quantities read back from the database are compared with Python's decimal module.
#include <QClipboard>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include "tests/screens/TForm1Fixture.h"
#include "tests/support/Command.h"

namespace veldorin::screens::test {
namespace {

class ItensTest : public Form1Test {
 protected:
  // Reads the lines again and computes the totals with each one current, as the screen does.
  void RecalculaCadaItem() {
    auto& itens = data::DM2->ITENS;
    itens.Close();
    itens.Open();
    for (itens.First(); !itens.Eof(); itens.Next()) {
      const auto marca = itens.GetBookmark();
      form_->CalculaTotaisPedido();
      itens.GotoBookmark(marca);
    }
  }
  // MARIA's open requisition 01.7 on screen; `colunas`/`valores` add header columns.
  void Abre(const std::string& colunas = "", const std::string& valores = "") {
    Start();
    Interface("insert into PEDIDOS (ESTACAO, NPEDIDO, TIPOPEDIDO, VENDEDOR, IMPORTADO" + colunas +
              ") values ('01', 7, 'Requis', 'MARIA', 'S'" + valores + ")");
    Show();
    Login("MARIA", "1234");
    ASSERT_EQ(form_->Label("LabelNumPedido").Caption(), "01.7");
  }
  void Interface(const std::string& sql) { data::DM2->SQLConnection1.ExecuteDirect(sql); }
  // The item lines as stored: one text per line, the columns joined by '|'.
  std::vector<std::string> Linhas(const std::string& colunas) {
    std::vector<std::string> linhas;
    auto cursor = data::DM2->SQLConnection1.Query("select " + colunas +
                                                  " from ITENS where ESTACAO = '01' and NPEDIDO = 7 order by ORDEM");
    const size_t n = static_cast<size_t>(std::count(colunas.begin(), colunas.end(), ',')) + 1;
    while (cursor->Next()) {
      std::string linha;
      for (size_t i = 0; i < n; ++i) linha += (i ? "|" : "") + (*cursor)[i].AsString();
      linhas.push_back(linha);
    }
    return linhas;
  }
  // Key by key: the first character opens a cell editor, which takes the following ones.
  void Digita(const std::string& texto) {
    for (char c : texto) QTest::keyClicks(Target(), QString(QChar(c)));
  }
  // Starts an item from the grid as the Insert key does.
  void NovoItem() {
    form_->DBGrid("DBGridItens").SetFocus();
    Key(Qt::Key_Insert);
  }
  void Procura(const std::string& texto) {
    ASSERT_EQ(Focused(), "EditCodProd");
    form_->Edit("EditCodProd").SetText("");
    Digita(texto);
    Key(Qt::Key_Return);
  }
  // Types a quantity into the current line's quantity cell and confirms it with Enter.
  void Quantidade(const std::string& qde) {
    auto& grade = form_->DBGrid("DBGridItens");
    grade.SetFocus();
    grade.SetSelectedIndex(1);
    Digita(qde);
    Key(Qt::Key_Return);
  }
  // Python's exact decimal arithmetic: each expression printed at the interface scale.
  static std::vector<std::string> Python(const std::vector<std::string>& expressoes) {
    std::string prog = "from decimal import *\nD=Decimal\nQ=lambda x: x.quantize(D('1E-8'), ROUND_HALF_UP)\n";
    for (const auto& e : expressoes) prog += "print(format(Q(" + e + "), 'f'))\n";
    auto r = veldorin::test::RunCommand("/usr/bin/python3 -", prog);
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::string> linhas;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) linhas.push_back(l);
    return linhas;
  }
};

// A description search lists only valid supply lots with balance; Enter takes the chosen lot
// onto a new line, the quantity passes the lot check and the agreement discount is capped by
// the product's maximum; the stored line equals the catalogue values computed exactly.
TEST_F(ItensTest, DescriptionSearchLotChoiceAndQuantity) {
  Abre(", CONVENIO", ", 'SECRETARIA DE SAÚDE'");
  NovoItem();
  EXPECT_TRUE(form_->Panel("PainelPesqItem").Visible());
  EXPECT_FALSE(form_->DBGrid("DBGridItens").Enabled());
  Procura("seringa");
  EXPECT_TRUE(form_->Panel("PainelOpcoesDeComponentes").Visible());
  EXPECT_EQ(Focused(), "GradeOpComponentes");
  auto& estoq = data::DM->Estoq;
  ASSERT_EQ(estoq.RecordCount(), 1);  // S099 and S098 are past their date
  EXPECT_EQ(estoq.FieldByName("LOTE").AsString(), "S100");

  Key(Qt::Key_Return);
  EXPECT_FALSE(form_->Panel("PainelOpcoesDeComponentes").Visible());
  EXPECT_FALSE(form_->Panel("PainelPesqItem").Visible());
  EXPECT_EQ(Focused(), "DBGridItens");
  EXPECT_EQ(form_->DBGrid("DBGridItens").SelectedIndex(), 1);

  dialogs_.Expect("SERINGA DESCARTÁVEL 5 ML\r\nDesconto máximo permitido: 5.00%");
  Quantidade("4");
  EXPECT_EQ(form_->DBGrid("DBGridItens").SelectedIndex(), 2);
  const auto esperado = Python({"D('4')", "D('45.00')/D('100')", "D('0.85')", "D('5')", "D('5')"});
  ASSERT_EQ(esperado.size(), 5u);
  EXPECT_EQ(Linhas("ORDEM, CODPROD, DESCRICAO, UNIDADE, NUMLOTEMEDICAM, FABRICANTE, LABORATORIO, QDE, CUSTOUNITR, "
                   "VALUNIT, DESCMAX, DESCPERC"),
            std::vector<std::string>{"1|0000000000102|SERINGA DESCARTÁVEL 5 ML|CX|S100|BD|Almoxarifado|" +
                                     esperado[0] + "|" + esperado[1] + "|" + esperado[2] + "|" + esperado[3] + "|" +
                                     esperado[4]});
  // The line's values and the requisition's totals, against Python's exact arithmetic.
  const auto linha = Python({"D('0.85')*4", "D('0.45')*4", "D('0.85')*4*5/100", "D('0.85')*4 - D('0.85')*4*5/100"});
  EXPECT_EQ(Linhas("VALTOT, CUSTOT, DESCDIN, VALFINAL"),
            std::vector<std::string>{linha[0] + "|" + linha[1] + "|" + linha[2] + "|" + linha[3]});
  auto totais = veldorin::test::RunCommand(
      "/usr/bin/python3 -", "from decimal import *\nD=Decimal\nq=lambda x: x.quantize(D('0.01'), ROUND_HALF_UP)\n"
                            "t=D('0.85')*4; c=D('0.45')*4; d=t*5/100\n"
                            "print(f'{q(t)}|{q(c)}|{q(d)}|{q(100*d/t)}')\n");
  auto cabecalho = data::DM2->SQLConnection1.Query(
      "select PRECOTOTAL || '|' || CUSTO || '|' || DESCONTO || '|' || DESCPERC from PEDIDOS where NPEDIDO = 7");
  ASSERT_TRUE(cabecalho->Next());
  EXPECT_EQ((*cabecalho)[0].AsString() + "\n", totais.out);
}

// The same product chosen again, from the list or by its code, is refused with a message and
// adds no line; a lookup of an unknown code and a search with no match keep the entry open.
TEST_F(ItensTest, AProductAlreadyOnTheRequisitionIsRefused) {
  Abre();
  NovoItem();
  Procura("SERINGA");
  Key(Qt::Key_Return);
  Quantidade("2");

  NovoItem();
  Procura("seringa");
  dialogs_.Expect("O produto \"SERINGA DESCARTÁVEL 5 ML\" já está nesta requisição.");
  Key(Qt::Key_Return);
  EXPECT_FALSE(form_->Panel("PainelPesqItem").Visible());
  EXPECT_EQ(Linhas("CODPROD, QDE"), std::vector<std::string>{"0000000000102|2.00000000"});

  NovoItem();
  dialogs_.Expect("O produto \"SERINGA DESCARTÁVEL 5 ML\" já está nesta requisição.");
  Procura("7891000100028");
  EXPECT_TRUE(form_->Panel("PainelPesqItem").Visible());
  dialogs_.Expect("Código 999 não encontrado no Cad. de Produtos.");
  Procura("999");
  dialogs_.Expect("Não foi encontrado nenhum produto com a descrição semelhante à solicitada.");
  Procura("dipirona");  // another group: never offered
  EXPECT_EQ(Focused(), "EditCodProd");
  Key(Qt::Key_Escape);
  EXPECT_FALSE(form_->Panel("PainelPesqItem").Visible());
  EXPECT_EQ(Linhas("CODPROD"), std::vector<std::string>{"0000000000102"});
}

// A code lookup takes the product without a lot; the stock panel lists the product's lots that
// are not marked "Vencido", earliest first, and puts the chosen one on the line.
TEST_F(ItensTest, CodeLookupAndTheStockPanel) {
  Abre();
  NovoItem();
  Procura("7891000100011");
  EXPECT_FALSE(form_->Panel("PainelPesqItem").Visible());
  EXPECT_EQ(Focused(), "DBGridItens");
  EXPECT_EQ(Linhas("CODPROD, DESCRICAO, UNIDADE, CUSTOUNITR, VALUNIT, NUMLOTEMEDICAM"),
            std::vector<std::string>{"0000000000101|LUVA DE PROCEDIMENTO M CX 100|CX|20.00000000|32.50000000|"});

  form_->Button("BitBtn2").Click();
  EXPECT_TRUE(form_->Panel("Painel_Estoque").Visible());
  EXPECT_FALSE(form_->Button("BitBtn2").Enabled());
  EXPECT_EQ(Focused(), "DBGrid1");
  auto& lote = data::DM->EstLote;
  std::vector<std::string> lotes;
  for (lote.First(); !lote.Eof(); lote.Next()) lotes.push_back(lote.FieldByName("LOTE").AsString());
  EXPECT_EQ(lotes, (std::vector<std::string>{"L2401", "L2403", "L2402"}));
  lote.Locate("LOTE", {db::Value("L2403")});
  // The lot is chosen whole: the current row is selected in every column.
  {
    auto* view = static_cast<QTableView*>(form_->DBGrid("DBGrid1").Widget());
    const auto escolhidos = view->selectionModel()->selectedIndexes();
    EXPECT_EQ(escolhidos.size(), view->model()->columnCount());
    for (const auto& i : escolhidos) EXPECT_EQ(i.row(), view->currentIndex().row());
  }
  Key(Qt::Key_Return);
  EXPECT_EQ(Focused(), "DBGridItens");
  EXPECT_TRUE(form_->Panel("Painel_Estoque").Visible());
  Quantidade("7");
  EXPECT_FALSE(form_->Panel("Painel_Estoque").Visible());
  EXPECT_TRUE(form_->Button("BitBtn2").Enabled());
  EXPECT_EQ(Linhas("NUMLOTEMEDICAM, FABRICANTE, LABORATORIO, QDE"),
            std::vector<std::string>{"L2403|DESCARPACK|Farmácia|7.00000000"});

  // Lots marked "Vencido" are left out (S098 of the seringe); with only such lots, a message.
  NovoItem();
  Procura("7891000100028");
  form_->Button("BitBtn2").Click();
  EXPECT_EQ(lote.RecordCount(), 2);
  form_->Button("BitBtn6").Click();
  EXPECT_FALSE(form_->Panel("Painel_Estoque").Visible());
  EXPECT_TRUE(form_->Button("BitBtn2").Enabled());
  Main("update ESTLOTE set SITUACAO = 'Vencido' where CODIGO = '0000000000102'");
  dialogs_.Expect("Não há nenhum lote de \r\n\"SERINGA DESCARTÁVEL 5 ML\"\r\n registrado na tabela de posição atual do "
                  "estoque.");
  form_->Button("BitBtn2").Click();
  EXPECT_FALSE(form_->Panel("Painel_Estoque").Visible());
}

// Leaving the quantity cell checks the line's lot: a missing lot, a lot too small that moves to
// the valid in-stock lot of the same location expiring first, or no such lot (an expired or
// other-location lot is never taken).
TEST_F(ItensTest, TheLotCheckMovesOrRefusesAnInsufficientLot) {
  struct Caso {
    std::string pesquisa, lote, qde, mensagem, resultado;
  };
  const std::string insuficiente = "A quantidade existente no estoque é insificiente.";
  for (const auto& c : {
           // L2402 (20) too small: L2401 (50, same location, expires first) takes it.
           Caso{"7891000100011", "L2402", "30", "", "L2401|DESCARPACK|Almoxarifado|30.00000000"},
           // L2403 at "Farmácia" holds 10; the other lots lie at another location.
           Caso{"7891000100011", "L2403", "12", insuficiente, "L2403|DESCARPACK|Farmácia|12.00000000"},
           // S100 cut to 50 below; the expired S099 holds 100 and must not be taken.
           Caso{"7891000100028", "S100", "80", insuficiente, "S100|BD|Almoxarifado|80.00000000"},
           // No lot chosen yet.
           Caso{"7891000100042", "", "3", "Não encontrei o lote especificado no estoque", "||Almoxarifado|3.00000000"},
       }) {
    SCOPED_TRACE(c.lote + " " + c.qde);
    app_.reset();
    Abre();
    Main("update ESTLOTE set SALDOCORRENTE = 50 where LOTE = 'S100'");
    NovoItem();
    Procura(c.pesquisa);
    if (!c.lote.empty()) {
      form_->Button("BitBtn2").Click();
      ASSERT_TRUE(data::DM->EstLote.Locate("LOTE", {db::Value(c.lote)}));
      Key(Qt::Key_Return);
    }
    if (!c.mensagem.empty()) dialogs_.Expect(c.mensagem);
    Quantidade(c.qde);
    EXPECT_EQ(Linhas("NUMLOTEMEDICAM, FABRICANTE, LABORATORIO, QDE"), std::vector<std::string>{c.resultado});
  }
}

// Blank lines: Esc in the entry drops the pending line; a cancelled choice list leaves it to the
// grid's entry, which drops it; stored blank lines go when the grid is entered, the last one too.
TEST_F(ItensTest, BlankLinesAreDropped) {
  Abre();
  NovoItem();
  Key(Qt::Key_Escape);
  EXPECT_FALSE(form_->Panel("PainelPesqItem").Visible());
  EXPECT_EQ(data::DM2->ITENS.State(), db::TDataSetState::dsBrowse);
  EXPECT_TRUE(Linhas("ORDEM").empty());

  NovoItem();
  Procura("gaze");
  form_->Button("BotcancOpComp").Click();
  EXPECT_FALSE(form_->Panel("PainelOpcoesDeComponentes").Visible());
  EXPECT_EQ(Focused(), "DBGridItens");
  EXPECT_TRUE(data::DM2->ITENS.IsEmpty());
  EXPECT_TRUE(Linhas("ORDEM").empty());

  for (const char* valores : {"'X1', NULL, 1, 1", "'0000000000104', 'GAZE ESTÉRIL 7,5 X 7,5 CM', 2, 2",
                              "'X3', '', 1, 3"})
    Interface(std::string("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, QDE, ORDEM) values ('01', 7, ") +
              valores + ")");
  data::ModuloDados::Releia(data::DM2->ITENS);
  form_->Button("BitBtn7").SetFocus();
  form_->DBGrid("DBGridItens").SetFocus();
  EXPECT_EQ(Linhas("ORDEM, CODPROD"), std::vector<std::string>{"2|0000000000104"});

  Interface("update ITENS set DESCRICAO = NULL");
  data::ModuloDados::Releia(data::DM2->ITENS);
  form_->Button("BitBtn7").SetFocus();
  form_->DBGrid("DBGridItens").SetFocus();
  EXPECT_TRUE(Linhas("ORDEM").empty());
}

// Quantity bounds in the grid: Enter on a quantity below 0.01 is refused and stays on the cell;
// a quantity above 1,000,000 becomes 0; "(" starts an item from the grid.
TEST_F(ItensTest, QuantityBoundsAndGridKeys) {
  Abre();
  NovoItem();
  Procura("gaze");
  Key(Qt::Key_Return);
  dialogs_.Expect("Quantidade deve ser igual ou superior a R$ 0.01. Favor corrigir.");
  Quantidade("0");
  EXPECT_EQ(form_->DBGrid("DBGridItens").SelectedIndex(), 1);
  Quantidade("2000000");
  EXPECT_EQ(Linhas("CODPROD, QDE"), std::vector<std::string>{"0000000000104|0.00000000"});
  Digita("(");
  EXPECT_TRUE(form_->Panel("PainelPesqItem").Visible());
  EXPECT_EQ(Focused(), "EditCodProd");
  Key(Qt::Key_Escape);
  EXPECT_FALSE(form_->Panel("PainelPesqItem").Visible());
  EXPECT_EQ(Linhas("CODPROD"), std::vector<std::string>{"0000000000104"});
}

// Letters typed in the quantity beep and are not taken; a word pasted there is refused with a
// Portuguese message (no error report) and the stored quantity stays.
TEST_F(ItensTest, TheQuantityTakesOnlyANumber) {
  Abre();
  Interface("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, QDE, ORDEM) values "
            "('01', 7, '0000000000104', 'GAZE', 3, 1)");
  data::DM2->ITENS.Close();
  data::DM2->ITENS.Open();
  auto& grade = form_->DBGrid("DBGridItens");
  grade.SetFocus();
  grade.SetSelectedIndex(1);
  Digita("abc");
  EXPECT_EQ(dialogs_.Beeps(), 3);
  EXPECT_FALSE(grade.EditorMode());
  Digita("2x.5");
  EXPECT_EQ(grade.EditorText(), "2.5");
  Key(Qt::Key_A);  // refused inside the open cell as well
  QTest::keyClick(Target(), Qt::Key_A, Qt::ControlModifier);
  QApplication::clipboard()->setText("abc");
  QTest::keyClick(Target(), Qt::Key_V, Qt::ControlModifier);
  dialogs_.Expect("'abc' não é um número válido.");
  Key(Qt::Key_Return);
  EXPECT_EQ(Linhas("QDE"), std::vector<std::string>{"3.00000000"});
  EXPECT_EQ(Focused(), "DBGridItens");
  EXPECT_EQ(dialogs_.Beeps(), 5);
}

// Enter after Enter through a new requisition left empty, or Escape on its empty line: the
// cursor leaves the item grid by keyboard and never meets a quantity message for a line that
// holds no product; no blank line is stored.
TEST_F(ItensTest, EnterThroughAnEmptyNewRequisitionNeverTrapsTheClerk) {
  for (const Qt::Key sai : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(sai == Qt::Key_Return ? "Enter" : "Escape");
    app_.reset();
    Abre();
    form_->Button("BotAddItem").SetFocus();
    Key(Qt::Key_Return);
    ASSERT_EQ(Focused(), "DBEdit18");
    Key(Qt::Key_Return);
    ASSERT_EQ(Focused(), "EditCodProd");
    Key(Qt::Key_Return);
    ASSERT_EQ(Focused(), "DBGridItens");
    bool saiu = false;
    for (int i = 0; i < 8 && !saiu; ++i) {
      Key(i == 0 ? Qt::Key_Return : sai);
      saiu = Focused() != "DBGridItens";
    }
    EXPECT_TRUE(saiu);
    EXPECT_EQ(dialogs_.Shown(), std::vector<std::string>{});
    EXPECT_EQ(data::DM2->ITENS.State(), db::TDataSetState::dsBrowse);
    auto itens = data::DM2->SQLConnection1.Query("select count(*) from ITENS");
    ASSERT_TRUE(itens->Next());
    EXPECT_EQ((*itens)[0].AsString(), "0");
  }
}

// The decimal comma a clerk types in "Quant." is the decimal point: "0,5" is half a unit, never
// 5; a text with both separators is refused with a message, the stored quantity kept.
TEST_F(ItensTest, TheQuantityReadsTheDecimalComma) {
  Abre();
  NovoItem();
  Procura("gaze");
  Key(Qt::Key_Return);
  Quantidade("3");
  ASSERT_EQ(Linhas("QDE"), std::vector<std::string>{"3.00000000"});
  const struct {
    const char* digitado;
    const char* guardado;
    const char* mensagem;
  } casos[] = {
      {"0,5", "0.50000000", nullptr},
      {"0.125", "0.12500000", nullptr},
      {"12,75", "12.75000000", nullptr},
      {"1.234,5", "12.75000000", "'1.234,5' não é um número válido."},
      {"2", "2.00000000", nullptr},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.digitado);
    if (caso.mensagem) dialogs_.Expect(caso.mensagem);
    Quantidade(caso.digitado);
    if (caso.mensagem) Key(Qt::Key_Escape);
    if (data::DM2->ITENS.State() != db::TDataSetState::dsBrowse) data::DM2->ITENS.Post();
    EXPECT_EQ(Linhas("QDE"), std::vector<std::string>{caso.guardado});
    EXPECT_EQ(dialogs_.Beeps(), 0);
  }
}

// A quantity too long for the column is refused with its message, and neither the line nor the
// close ever sees a wrapped-around value; one above 1,000,000 that fits becomes 0.
TEST_F(ItensTest, AnOverlongQuantityIsRefusedAndNeverReachesTheLine) {
  Abre();
  NovoItem();
  Procura("gaze");
  Key(Qt::Key_Return);
  Quantidade("3");
  ASSERT_EQ(Linhas("CODPROD, QDE"), std::vector<std::string>{"0000000000104|3.00000000"});
  dialogs_.Expect(
      "Valor inválido para o campo QDE. O número 99999999999 é grande demais: o limite do campo é "
      "9999999.99999999.");
  Quantidade("99999999999");
  Key(Qt::Key_Escape);  // the clerk gives up the typed value
  if (data::DM2->ITENS.State() != db::TDataSetState::dsBrowse) data::DM2->ITENS.Post();
  EXPECT_EQ(Linhas("CODPROD, QDE"), std::vector<std::string>{"0000000000104|3.00000000"});
  Quantidade("9999999");
  EXPECT_EQ(Linhas("CODPROD, QDE"), std::vector<std::string>{"0000000000104|0.00000000"});
}

// A formula requisition refuses items: the message, no entry panel, no line.
TEST_F(ItensTest, AFormulaRequisitionRefusesItems) {
  Abre(", SITENTREGA", ", 'MA'");
  dialogs_.Expect(
      "Este é um pedido de Fórmulas Manipuladas. Para abrir a venda de produtos prontos, tecle <ALT><A> ou dê um "
      "clique no botão \"Abrir Venda\".");
  NovoItem();
  EXPECT_FALSE(form_->Panel("PainelPesqItem").Visible());
  EXPECT_EQ(data::DM2->ITENS.State(), db::TDataSetState::dsBrowse);
  EXPECT_TRUE(data::DM2->ITENS.IsEmpty());
  EXPECT_TRUE(Linhas("ORDEM").empty());
}

// The discount cap of a line: above 100 becomes 0 silently, above the maximum is cut to it with
// a message, otherwise the percentage stays; the amount and final value follow exactly.
TEST_F(ItensTest, DiscountCapTable) {
  struct Caso {
    std::string valtot, perc, max, aviso;  // aviso: the maximum as the message shows it
  };
  const std::vector<Caso> casos = {{"50", "12", "10", "10.00"},        {"50", "150", "10", ""},
                                   {"33.33", "5", "10", ""},           {"0.07", "7.5", "10", ""},
                                   {"1234.56", "33.333", "40", ""},    {"19.99", "12.5", "12.345", "12.35"}};
  Abre();
  std::vector<std::string> expressoes;
  for (size_t i = 0; i < casos.size(); ++i) {
    const auto& c = casos[i];
    Interface("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, QDE, ORDEM, VALTOT, DESCPERC, DESCMAX) "
              "values ('01', 7, 'P" + std::to_string(i) + "', 'PRODUTO " + std::to_string(i) + "', 1, " +
              std::to_string(i + 1) + ", " + c.valtot + ", " + c.perc + ", " + c.max + ")");
    const std::string p = "(D('0') if D('" + c.perc + "') > 100 else min(D('" + c.perc + "'), D('" + c.max + "')))";
    expressoes.push_back(p);
    expressoes.push_back("D('" + c.valtot + "') * " + p + " / 100");
    expressoes.push_back("D('" + c.valtot + "') - Q(D('" + c.valtot + "') * " + p + " / 100)");
  }
  const auto esperado = Python(expressoes);
  ASSERT_EQ(esperado.size(), casos.size() * 3);
  auto& itens = data::DM2->ITENS;
  data::ModuloDados::Releia(itens);
  for (size_t i = 0; i < casos.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(itens.Locate("ORDEM", {db::Value(static_cast<int64_t>(i + 1))}));
    if (!casos[i].aviso.empty())
      dialogs_.Expect("PRODUTO " + std::to_string(i) + "\r\nDesconto máximo permitido: " + casos[i].aviso + "%");
    form_->LimitaDesconto();
    itens.Post();
  }
  std::vector<std::string> linhas;
  for (size_t i = 0; i < casos.size(); ++i)
    linhas.push_back(esperado[3 * i] + "|" + esperado[3 * i + 1] + "|" + esperado[3 * i + 2]);
  EXPECT_EQ(Linhas("DESCPERC, DESCDIN, VALFINAL"), linhas);
}

// The lot choice and the stock panel show their titles and values whole: Qt's own measure of
// each header and cell fits the column (the description keeps the width it is given).
TEST_F(ItensTest, LotColumnsShowTitlesAndValuesWhole) {
  Abre();
  auto cabe = [&](const std::string& grade) {
    auto* view = static_cast<QTableView*>(form_->DBGrid(grade).Widget());
    const auto& colunas = form_->DBGrid(grade).Columns();
    ASSERT_GT(view->model()->rowCount(), 0);
    for (int i = 0; i < static_cast<int>(colunas.size()); ++i) {
      if (colunas[static_cast<size_t>(i)].FieldName == "DESCRICAO") continue;
      const int largura = view->columnWidth(i);
      view->resizeColumnToContents(i);  // Qt's fit of the title and the values
      const int precisa = view->columnWidth(i);
      view->setColumnWidth(i, largura);
      EXPECT_LE(precisa, largura) << grade << " " << colunas[static_cast<size_t>(i)].FieldName << " needs " << precisa;
    }
  };
  NovoItem();
  Procura("luva");
  ASSERT_TRUE(form_->Panel("PainelOpcoesDeComponentes").Visible());
  cabe("GradeOpComponentes");
  Key(Qt::Key_Return);
  form_->Button("BitBtn2").Click();
  ASSERT_TRUE(form_->Panel("Painel_Estoque").Visible());
  cabe("DBGrid1");
}

// The choice list lies inside the window with a margin, and its grid shows every column in
// sight, with no sideways scrolling, also when its lots are too many for one screen.
TEST_F(ItensTest, TheChoiceListFitsTheWindowWithEveryColumnInSight) {
  Abre();
  for (int i = 0; i < 40; ++i)
    data::DM->SQLConnection1.ExecuteDirect(
        "insert into ESTLOTE (DESCRICAO, LOTE, FORNECEDOR, CODIGO, SALDOCORRENTE, FABRICANTE, VALIDADE, SITUACAO, "
        "LABORATORIO) values ('LUVA DE PROCEDIMENTO M CX 100', 'X" + std::to_string(i) +
        "', 'DESCARPACK', '0000000000101', 5, 'DESCARPACK', '2031-01-31', 'Estoque', 'Farmácia')");
  NovoItem();
  Procura("luva");
  auto& painel = form_->Panel("PainelOpcoesDeComponentes");
  ASSERT_TRUE(painel.Visible());
  EXPECT_GE(painel.Left(), 8);
  EXPECT_LE(painel.Left() + painel.Width(), form_->Width() - 8);
  auto& grade = form_->DBGrid("GradeOpComponentes");
  EXPECT_LE(grade.Left() + grade.Width(), painel.Width());
  auto* view = static_cast<QTableView*>(grade.Widget());
  QTest::qWait(50);
  ASSERT_TRUE(view->verticalScrollBar()->isVisible());
  EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
  const int ultima = static_cast<int>(grade.Columns().size()) - 1;
  EXPECT_EQ(grade.Columns().back().Title, "Fornecedor");
  EXPECT_LE(view->columnViewportPosition(ultima) + view->columnWidth(ultima), view->viewport()->width());
}

// The description search lists exactly what the statement as written finds, whichever way it
// reads the lots; a product bought after the descriptions were read is found when only it matches.
TEST_F(ItensTest, DescriptionSearchListsWhatTheStatementAsWrittenFinds) {
  Abre();
  auto& conexao = data::DM->SQLConnection1;
  auto esperado = [&](const std::string& padrao) {
    std::vector<std::string> linhas;
    auto cursor = conexao.Query(
        "Select A.CODIGO, A.LOTE, A.FORNECEDOR, A.LABORATORIO from ESTLOTE A, COMPONEN B where (A.CODIGO=B.CODIGO) "
        "AND (B.GRUPO = 'SUP') and (Upper(A.DESCRICAO) LIKE '%" + padrao + "%') and (A.VALIDADE > '2026-12-11') "
        "and (A.SALDOCORRENTE > 0) order by A.DESCRICAO, A.VALIDADE");
    while (cursor->Next())
      linhas.push_back((*cursor)[0].AsString() + "|" + (*cursor)[1].AsString() + "|" + (*cursor)[2].AsString() + "|" +
                       (*cursor)[3].AsString());
    return linhas;
  };
  auto obtido = [&](const std::string& texto) {
    form_->UltimaPesquisaItem = texto;
    form_->BuscaProdutoPorDescricao();
    std::vector<std::string> linhas;
    auto& estoq = data::DM->Estoq;
    if (estoq.Active()) {
      for (estoq.First(); !estoq.Eof(); estoq.Next())
        linhas.push_back(estoq.FieldByName("CODIGO").AsString() + "|" + estoq.FieldByName("LOTE").AsString() + "|" +
                         estoq.FieldByName("FORNECEDOR").AsString() + "|" +
                         estoq.FieldByName("LABORATORIO").AsString());
    }
    if (form_->Panel("PainelOpcoesDeComponentes").Visible()) form_->Button("BotcancOpComp").Click();
    return linhas;
  };
  const char* const kNada = "Não foi encontrado nenhum produto com a descrição semelhante à solicitada.";
  struct Caso {
    std::string texto, padrao;  // typed, and as the statement gets it
  };
  const std::vector<Caso> casos = {{"seringa", "SERINGA"}, {"luva", "LUVA"}, {"a", "A"},     {"l_va", "L_VA"},
                                   {"%", "%"},             {"ml", "ML"},     {"xyz", "XYZ"}, {"álcool", "áLCOOL"}};
  for (int volta = 0; volta < 2; ++volta) {  // the second pass answers from the descriptions in memory
    for (const auto& c : casos) {
      SCOPED_TRACE(c.texto);
      const auto linhas = esperado(c.padrao);
      if (linhas.empty()) dialogs_.Expect(kNada);
      EXPECT_EQ(obtido(c.texto), linhas);
    }
  }
  Main("insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, FAMILIA, UNID, CONTROLADA, CUSTOUNITR, DIVISORUNID, PRECOR) "
       "values ('0000000000999', 'CATETER NOVO 20G', 'SUP', 'MATERIAL', 'UN', 'Nao', 1, 1, 2)");
  Main("insert into ESTLOTE (DESCRICAO, LOTE, FORNECEDOR, CODIGO, SALDOPREVISTO, SALDOCORRENTE, UNIDADE, VALIDADE, "
       "SITUACAO, LABORATORIO) values ('CATETER NOVO 20G', 'K1', 'F', '0000000000999', 5, 5, 'UN', '2030-01-31', "
       "'Estoque', 'Almoxarifado')");
  EXPECT_EQ(obtido("cateter novo"), (std::vector<std::string>{"0000000000999|K1|F|Almoxarifado"}));
}

// Line values, catalogue prices and the requisition's totals on amounts whose exact results lie
// on a rounding boundary (binary floating point falls on the wrong side), against Python's
// decimal arithmetic.
TEST_F(ItensTest, LineValuesAndTotalsAreExactOnRoundingBoundaries) {
  Abre();
  struct Linha {
    const char *descricao, *valunit, *custo, *qde, *descperc, *catalogo;
  };
  const Linha linhas[] = {
      {"EXATO UM", "0.14285715", "0.14285715", "3.5", "0", "12.5"},
      {"EXATO DOIS", "1.00000005", "0.3", "1", "50", "0"},
      {"EXATO TRES", "2.675", "1.005", "3", "33.33333333", "33.33333333"},
      {"EXATO QUATRO", "0.1", "0.7", "0.3", "10", "15"},
      // The discounted price ends in ...4999615...: rounded to 12 places first it would go up.
      {"EXATO CINCO", "1.23456789", "1", "1", "0", "78.5680069"},
  };
  int ordem = 0;
  for (const auto& l : linhas) {
    ++ordem;
    const std::string codigo = "00000000009" + std::to_string(10 + ordem);
    Main(std::string("insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, FAMILIA, UNID, CONTROLADA, DESCONTO) values ('") +
         codigo + "', '" + l.descricao + "', 'SUP', 'MATERIAL', 'UN', 'Nao', " + l.catalogo + ")");
    Interface(std::string("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, VALUNIT, CUSTOUNITR, QDE, DESCPERC, "
                          "ORDEM) values ('01', 7, '") +
              codigo + "', '" + l.descricao + "', " + l.valunit + ", " + l.custo + ", " + l.qde + ", " + l.descperc +
              ", " + std::to_string(ordem) + ")");
  }
  RecalculaCadaItem();
  std::string prog =
      "from decimal import *\nD=Decimal\ngetcontext().prec=50\n"
      "q=lambda x, s: format(x.quantize(D(1).scaleb(-s), ROUND_HALF_UP), 'f')\n"
      "tot=cus=des=D(0)\n";
  for (const auto& l : linhas)
    prog += std::string("vu,cu,qd,dp,ca=D('") + l.valunit + "'),D('" + l.custo + "'),D('" + l.qde + "'),D('" +
            l.descperc + "'),D('" + l.catalogo + "')\n"
            "vt=D(q(vu*qd,8)); ct=D(q(cu*qd,8)); dd=D(q(vt*dp/100,8)); vf=vt-dd\n"
            "pd=vt-vt*ca/100 if ca>0 else vt\n"
            "tot+=vt; cus+=ct; des+=dd\n"
            "print('|'.join([q(vt,8),q(ct,8),q(dd,8),q(vf,8),q(pd,8)]))\n";
  prog += "print('|'.join([q(tot,2),q(cus,2),q(des,2),q(100*des/tot,2)]))\n";
  auto r = veldorin::test::RunCommand("/usr/bin/python3 -", prog);
  ASSERT_EQ(r.exitCode, 0);
  std::vector<std::string> obtido = Linhas("VALTOT, CUSTOT, DESCDIN, VALFINAL, PRECO_DESC");
  auto cursor = data::DM2->SQLConnection1.Query(
      "select PRECOTOTAL, CUSTO, DESCONTO, DESCPERC from PEDIDOS where ESTACAO = '01' and NPEDIDO = 7");
  ASSERT_TRUE(cursor->Next());
  obtido.push_back((*cursor)[0].AsString() + "|" + (*cursor)[1].AsString() + "|" + (*cursor)[2].AsString() + "|" +
                   (*cursor)[3].AsString());
  std::vector<std::string> esperado;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) esperado.push_back(l);
  EXPECT_EQ(obtido, esperado);
}

// A quantity whose line value passes the column's limit is refused as it is typed, with that
// limit, and the line keeps what it had; a fitting one then makes a line and totals that match.
TEST_F(ItensTest, AQuantityWhoseValuePassesTheColumnsLimitIsRefusedWhenTyped) {
  Abre();
  NovoItem();
  Procura("7891000100059");  // PAPEL SULFITE, 24.90
  const auto antes = Linhas("QDE, VALTOT");
  dialogs_.Expect(
      "Valor inválido para o campo VALTOT. O número 24899975.10000000 é grande demais: o limite do campo é "
      "9999999.99999999.");
  Quantidade("999999");
  EXPECT_EQ(form_->DBGrid("DBGridItens").SelectedIndex(), 1);
  if (data::DM2->ITENS.State() != db::TDataSetState::dsBrowse) data::DM2->ITENS.Post();
  EXPECT_EQ(Linhas("QDE, VALTOT"), antes);  // as it was before the typing
  dialogs_.Expect("Não encontrei o lote especificado no estoque");  // by code, no lot yet
  Quantidade("401606");  // 9,999,989.40: the largest that fits
  const auto esperado = Python({"D('24.90') * 401606", "D('18.00') * 401606"});
  EXPECT_EQ(Linhas("QDE, VALTOT, CUSTOT, VALFINAL"),
            std::vector<std::string>{"401606.00000000|" + esperado[0] + "|" + esperado[1] + "|" + esperado[0]});
  auto cursor = data::DM2->SQLConnection1.Query(
      "select p.PRECOTOTAL - (select sum(VALTOT) from ITENS i where i.ESTACAO = p.ESTACAO and i.NPEDIDO = p.NPEDIDO) "
      "from PEDIDOS p where ESTACAO = '01' and NPEDIDO = 7");
  ASSERT_TRUE(cursor->Next());
  EXPECT_EQ((*cursor)[0].AsString(), "0.00000000");
}

// Discounts summing past 100,000,000 still give the header its percentage, rounded once, and
// leave the header saved.
TEST_F(ItensTest, TheHeaderPercentageOfLargeDiscountsIsExact) {
  Abre();
  const char* descontos[] = {"100", "100", "100", "100", "100", "100", "100", "100", "100", "100", "100", "33.33333333"};
  int ordem = 0;
  for (const char* d : descontos) {
    const std::string n = std::to_string(++ordem);
    Interface("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, VALUNIT, CUSTOUNITR, QDE, DESCPERC, ORDEM) "
              "values ('01', 7, 'P" + n + "', 'GRANDE " + n + "', 9999999.99, 1, 1, " + d + ", " + n + ")");
  }
  RecalculaCadaItem();
  EXPECT_EQ(data::DM2->PEDIDOS.State(), db::TDataSetState::dsBrowse);
  std::string prog = "from decimal import *\nD=Decimal\ngetcontext().prec=50\n"
                     "q=lambda x, s: format(x.quantize(D(1).scaleb(-s), ROUND_HALF_UP), 'f')\n"
                     "vt=D('9999999.99'); dd=[q(vt*D(d)/100,8) for d in " ;
  prog += "['100']*11+['33.33333333']]\ntot=vt*12; des=sum(D(x) for x in dd)\n"
          "print('|'.join([q(tot,2),q(des,2),q(100*des/tot,2)]))\n";
  auto r = veldorin::test::RunCommand("/usr/bin/python3 -", prog);
  ASSERT_EQ(r.exitCode, 0);
  auto cursor = data::DM2->SQLConnection1.Query(
      "select PRECOTOTAL || '|' || DESCONTO || '|' || DESCPERC from PEDIDOS where ESTACAO = '01' and NPEDIDO = 7");
  ASSERT_TRUE(cursor->Next());
  EXPECT_EQ((*cursor)[0].AsString() + "\n", r.out);
}

}  // namespace
}  // namespace veldorin::screens::test
