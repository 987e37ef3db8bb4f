// The search of the requisitions of the main database through the real form: each kind of search
// with its day window, the same sector and phone, the arrow keys, and leaving the panel.
#include <QAbstractItemModel>
#include <algorithm>
#include <QTableView>

#include "platform/db/SQLConnection.h"
#include "tests/screens/TForm1Fixture.h"

namespace veldorin::screens::test {
namespace {

// Abre seeds the main database, logs in and opens the search panel; Pesquisa types into one field
// and presses Enter, and Achados reads back the dataset behind the result grid.
class PesquisaTest : public Form1Test {
 protected:
  // Today is 11/12/2026.
  void Abre(Settings settings = {}) {
    Start(std::move(settings));
    // Against today, rows 5, 3 and 1 are 2, 6 and 10 days old, row 2 is about 193 days old, and
    // row 4 is almost four years old, beyond even 730 days. Row 6 is the only one of station 02
    // and the only one marked 'T'. Row 2's NULL mark does not hide it from the name searches.
    for (const char* valores : {
             "'01', 1, 'POSTO D''ÁVILA', '(11) 3333-0001', 'Ana Souza', '2026-12-01', 'S'",
             "'01', 2, 'POSTO D''ÁVILA', '(11) 3333-0001', 'Bruno Lima', '2026-06-01', NULL",
             "'01', 3, 'POSTO D''ÁVILA', '(11) 3333-0099', 'Ana Souza', '2026-12-05', 'S'",
             "'01', 4, 'UBS CENTRO', '(11) 3333-0002', 'Carla Dias', '2023-01-01', 'S'",
             "'01', 5, 'Posto Norte', '(11) 3333-0010', 'Ana Souza', '2026-12-09', 'S'",
             "'02', 123, 'UBS CENTRO', '(11) 3333-0002', 'Ana Souza', '2026-12-10', 'T'",
         })
      Main(std::string("insert into PEDIDOS (ESTACAO, NPEDIDO, NOME, FONE, PACIENTE, DATAPEDIDO, IMPORTADO) values (") +
           valores + ")");
    Show();
    Login("MARIA", "1234");
    form_->Button("BitBtn7").Click();
    ASSERT_TRUE(form_->Panel("PainelPesqPedido3").Visible());
    ASSERT_EQ(Focused(), "EditNomePedido3");
  }
  // The requisitions the grid shows, in order.
  std::string Achados() {
    // Walks the dataset's own cursor, not the grid; "<closed>" tells a dataset never opened apart
    // from one opened with no rows, which gives "".
    auto& pedidos = data::DM->PEDIDOS;
    if (!pedidos.Active()) return "<closed>";
    std::string out;
    for (pedidos.First(); !pedidos.Eof(); pedidos.Next())
      out += pedidos.FieldByName("ESTACAO").AsString() + "." + pedidos.FieldByName("NPEDIDO").AsString() + " ";
    // Leaves the first result current; the double-click test calls Next from here.
    pedidos.First();
    return out;
  }
  void Pesquisa(const std::string& campo, const std::string& texto) {
    form_->Edit(campo).SetFocus();
    form_->Edit(campo).SetText(texto);
    Key(Qt::Key_Return);
  }
};

// One search: the field, the typed text, the contents of the day box Edit7, the expected Achados
// string and the control that must hold the focus afterwards.
struct Caso {
  std::string campo, texto, dias;
  std::string achados;  // empty: "Pedido não encontrado"
  std::string foco;
};

TEST_F(PesquisaTest, SearchKindsWithTheirWindowTable) {
  Abre();
  // "POSTO D'ÁVILA" with 30 days keeps rows 3 and 1, newest first, and the 730-day default adds
  // row 2 but never row 4. A two-character code searches a whole station: "01" with 30 days gives
  // rows 5, 3 and 1. "02" finds nothing because station 02's only row is marked 'T', while "02123"
  // reads as station 02, number 123.
  const std::vector<Caso> casos = {
      {"EditNomePedido3", "POSTO D'ÁVILA", "30", "01.3 01.1 ", "GradePesqPedido3"},
      {"EditNomePedido3", "POSTO D'ÁVILA", "", "01.3 01.1 01.2 ", "GradePesqPedido3"},  // 730 days
      {"EditNomePedido3", "POSTO D'ÁVILA", "x", "01.3 01.1 01.2 ", "GradePesqPedido3"},
      {"EditNomePedido3", "POSTO", "30", "01.3 01.1 ", "GradePesqPedido3"},
      {"EditNomePedido3", "Posto", "30", "01.5 ", "GradePesqPedido3"},
      {"EditNomePedido3", "posto", "30", "", "EditNomePedido3"},  // as typed, no case folding
      {"EditNomePedido3", "UBS", "", "", "EditNomePedido3"},      // too old, or imported elsewhere
      {"EditNomePedido3", "P%", "", "01.5 01.3 01.1 01.2 ", "GradePesqPedido3"},  // the user's wildcards
      {"EditNomePedido3", "POSTO D_", "", "01.3 01.1 01.2 ", "GradePesqPedido3"},
      {"EditNomePaciente", "%a Souza", "", "01.5 01.3 01.1 ", "GradePesqPaciente3"},
      {"EditNomePaciente", "Ana Souza", "", "01.5 01.3 01.1 ", "GradePesqPaciente3"},
      {"EditNomePaciente", "Bruno", "100", "", "EditNomePaciente"},
      {"EditCodPedido3", "01", "30", "01.5 01.3 01.1 ", "GradePesqPedido3"},
      {"EditCodPedido3", "02", "", "", "EditCodPedido3"},
      {"EditCodPedido3", "02123", "1", "02.123 ", "GradePesqPedido3"},  // any date, any mark
      {"EditCodPedido3", "01999", "", "", "EditCodPedido3"},
      {"EditCodPedido3", "01X", "", "<closed>", "EditCodPedido3"},  // not a number: nothing found
  };
  // The cases share one open panel, so each one sets the day box again and no window carries over
  // from the previous case.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.campo + " " + c.texto + " " + c.dias);
    form_->Edit("Edit7").SetText(c.dias);
    // Both an empty and a closed result raise the not-found dialog during Pesquisa, so it is
    // expected before the search.
    if (c.achados.empty() || c.achados == "<closed>") dialogs_.Expect("Pedido não encontrado");
    Pesquisa(c.campo, c.texto);
    EXPECT_FALSE(form_->Panel("Painel_Aguarde").Visible());
    EXPECT_EQ(Achados(), c.achados);
    EXPECT_EQ(Focused(), c.foco);
    // Patient searches show the patient grid and every other field shows the requisition grid,
    // never both.
    EXPECT_EQ(form_->DBGrid("GradePesqPedido3").Visible(), c.campo != "EditNomePaciente");
    EXPECT_EQ(form_->DBGrid("GradePesqPaciente3").Visible(), c.campo == "EditNomePaciente");
  }
  // The number text is upper-cased in its box; one character searches nothing.
  dialogs_.Expect("Pedido não encontrado");
  Pesquisa("EditCodPedido3", "01x");
  EXPECT_EQ(form_->Edit("EditCodPedido3").Text(), "01X");
  Pesquisa("EditCodPedido3", "0");
  EXPECT_EQ(Achados(), "<closed>");
  EXPECT_EQ(Focused(), "EditCodPedido3");
  // Empty name fields pass the focus on.
  Pesquisa("EditNomePedido3", "");
  EXPECT_EQ(Focused(), "EditNomePaciente");
  Pesquisa("EditNomePaciente", "");
  EXPECT_EQ(Focused(), "EditCodPedido3");
}

// The current row, 01.1, shares sector and phone with 01.2, which is about 193 days old yet
// listed, while 01.3 has another phone and drops out; the order of the two rows is not fixed.
TEST_F(PesquisaTest, DoubleClickListsTheSameSectorAndPhoneOfAnyDate) {
  Abre();
  form_->Edit("Edit7").SetText("30");
  Pesquisa("EditNomePedido3", "POSTO D'ÁVILA");
  ASSERT_EQ(Achados(), "01.3 01.1 ");
  data::DM->PEDIDOS.Next();  // 01.1
  form_->DBGrid("GradePesqPedido3").OnDblClick(form_->DBGrid("GradePesqPedido3"));
  std::string achados = Achados();
  EXPECT_TRUE(achados == "01.1 01.2 " || achados == "01.2 01.1 ") << achados;
  EXPECT_EQ(Focused(), "GradePesqPedido3");
}

TEST_F(PesquisaTest, ArrowKeysMoveBetweenTheFieldsAndTheDayFieldReturns) {
  Abre();
  // Up and Down cycle through the three fields and wrap at both ends; Right goes to Edit7, and
  // Return, Left or Tab there go back to the field it was entered from.
  const std::vector<std::pair<Qt::Key, std::string>> passos = {
      {Qt::Key_Up, "EditCodPedido3"},   {Qt::Key_Up, "EditNomePaciente"}, {Qt::Key_Up, "EditNomePedido3"},
      {Qt::Key_Down, "EditNomePaciente"}, {Qt::Key_Down, "EditCodPedido3"}, {Qt::Key_Down, "EditNomePedido3"},
      {Qt::Key_Down, "EditNomePaciente"}, {Qt::Key_Right, "Edit7"},         {Qt::Key_Return, "EditNomePaciente"},
      {Qt::Key_Down, "EditCodPedido3"},   {Qt::Key_Right, "Edit7"},         {Qt::Key_Left, "EditCodPedido3"},
      {Qt::Key_Right, "Edit7"},           {Qt::Key_Tab, "EditCodPedido3"},
  };
  for (const auto& [tecla, foco] : passos) {
    Key(tecla);
    EXPECT_EQ(Focused(), foco);
  }
}

TEST_F(PesquisaTest, LeavingThePanel) {
  Abre();
  EXPECT_FALSE(form_->Button("BitBtn5").Enabled());
  // Leaving before any search only warns and moves the focus to BitBtn39; after a search that
  // found nothing, the warning says instead that no requisition is selected.
  dialogs_.Expect("Nenhum pedido pesquisado");
  form_->Button("BotSairPesqPedido3").Click();
  EXPECT_EQ(Focused(), "BitBtn39");
  dialogs_.Expect("Pedido não encontrado").Expect("Nenhum pedido selecionado");
  Pesquisa("EditCodPedido3", "01999");
  form_->Button("BotSairPesqPedido3").Click();
  EXPECT_EQ(Focused(), "BitBtn39");
  // Enter on BitBtn39 is what closes the panel and the PEDIDOS dataset and enables BitBtn5 and the
  // item grid again.
  Key(Qt::Key_Return);
  EXPECT_FALSE(form_->Panel("PainelPesqPedido3").Visible());
  EXPECT_FALSE(data::DM->PEDIDOS.Active());
  EXPECT_TRUE(form_->Button("BitBtn5").Enabled());
  EXPECT_TRUE(form_->DBGrid("DBGridItens").Enabled());
}

TEST_F(PesquisaTest, AnUnreachableMainDatabaseKeepsThePanelClosed) {
  Start();
  Show();
  Login("MARIA", "1234");
  auto& conexao = data::DM->SQLConnection1;
  // Closed first, so the search must connect again with the unreachable path.
  conexao.Close();
  conexao.Params[1] = "Database=127.0.0.1:C:\\veldorin\\dados\\nenhum.bd";
  dialogs_.Expect("ERRO. Não consegui abrir o Banco de Dados: select FIRST 1 " + std::string(data::kCamposPedidos) +
                  " from PEDIDOS");
  dialogs_.Expect("O Banco de Dados \"127.0.0.1:C:\\veldorin\\dados\\nenhum.bd\"\r\nnão está acessível no monento. "
                  "Configure o VELDORIN para \r\nacessar outro servidor ou a base de dados local em\r\n"
                  "Configurações / Configurações Iniciais / Servidores");
  form_->Button("BitBtn7").Click();
  EXPECT_FALSE(form_->Panel("PainelPesqPedido3").Visible());
}

// Bringing a found requisition back into the work area is the requisition header's restore.
TEST_F(PesquisaTest, EnterOnAResultRestoresTheRequisition) {
  Abre();
  Main("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, QDE, ORDEM) values "
       "('01', 3, '0000000000101', 'LUVA', 2, 1)");
  form_->Edit("Edit7").SetText("30");
  Pesquisa("EditNomePedido3", "POSTO D'ÁVILA");
  ASSERT_EQ(Focused(), "GradePesqPedido3");
  ASSERT_EQ(Achados(), "01.3 01.1 ");
  Key(Qt::Key_Return);
  // The left join still yields one row when no item came across, so the count shows whether the
  // header was restored without its item; VENDEDOR must hold the user who logged in.
  auto work = data::DM2->SQLConnection1.Query(
      "select P.VENDEDOR, count(I.CODPROD) from PEDIDOS P left join ITENS I on I.ESTACAO = P.ESTACAO and "
      "I.NPEDIDO = P.NPEDIDO where P.ESTACAO = '01' and P.NPEDIDO = 3 group by P.VENDEDOR");
  ASSERT_TRUE(work->Next());
  EXPECT_EQ((*work)[0].AsString(), "MARIA");
  EXPECT_EQ((*work)[1].AsInteger(), 1);
  // Esc leaves the panel; the restored requisition is the current one, its item in the grid.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(form_->Panel("PainelPesqPedido3").Visible());
  auto& pedidos = data::DM2->PEDIDOS;
  EXPECT_EQ(pedidos.FieldByName("ESTACAO").AsString() + "." + pedidos.FieldByName("NPEDIDO").AsString(), "01.3");
  auto& itens = data::DM2->ITENS;
  ASSERT_TRUE(itens.Active());
  EXPECT_EQ(itens.RecordCount(), 1);
  EXPECT_EQ(itens.FieldByName("DESCRICAO").AsString(), "LUVA");
  // The model row count checks the grid on screen, not only the ITENS dataset.
  EXPECT_EQ(static_cast<QTableView*>(form_->DBGrid("DBGridItens").Widget())->model()->rowCount(), 1);
}

// Esc leaves the panel from any of its fields.
TEST_F(PesquisaTest, EscLeavesThePanelFromItsFields) {
  for (const char* campo : {"EditNomePedido3", "EditNomePaciente", "EditCodPedido3", "Edit7"}) {
    SCOPED_TRACE(campo);
    // form_ is empty until the first Abre, so later passes only reopen the panel on the same form
    // and data.
    if (!form_) Abre();
    else form_->Button("BitBtn7").Click();
    ASSERT_TRUE(form_->Panel("PainelPesqPedido3").Visible());
    form_->Edit(campo).SetFocus();
    Key(Qt::Key_Escape);
    EXPECT_FALSE(form_->Panel("PainelPesqPedido3").Visible());
    EXPECT_TRUE(form_->Button("BitBtn5").Enabled());
  }
}

// Each opening of the search starts with an empty number box: the number typed again by keys is
// the number searched, not the old one with the new one after it. The panel shows its title.
TEST_F(PesquisaTest, TheNumberBoxStartsEmptyEachTimeAndThePanelShowsItsTitle) {
  Abre();
  std::vector<std::string> titulos;
  for (vcl::TControl* c : form_->Panel("PainelPesqPedido3").Controls())
    if (auto* l = dynamic_cast<vcl::TLabel*>(c); l && l->Visible()) titulos.push_back(l->Caption());
  EXPECT_NE(std::find(titulos.begin(), titulos.end(), "Pesquisa de Pedidos"), titulos.end());
  // The second pass shows the reset: a kept "02123" would become "0212302123" after typing.
  for (int vez = 0; vez < 2; ++vez) {
    SCOPED_TRACE(vez);
    Key(Qt::Key_Up);  // sector -> number
    ASSERT_EQ(Focused(), "EditCodPedido3");
    Type("02123");
    Key(Qt::Key_Return);
    EXPECT_EQ(form_->Edit("EditCodPedido3").Text(), "02123");
    EXPECT_EQ(Achados(), "02.123 ");
    form_->Button("BitBtn39").Click();
    ASSERT_FALSE(form_->Panel("PainelPesqPedido3").Visible());
    form_->Button("BitBtn7").Click();
    ASSERT_EQ(Focused(), "EditNomePedido3");
    EXPECT_EQ(form_->Edit("EditCodPedido3").Text(), "");
  }
}

}  // namespace
}  // namespace veldorin::screens::test
