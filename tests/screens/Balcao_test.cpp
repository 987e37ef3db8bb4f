// The desk end to end, through the real screens as a user drives them: log in, open a
// requisition, identify the health unit in the health-unit form, add three supply items from
// their lots, preview, close, and find the requisition again with the search. Then read both
// databases and "Peditens.txt" back.
#include <QTimer>

#include "screens/TForm3.h"
#include "tests/screens/TForm1Fixture.h"
#include "tests/support/TempDir.h"

namespace veldorin::screens::test {
namespace {

class BalcaoTest : public Form1Test {
 protected:
  std::string Um(db::TSQLConnection& c, const std::string& sql) {
    auto cur = c.Query(sql);
    std::string out;
    while (cur->Next()) {
      for (size_t k = 0; k < cur->Fields().size(); ++k) out += (k ? "|" : "") + (*cur)[k].AsString();
      out += ";";
    }
    return out;
  }
  // One supply item: its bar code typed in the item search, a lot chosen in the stock panel,
  // the quantity typed in the grid.
  void Item(const std::string& barras, const std::string& lote, const std::string& qde) {
    form_->DBGrid("DBGridItens").SetFocus();
    Key(Qt::Key_Insert);
    ASSERT_EQ(Focused(), "EditCodProd");
    Type(barras);
    Key(Qt::Key_Return);
    form_->Button("BitBtn2").Click();
    ASSERT_TRUE(form_->Panel("Painel_Estoque").Visible());
    ASSERT_TRUE(data::DM->EstLote.Locate("LOTE", {db::Value(lote)}));
    form_->DBGrid("DBGrid1").SetFocus();
    Key(Qt::Key_Return);
    auto& grade = form_->DBGrid("DBGridItens");
    grade.SetFocus();
    grade.SetSelectedIndex(1);
    // One key at a time: the first one opens the cell's editor, which takes the rest.
    for (char c : qde) QTest::keyClicks(Target(), QString(QChar(c)));
    Key(Qt::Key_Return);
  }
};

TEST_F(BalcaoTest, ARequisitionFromLoginToSearch) {
  Start(Settings{{"DAV/ECF ATIVO", "Nao"},
                 {"LAGURA DA REQUISICAO (QDE TRACOS)", "60"},
                 {"MARGEM ESQUERDA DA REQUISICAO", "2"},
                 {"SALTO FINAL APOS IMPRESSAO DA REQUISICAO", "1"}});
  Show();
  Login("MARIA", "1234");
  auto& central = data::DM->SQLConnection1;
  const std::string saldos_antes = Um(central, "select LOTE, SALDOCORRENTE from ESTLOTE where LOTE in "
                                               "('L2401', 'S100', 'A56') order by LOTE");

  // "Abrir Requisição".
  form_->Button("BotAddItem").Click();
  auto& pedidos = data::DM2->PEDIDOS;
  const int64_t numero = pedidos.FieldByName("NPEDIDO").AsInteger();
  ASSERT_GT(numero, 0);
  const std::string chave = "01." + std::to_string(numero);
  EXPECT_EQ(form_->Label("LabelNumPedido").Caption(), chave);

  // The attendant is confirmed with Enter, which starts the item entry; Esc leaves it for now.
  ASSERT_EQ(Focused(), "DBEdit18");
  Key(Qt::Key_Return);
  ASSERT_EQ(Focused(), "EditCodProd");
  Key(Qt::Key_Escape);
  ASSERT_FALSE(form_->Panel("PainelPesqItem").Visible());

  // The requesting unit: two units share the name, so the health-unit form lists them.
  bool lista = false;
  form_->DBEdit("DBEdit1").SetFocus();
  Type("UBS JARDIM AMÉRICA");
  QTimer::singleShot(0, [&] {
    TForm3* f = form_->Form3Aberto;
    if (!f) return;
    lista = f->Panel("PainelCliProcura").Visible();
    data::DM->CLIENTES.Locate("FONE", {db::Value("(11) 3333-0003")});
    f->Button("BotCliEnter").Click();
  });
  Key(Qt::Key_Return);
  QTest::qWait(5);
  EXPECT_TRUE(lista);
  if (pedidos.State() != db::TDataSetState::dsBrowse) pedidos.Post();

  // Three supplies from their lots.
  Item("7891000100011", "L2401", "12");
  // The unit's agreement gives this product's class more than its maximum discount: capped.
  dialogs_.Expect("SERINGA DESCARTÁVEL 5 ML\r\nDesconto máximo permitido: 5.00%");
  Item("7891000100028", "S100", "9");
  Item("7891000100035", "A56", "1");
  EXPECT_EQ(Um(data::DM2->SQLConnection1, "select CODPROD, NUMLOTEMEDICAM, QDE from ITENS where NPEDIDO = " +
                                              std::to_string(numero) + " order by ORDEM"),
            "0000000000101|L2401|12.00000000;0000000000102|S100|9.00000000;0000000000103|A56|1.00000000;");

  // Preview, then back.
  form_->Button("BotImprime").Click();
  ASSERT_TRUE(form_->Panel("PainelImprime").Visible());
  form_->Button("BitBtn22").Click();
  const std::string texto = veldorin::test::ReadBytes(install_->Folder() / "Interfac01/Peditens.txt");
  EXPECT_NE(texto.find("REQUISICAO N. " + chave), std::string::npos);
  EXPECT_NE(texto.find("Solicitante: UBS JARDIM AM\xC9RICA"), std::string::npos);
  EXPECT_NE(texto.find("0000000000102 SERINGA DESCART\xC1VEL 5 ML"), std::string::npos);

  // "Fechar Requisição".
  form_->Button("BitBtn5").Click();
  const std::string n = std::to_string(numero);
  EXPECT_EQ(Um(central, "select NOME, FONE from PEDIDOS where ESTACAO = '01' and NPEDIDO = " + n),
            "UBS JARDIM AMÉRICA|(11) 3333-0003;");
  EXPECT_EQ(Um(central, "select count(*) from ITENS where NPEDIDO = " + n), "3;");
  EXPECT_EQ(Um(central, "select LOTE, QUANTIDADE from MOVEST where NPEDIDO = " + n + " order by CODMOVEST"),
            "L2401|12.00000000;S100|9.00000000;A56|1.00000000;");
  EXPECT_NE(Um(central, "select LOTE, SALDOCORRENTE from ESTLOTE where LOTE in ('L2401', 'S100', 'A56') order by LOTE"),
            saldos_antes);
  EXPECT_EQ(Um(central, "select LOTE, SALDOCORRENTE from ESTLOTE where LOTE in ('L2401', 'S100', 'A56') order by LOTE"),
            "A56|11.00000000;L2401|38.00000000;S100|491.00000000;");
  EXPECT_EQ(Um(data::DM2->SQLConnection1, "select count(*) from PEDIDOS where NPEDIDO = " + n), "0;");

  // The search finds it by its unit.
  form_->Button("BitBtn7").Click();
  ASSERT_TRUE(form_->Panel("PainelPesqPedido3").Visible());
  form_->Edit("EditNomePedido3").SetFocus();
  form_->Edit("EditNomePedido3").SetText("UBS JARDIM");
  Key(Qt::Key_Return);
  auto& achados = data::DM->PEDIDOS;
  ASSERT_TRUE(achados.Active());
  EXPECT_TRUE(achados.Locate("ESTACAO;NPEDIDO", {db::Value("01"), db::Value(numero)}));
}

}  // namespace
}  // namespace veldorin::screens::test
