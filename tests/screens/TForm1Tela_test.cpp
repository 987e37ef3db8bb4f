// The main form's table, its show and activation steps (files, settings fallbacks, default
// dates, the company check) and its control groups, keys and password panel.
#include "platform/win/Cp1252.h"
#include "screens/TForm1Componentes.h"
#include "startup/LeConfiguracoes.h"
#include "tests/screens/TForm1Fixture.h"

namespace veldorin::screens::test {
namespace {

using K = vcl::TComponentKind;

// Matches a component against the table's kind. Edit and ComboBox exclude their data-aware
// subclasses, so a DBEdit cannot pass for a plain Edit. A name FindComponent did not find gives a
// null pointer and so false, which fails the assert.
bool DaClasse(vcl::TComponent* c, K kind) {
  switch (kind) {
    case K::Panel: return dynamic_cast<vcl::TPanel*>(c);
    case K::Label: return dynamic_cast<vcl::TLabel*>(c);
    case K::Edit: return dynamic_cast<vcl::TEdit*>(c) && !dynamic_cast<vcl::TDBEdit*>(c);
    case K::Button: return dynamic_cast<vcl::TButton*>(c);
    case K::ComboBox: return dynamic_cast<vcl::TComboBox*>(c) && !dynamic_cast<vcl::TDBComboBox*>(c);
    case K::DBEdit: return dynamic_cast<vcl::TDBEdit*>(c);
    case K::DBComboBox: return dynamic_cast<vcl::TDBComboBox*>(c);
    case K::DBText: return dynamic_cast<vcl::TDBText*>(c);
    case K::DBNavigator: return dynamic_cast<vcl::TDBNavigator*>(c);
    case K::DBGrid: return dynamic_cast<vcl::TDBGrid*>(c);
    case K::Timer: return dynamic_cast<vcl::TTimer*>(c);
    case K::PopupMenu: return dynamic_cast<vcl::TPopupMenu*>(c);
    case K::MenuItem: return dynamic_cast<vcl::TMenuItem*>(c);
    case K::ColorDialog: return dynamic_cast<vcl::TColorDialog*>(c);
    case K::Memo: return dynamic_cast<vcl::TMemo*>(c);
  }
  // Reached only for a kind value outside the listed cases.
  return false;
}

// Every component of the table is on the form with its class, parent, bounds, caption, tab
// order, visibility and binding; the ones the screens name by name are all there.
TEST_F(Form1Test, EveryComponentMatchesItsTable) {
  Start();
  // The table is built with DM2's DS_PEDIDOS as the requisition binding, the same source DBEdit1
  // is checked against below.
  const auto tabela = ComponentesTForm1({.pedidos = &data::DM2->DataSource("DS_PEDIDOS")});
  for (const auto& spec : tabela) {
    SCOPED_TRACE(spec.name);
    auto* c = form_->FindComponent(spec.name);
    ASSERT_TRUE(DaClasse(c, spec.kind));
    auto* controle = dynamic_cast<vcl::TControl*>(c);
    // Components that are not controls, such as the timer, menus and the colour dialog, get only
    // the kind check.
    if (!controle) continue;
    // An empty parent in the table stands for the form itself.
    EXPECT_EQ(controle->Parent() ? controle->Parent()->Name() : "",
              spec.parent.empty() ? form_->Name() : spec.parent);
    EXPECT_EQ((std::array{controle->Left(), controle->Top(), controle->Width(), controle->Height()}),
              (std::array{spec.bounds.left, spec.bounds.top, spec.bounds.width, spec.bounds.height}));
    // Edits are compared by Text, combo boxes skip the caption check, and every other control is
    // compared by Caption.
    if (auto* e = dynamic_cast<vcl::TEdit*>(c)) {
      EXPECT_EQ(e->Text(), spec.caption);
    } else if (!dynamic_cast<vcl::TComboBox*>(c)) {
      EXPECT_EQ(controle->Caption(), spec.caption);
    }
    EXPECT_EQ(controle->Visible(), spec.visible);
    if (auto* w = dynamic_cast<vcl::TWinControl*>(c)) {
      // A negative tab order in the table leaves it unchecked, and TabStop is checked only where
      // the table turns it off.
      if (spec.tabOrder >= 0) {
        EXPECT_EQ(w->TabOrder(), spec.tabOrder);
      }
      if (!spec.tabStop) {
        EXPECT_FALSE(w->TabStop);
      }
    }
    if (auto* b = dynamic_cast<vcl::TButton*>(c)) {
      EXPECT_EQ(b->Default, spec.isDefault);
    }
    if (auto* e = dynamic_cast<vcl::TDBEdit*>(c)) {
      EXPECT_EQ(e->DataField(), spec.dataField);
    }
  }
  EXPECT_EQ(form_->Timer("Timer1").Interval(), 200);
  EXPECT_FALSE(form_->Timer("Timer1").Enabled());
  EXPECT_EQ(form_->DBEdit("DBEdit1").DataSource(), &data::DM2->DataSource("DS_PEDIDOS"));
  EXPECT_EQ(form_->DBEdit("DBEdit3").DataField(), "PACIENTE");
  std::vector<std::string> titulos;
  for (const auto& col : form_->DBGrid("DBGridItens").Columns()) titulos.push_back(col.Title);
  EXPECT_EQ(titulos, (std::vector<std::string>{"Medicamento", "Quant.", "Unid", "Lote", "Local"}));
  // The components the screens reach by name must exist, whether or not the table lists them.
  for (const char* nome :
       {"PainelPedidos", "PainelLogin", "PainelSenha", "PainelPesqItem", "PainelOpcoesDeComponentes", "Painel_Estoque",
        "PainelPesqPedido3", "Painel_Aguarde", "Painel_Pedidos_Abertos", "PainelCrediario", "PainelImprime",
        "Painel_Aguarde_2", "LabelNumPedido", "Label23", "LQdePed", "Label1", "Label222", "Label239", "Tamanho",
        "EditNome", "EditSenhaU", "Edit1", "EditCodProd", "EditNomePedido3", "EditNomePaciente", "EditCodPedido3",
        "Edit7", "DBEdit1", "DBEdit3", "DBEdit14", "DBComboBox5", "DBEdit18", "DBText3", "DBText4", "DBNavigator2",
        "DBGridItens", "GradeOpComponentes", "DBGrid1", "GradePesqPedido3", "GradePesqPaciente3", "DBGridItens3",
        "DBGrid4", "BotOkSenha", "BotCancSenha", "BotAddItem", "BitBtn5", "FechPedidos", "BitBtn7", "ImprimirPedido",
        "BitBtn2", "BotImprime", "BotEnterOpComp", "BotcancOpComp", "BitBtn6", "BitBtn39", "BotSairPesqPedido3",
        "BitBtn41", "BitBtn49", "BotImprPedido", "BitBtn22", "BitBtn25", "BitBtn26", "Button1", "Timer1",
        "ColorDialog1", "Vertodosospedidosabertosnomomento1", "razerestepedidoparaminhareadetrabalho1"})
    EXPECT_NE(form_->FindComponent(nome), nullptr) << nome;
  // TabList gives the form's whole tab sequence; keeping only the login panel's children checks
  // the order of the name, password, OK and Cancel controls inside it.
  std::vector<std::string> ordem;
  for (auto* c : form_->TabList())
    if (c->Parent() && c->Parent()->Name() == "PainelLogin") ordem.push_back(c->Name());
  EXPECT_EQ(ordem, (std::vector<std::string>{"EditNome", "EditSenhaU", "BotOkSenha", "BotCancSenha"}));
  EXPECT_EQ(form_->Caption(), " VELDORIN  -  Requisição de Suprimentos");
  EXPECT_EQ((std::array{form_->Width(), form_->Height()}), (std::array{808, 608}));
  // Minimise and maximise only: no close box.
  const Qt::WindowFlags janela = form_->Widget()->windowFlags();
  EXPECT_TRUE(janela.testFlag(Qt::CustomizeWindowHint));
  EXPECT_TRUE(janela.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(janela.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(janela.testFlag(Qt::WindowCloseButtonHint));
}

// One content of DADOSGER and the dialog the company check must raise for it.
struct CasoEmpresa {
  std::string firma, cgc, cnpj;  // "NULL" for a null column
  std::string mensagem;          // empty: the check passes
};

// Sql("") gives '', an empty text, so the table can set a column either empty or null.
std::string Sql(const std::string& v) { return v == "NULL" ? v : "'" + v + "'"; }

TEST_F(Form1Test, CompanyCheckTable) {
  const std::string cnpj = "CNPJ da empresa inválido. Favor corrigir.\r\nCNPJ: ";
  // A null or empty FIRMA asks for the company, and with no CGC a null or empty CNPJ asks for the
  // CNPJ. A CNPJ with punctuation, a letter, 13 digits, or one differing from an accepted one only
  // in its last digit is refused and shown as stored. A filled CGC is checked first as a CPF: a
  // valid one passes even with a null CNPJ, and an invalid one fails with the CPF message even
  // beside a valid CNPJ.
  const std::vector<CasoEmpresa> casos = {
      {"FARMÁCIA", "NULL", "12345678000195", ""},
      {"FARMÁCIA", "", "11222333000181", ""},
      {"FARMÁCIA", "52998224725", "NULL", ""},  // CGC first, as a CPF
      {"", "NULL", "12345678000195", "Favor cadastrar a Empresa antes de executar esta rotina"},
      {"NULL", "NULL", "12345678000195", "Favor cadastrar a Empresa antes de executar esta rotina"},
      {"FARMÁCIA", "NULL", "NULL", "Favor cadastrar o CNPJ da Empresa antes de executar esta rotina"},
      {"FARMÁCIA", "", "", "Favor cadastrar o CNPJ da Empresa antes de executar esta rotina"},
      {"FARMÁCIA", "NULL", "12.345.678/0001-95", cnpj + "12.345.678/0001-95"},
      {"FARMÁCIA", "NULL", "12345678000196", cnpj + "12345678000196"},
      {"FARMÁCIA", "NULL", "1234567800019X", cnpj + "1234567800019X"},
      {"FARMÁCIA", "NULL", "1234567800019", cnpj + "1234567800019"},
      {"FARMÁCIA", "12345678901", "12345678000195", "CPF do cliente inválido. Favor corrigir."},
      {"FARMÁCIA", "529982247X5", "NULL", "CPF do cliente inválido. Favor corrigir."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.firma + "/" + c.cgc + "/" + c.cnpj);
    // Each case resets the application, so Start builds a new form over the changed DADOSGER.
    app_.reset();
    Start();
    // With no where clause the update changes every DADOSGER row before the form shows.
    Main("update DADOSGER set FIRMA = " + Sql(c.firma) + ", CGC = " + Sql(c.cgc) + ", CNPJ = " + Sql(c.cnpj));
    // A passing check ends at the login panel.
    if (c.mensagem.empty()) {
      Show();
      EXPECT_TRUE(form_->Panel("PainelLogin").Visible());
      continue;
    }
    dialogs_.Expect(c.mensagem);
    // A failing check ends the program: after the dialog ShowForm must throw EProgramExit with
    // code 1, and returning normally fails the case.
    try {
      form_->ShowForm();
      ADD_FAILURE() << "the program goes on";
    } catch (const win::EProgramExit& e) {
      EXPECT_EQ(e.Code(), 1);
    }
  }
}

// Inside the message loop the company check ends the loop with the failure code.
TEST_F(Form1Test, TheCompanyCheckEndsTheMessageLoop) {
  Start();
  Main("delete from DADOSGER");
  dialogs_.Expect("Favor cadastrar a Empresa antes de executar esta rotina");
  // Run returns the failure code and leaves the application terminated.
  EXPECT_EQ(app_->Run(), 1);
  EXPECT_TRUE(app_->Terminated());
}

// A day, the two day-count settings, the PADRAO delivery date stored before Show, and the delivery
// date expected after it.
struct CasoDatas {
  win::DateTime hoje;
  std::string n1, n2;
  std::string guardada;  // DATAENTREGA stored, "NULL" for none
  std::string entrega;   // expected, yyyy-mm-dd
};

TEST_F(Form1Test, DefaultRequisitionDatesTable) {
  // In the third row, Thursday 10 plus N2 3 lands on Sunday 13 and moves to Monday 14. In the
  // fourth, Thursday plus N2 1 gives Friday 11; the stored 20 is later and wins, but as a Sunday
  // it moves to 21. In the fifth, the stored 18, a Friday, stays. In the last, counts that are
  // empty or not numbers add nothing.
  const std::vector<CasoDatas> casos = {
      {{2026, 12, 11}, "3", "1", "2026-01-06", "2026-12-14"},  // Friday + 3: Monday
      {{2026, 12, 11}, "0", "1", "2026-01-06", "2026-12-12"},  // no Friday rule: + N2
      {{2026, 12, 10}, "3", "3", "2026-01-06", "2026-12-14"},  // Thursday + 3 is Sunday: Monday
      {{2026, 12, 10}, "3", "1", "2026-12-20", "2026-12-21"},  // a later stored Sunday moves too
      {{2026, 12, 10}, "3", "1", "2026-12-18", "2026-12-18"},  // a later stored date stays
      {{2026, 12, 10}, "", "x", "NULL", "2026-12-10"},         // unusable counts: today
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.n1 + " " + c.n2 + " " + c.guardada);
    app_.reset();
    // Fixing the clock before Start makes the form compute from that day.
    clock_.Set({c.hoje.year, c.hoje.month, c.hoje.day, 10});
    Start(Settings{{"QDE DIAS PARA ENTREGA APOS SEXTA FEIRA", c.n1}, {"QDE DIAS PARA ENTREGA APOS SEG A QUI", c.n2}});
    // PADRAO is changed in the work database before Show, which then sets DATAPEDIDO to today and
    // DATAENTREGA to the chosen date.
    data::DM2->SQLConnection1.ExecuteDirect("update PADRAO set DATAENTREGA = " + Sql(c.guardada));
    Show();
    // count(*) over () repeats the row count on every row, so "1" checks that PADRAO still holds a
    // single row.
    auto cursor = data::DM2->SQLConnection1.Query(
        "select cast(DATAPEDIDO as varchar(10)), cast(DATAENTREGA as varchar(10)), count(*) over () from PADRAO");
    ASSERT_TRUE(cursor->Next());
    EXPECT_EQ((*cursor)[0].AsString(), win::FormatDateTime("yyyy-mm-dd", c.hoje));
    EXPECT_EQ((*cursor)[1].AsString(), c.entrega);
    EXPECT_EQ((*cursor)[2].AsString(), "1");
    // The date the form keeps in ProximaDataEntrega must agree with the stored one.
    EXPECT_EQ(win::FormatDateTime("yyyy-mm-dd", form_->ProximaDataEntrega), c.entrega);
  }
}

TEST_F(Form1Test, ShowAndActivationFilesSettingsAndLists) {
  // Each setting here is unusable or gets replaced: the non-numeric daily limit falls back to
  // 100000, the ECF setting is overwritten with "Nao utiliza ECF", and tipodoc false makes the
  // TIPODOC access fail with a dialog. Only the search day count is used as given, in Edit7.
  Start(Settings{{"LIMITE DA QUANTIDADE DIARIA DE FORMULAS", "abc"},
                 {"QDE PADRAO DE DIAS PARA PESQUISA DE PEDIDOS", "30"},
                 {"ECF UTILIZADO", "Bematech"}},
        /*tipodoc=*/false);
  // Written with a CRLF ending and read back after Show as the single line "12".
  Write("versao.txt", "12\r\n");
  // A wrong CamposPedidos set before Show is replaced by kCamposPedidos.
  form_->CamposPedidos = "X";
  dialogs_.Expect("Não conseguir acessar a tabela TIPODOC no SNGPC2.");
  Show();
  // Show writes the diagnostic line and creates the two text files under Interfac.
  EXPECT_EQ(Lines("DiagIni.txt"), std::vector<std::string>{"Entrando em Pedidos"});
  EXPECT_EQ(Lines("versao.txt"), std::vector<std::string>{"12"});
  EXPECT_EQ(Lines("Interfac/ObsConv.txt"),
            (std::vector<std::string>{"Autorizo o desconto na folha de pagamento", "",
                                      "Ass:_____________________________________"}));
  EXPECT_EQ(Lines("Interfac/Textos.txt"),
            (std::vector<std::string>{"Por motivos tecnicos serao usadas", "capsulas no lugar de 1"}));
  EXPECT_EQ(form_->CapacidadeDiaria, 100000);
  // MinutosLogoff is 5 with no setting given.
  EXPECT_EQ(form_->MinutosLogoff, 5);
  EXPECT_EQ(form_->Edit("Edit7").Text(), "30");
  EXPECT_EQ(startup::Config().Valor("ECF UTILIZADO"), "Nao utiliza ECF");
  EXPECT_EQ(form_->CamposPedidos, data::kCamposPedidos);
  EXPECT_EQ(form_->Cores[0], 32768);
  // The attendant box lists the names the SQLDS_TabVend query reads from TABVEND, with the first
  // one selected.
  EXPECT_EQ(form_->DBComboBox("DBEdit18").Items(), (std::vector<std::string>{"JOSE", "LÚCIA", "MARIA"}));
  EXPECT_EQ(form_->DBComboBox("DBEdit18").ItemIndex(), 0);
  EXPECT_EQ(data::DM5->SQLDataSet("SQLDS_TabVend").CommandText,
            "select CODIGOVENDEDOR, VENDEDOR from TABVEND order by CODIGOVENDEDOR");
  // Before the login only "Sair" of the command buttons works.
  EXPECT_TRUE(form_->Button("FechPedidos").Enabled());
  EXPECT_FALSE(form_->Button("BotAddItem").Enabled());
  EXPECT_FALSE(form_->DBComboBox("DBComboBox5").Enabled());
}

TEST_F(Form1Test, ControlGroupsAndEnterInTheHeader) {
  Start();
  Show();
  Login("MARIA", "1234");
  // DesabilitaBotoes and DesabilitaCampos switch off separate groups, the command buttons with the
  // navigator and then the item grid and header boxes; the Habilita pair turns both back on.
  form_->DesabilitaBotoes();
  for (const char* b : {"BotAddItem", "DBNavigator2", "BitBtn5", "FechPedidos", "BitBtn7", "ImprimirPedido", "BitBtn2",
                        "BotImprime"})
    EXPECT_FALSE(form_->Get<vcl::TWinControl>(b).Enabled()) << b;
  form_->DesabilitaCampos();
  for (const char* c : {"DBComboBox5", "DBGridItens", "DBEdit14", "DBEdit18"})
    EXPECT_FALSE(form_->Get<vcl::TWinControl>(c).Enabled()) << c;
  form_->HabilitaBotoes();
  form_->HabilitaCampos();
  EXPECT_TRUE(form_->Button("FechPedidos").Enabled());
  EXPECT_TRUE(form_->DBEdit("DBEdit14").Enabled());

  form_->DBEdit("DBEdit1").SetFocus();
  Key(Qt::Key_Return);
  EXPECT_EQ(Focused(), "DBEdit3");  // the button beside the requester box is no tab stop
  Key(Qt::Key_Return);
  EXPECT_EQ(Focused(), "DBEdit14");
  Key(Qt::Key_Return);
  EXPECT_EQ(Focused(), "DBEdit18");
  // A scanned badge number is refused: the box gets back its text and keeps the focus.
  auto& atendente = form_->DBComboBox("DBEdit18");
  // The text held before the badge number is typed is kept, to compare with after the refusal.
  const std::string antes = atendente.Text();
  atendente.SetText("123456");
  Key(Qt::Key_Return);
  EXPECT_EQ(Focused(), "DBEdit18");
  EXPECT_EQ(atendente.Text(), antes);
  atendente.SetText("99999");
  Key(Qt::Key_Return);
  // Leaving the attendant of a requisition without items starts the item entry.
  EXPECT_TRUE(form_->Panel("PainelPesqItem").Visible());
  EXPECT_EQ(Focused(), "EditCodProd");
}

// A double click on the requisition panel recolours it; the colour is kept per kind of
// requisition in the station's options.
TEST_F(Form1Test, PanelColourByDoubleClick) {
  struct Caso {
    std::string tipo;
    std::string coluna;  // CONFIG column written, empty: none
  };
  for (const auto& c : {Caso{"Pedido", "CORFUNDO"}, Caso{"Cancel", "COR"}, Caso{"Requis", ""}}) {
    SCOPED_TRACE(c.tipo);
    app_.reset();
    // CorOutrosTipos lives outside the application, so each case sets it back to clBtnFace as a
    // fresh run would find it.
    data::CorOutrosTipos = data::clBtnFace;  // as a run starts
    Start();
    data::DM2->SQLConnection1.ExecuteDirect(
        "insert into PEDIDOS (ESTACAO, NPEDIDO, TIPOPEDIDO, VENDEDOR, IMPORTADO) values ('01', 3, '" + c.tipo +
        "', 'MARIA', 'S')");
    Show();
    Login("MARIA", "1234");
    auto& painel = form_->Panel("PainelPedidos");
    // Cancelling the colour dialog with no colour leaves the panel as it was; the second double
    // click picks 0x123456.
    dialogs_.ExpectColor(std::nullopt);
    painel.OnDblClick(painel);
    EXPECT_EQ(painel.Color(), vcl::clBtnFace);
    dialogs_.ExpectColor(0x123456);
    painel.OnDblClick(painel);
    EXPECT_EQ(painel.Color(), 0x123456);
    // The column not written keeps its starting value: "Pedido" writes CORFUNDO and the setting
    // CorDeFundo reads, "Cancel" writes COR, and "Requis" only recolours the panel.
    auto cursor = data::DM2->SQLConnection1.Query("select CORFUNDO, COR from CONFIG");
    ASSERT_TRUE(cursor->Next());
    EXPECT_EQ((*cursor)[0].AsInteger(), c.coluna == "CORFUNDO" ? 0x123456 : 32768);
    EXPECT_EQ((*cursor)[1].AsInteger(), c.coluna == "COR" ? 0x123456 : -16777201);
    if (c.coluna == "CORFUNDO") {
      EXPECT_EQ(startup::Config().Valor("COR DE FUNDO DAS TELAS"), std::to_string(0x123456));
      EXPECT_EQ(startup::Config().CorDeFundo(), 0x123456);
    }
    // The colour of "Repos" and "Cancel" requisitions is the chosen one for the rest of the run.
    EXPECT_EQ(data::CorOutrosTipos, c.coluna == "COR" ? 0x123456 : data::clBtnFace);
  }
}

TEST_F(Form1Test, ThePasswordPanelUnlocksWithTheDailyCode) {
  // SenhaDoDia is pinned for one date; the code the panel accepts is SenhaDoDia of kAgora, the
  // fixture's current moment.
  EXPECT_EQ(SenhaDoDia({.year = 2026, .month = 12, .day = 12}), 48624);
  Start(Settings{{"BLOQUEIO DA ALTERACAO DO PEDIDO APOS IMPRESSAO", "Bloquear completamente"}});
  Show();
  Login("MARIA", "1234");
  struct Caso {
    std::string senha;
    bool libera;
  };
  // Three tries run in a row on one form: a wrong number, the day's code, then letters.
  // LiberaAlteracao follows each try, so the letters after the right code set it back to false.
  for (const auto& c : {Caso{"12345", false}, Caso{std::to_string(SenhaDoDia(kAgora)), true}, Caso{"abc", false}}) {
    SCOPED_TRACE(c.senha);
    // Every try ends the same way whatever its result: panel hidden, box cleared, BitBtn2 enabled
    // and focused.
    form_->Panel("PainelSenha").Show();
    dialogs_.Expect("Bloquear completamente");
    form_->Edit("Edit1").SetFocus();
    // BitBtn2 stays disabled while the panel waits for the code.
    EXPECT_FALSE(form_->Button("BitBtn2").Enabled());
    if (!c.libera) dialogs_.Expect("Senha incorreta");
    Type(c.senha);
    Key(Qt::Key_Return);
    EXPECT_EQ(form_->LiberaAlteracao, c.libera);
    EXPECT_FALSE(form_->Panel("PainelSenha").Visible());
    EXPECT_EQ(form_->Edit("Edit1").Text(), "");
    EXPECT_TRUE(form_->Button("BitBtn2").Enabled());
    EXPECT_EQ(Focused(), "BitBtn2");
  }
}

}  // namespace
}  // namespace veldorin::screens::test
