/*
 * Lets the user pick the health unit, a client row with TIPO 5, for the requisition open in
 * DM2->PEDIDOS, and copies that unit's data into it. When the form activates it loads candidate
 * units by the first letters of the requisition's name. One exact match is copied at once.
 * Otherwise a list panel opens, where Enter selects, Esc cancels, Insert opens a quick
 * registration panel and F1 a telephone search. Selecting also copies the unit's agreement,
 * applies its class discounts to the items and closes the form. Handlers are registered under the
 * names that the component specs cite.
 */
#include "screens/TForm3.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include "data/Sql.h"
#include "data/TDM.h"
#include "data/TDM2.h"
#include "data/TDM4.h"
#include "platform/db/DecimalMath.h"
#include "platform/db/SQLDataSet.h"
#include "platform/vcl/DBCtrls.h"
#include "platform/vcl/DBGrids.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/Cp1252.h"
#include "platform/win/Paths.h"
#include "platform/win/SysUtils.h"
#include "screens/GravaEdicao.h"
#include "screens/TForm1.h"
#include "screens/ValidaDocumentos.h"
#include "startup/LeConfiguracoes.h"

// The process environment, handed to posix_spawn so the customer program inherits it.
extern char** environ;

namespace veldorin::screens {

// Global handle to the form; the destructor clears it only when it still points at that instance.
TForm3* Form3 = nullptr;

namespace {

using data::DM;
using data::DM2;
using data::DM4;
using data::QuotedStr;
using K = vcl::TComponentKind;
using vcl::ShowMessage;
using vcl::TComponent;
using vcl::TKeyPressEvent;
using vcl::TNotifyEvent;

// Resolves a data source by name from DM2 when interface is true, otherwise from DM; gives null
// when that data module does not exist, so the control is built without a source.
db::TDataSource* Fonte(bool interface, const char* nome) {
  if (interface) return DM2 ? &DM2->DataSource(nome) : nullptr;
  return DM ? &DM->DataSource(nome) : nullptr;
}

// Describes every control of the form: the header fields bound to the requisition and the unit,
// plus three panels that start hidden (unit list, quick registration, telephone search). The data
// sources are resolved when this runs, at construction.
std::vector<vcl::ComponentSpec> Componentes() {
  db::TDataSource* ped = Fonte(true, "DS_PEDIDOS");
  db::TDataSource* cli = Fonte(false, "DS_CLIENTES");
  // Enter moves to the next control; many edits share this one handler.
  const std::vector<std::pair<std::string, std::string>> passa = {{"OnKeyPress", "PassaAdiante"}};
  return {
      {.name = "Label9", .kind = K::Label, .bounds = {16, 12, 300, 16}, .caption = "Unidade de Saúde"},
      {.name = "DBEdit9", .kind = K::DBEdit, .bounds = {16, 30, 380, 24}, .tabOrder = 0, .dataSource = ped,
       .dataField = "NOME",
       .events = {{"OnEnter", "DBEdit9Enter"}, {"OnChange", "DBEdit9Change"}, {"OnKeyPress", "DBEdit9KeyPress"},
                  {"OnExit", "DBEdit9Exit"}}},
      {.name = "Label12", .kind = K::Label, .bounds = {406, 12, 150, 16}, .caption = "Telefone"},
      {.name = "DBEdit12", .kind = K::DBEdit, .bounds = {406, 30, 150, 24}, .tabOrder = 1, .dataSource = ped,
       .dataField = "FONE", .events = {{"OnEnter", "DBEdit12Enter"}, {"OnKeyPress", "PassaAdiante"}}},
      {.name = "Label1", .kind = K::Label, .bounds = {566, 12, 200, 16}, .caption = "CNPJ/CPF"},
      {.name = "DBEdit1", .kind = K::DBEdit, .bounds = {566, 30, 200, 24}, .tabOrder = 2, .dataSource = cli,
       .dataField = "CPF", .events = {{"OnEnter", "DBEdit12Enter"}, {"OnExit", "DBEdit1Exit"},
                                      {"OnKeyPress", "PassaAdiante"}},
       .readOnly = true},
      {.name = "Label2", .kind = K::Label, .bounds = {16, 62, 300, 16}, .caption = "Solicitante"},
      {.name = "DBEdit2", .kind = K::DBEdit, .bounds = {16, 80, 380, 24}, .tabOrder = 3, .dataSource = ped,
       .dataField = "PACIENTE", .events = {{"OnKeyPress", "DBEdit2KeyPress"}}},
      {.name = "Label3", .kind = K::Label, .bounds = {406, 62, 150, 16}, .caption = "Telefone"},
      {.name = "DBEdit3", .kind = K::DBEdit, .bounds = {406, 80, 150, 24}, .tabOrder = 4, .dataSource = ped,
       .dataField = "FONEPACIENTE", .events = passa},
      {.name = "DBText1", .kind = K::DBText, .bounds = {16, 120, 500, 20}, .dataSource = cli, .dataField = "NOME"},
      {.name = "DBNavigator1", .kind = K::DBNavigator, .bounds = {16, 150, 240, 28}, .tabOrder = 5,
       .dataSource = cli},
      {.name = "BotCadClientes", .kind = K::Button, .bounds = {16, 440, 300, 34},
       .caption = "Abrir Cadastro da Unidade de Saúde", .tabOrder = 6, .events = {{"OnClick", "BotCadClientesClick"}}},
      {.name = "FechPedidos", .kind = K::Button, .bounds = {600, 440, 170, 34}, .caption = "Volta&r",
       .tabOrder = 7, .events = {{"OnClick", "FechPedidosClick"}}, .isCancel = true},

      // The unit list.
      {.name = "PainelCliProcura", .kind = K::Panel, .bounds = {10, 7, 752, 392}, .tabOrder = 8, .visible = false,
       .color = vcl::clBtnFace},
      {.name = "GradeClientes", .kind = K::DBGrid, .parent = "PainelCliProcura", .bounds = {8, 8, 736, 320},
       .tabOrder = 0, .dataSource = cli,
       .events = {{"OnKeyDown", "GradeClientesKeyDown"}, {"OnKeyPress", "GradeClientesKeyPress"}},
       .readOnly = true,
       .columns = {{"NOME", " Unidade de Saúde", 480, true}, {"FONE", "Telefone", 200, true}}},
      {.name = "BotCliEnter", .kind = K::Button, .parent = "PainelCliProcura", .bounds = {8, 340, 170, 34},
       .caption = "Enter - Confirma", .tabOrder = 1, .events = {{"OnClick", "BotCliEnterClick"}}, .isDefault = true},
      {.name = "BotCliCancProc", .kind = K::Button, .parent = "PainelCliProcura", .bounds = {188, 340, 170, 34},
       .caption = "Esc - Cancela", .tabOrder = 2, .events = {{"OnClick", "BotCliCancProcClick"}},
       .isCancel = true},
      {.name = "BotCliInsert", .kind = K::Button, .parent = "PainelCliProcura", .bounds = {368, 340, 170, 34},
       .caption = "Insert - Inclui", .tabOrder = 3, .events = {{"OnClick", "BotCliInsertClick"}}},
      {.name = "BotF1", .kind = K::Button, .parent = "PainelCliProcura", .bounds = {548, 340, 196, 34},
       .caption = "F1 - Pesquisa por telefone", .tabOrder = 4, .events = {{"OnClick", "BotF1Click"}}},

      // Quick registration.
      {.name = "PainelResumoCliente", .kind = K::Panel, .bounds = {8, 30, 531, 349}, .tabOrder = 9,
       .visible = false},
      {.name = "LabelResumo", .kind = K::Label, .parent = "PainelResumoCliente", .bounds = {8, 6, 500, 20},
       .caption = "Cadastrar nova Unidade de Saúde"},
      {.name = "LabelNomeCliente", .kind = K::Label, .parent = "PainelResumoCliente", .bounds = {8, 44, 96, 18},
       .caption = "Nome"},
      {.name = "DBEditNomeCliente", .kind = K::DBEdit, .parent = "PainelResumoCliente", .bounds = {108, 40, 410, 24},
       .tabOrder = 0, .dataSource = cli, .dataField = "NOME", .events = passa},
      {.name = "LabelFoneCliente", .kind = K::Label, .parent = "PainelResumoCliente", .bounds = {8, 76, 96, 18},
       .caption = "Fone"},
      {.name = "DBEditFoneCliente", .kind = K::DBEdit, .parent = "PainelResumoCliente", .bounds = {108, 72, 200, 24},
       .tabOrder = 1, .dataSource = cli, .dataField = "FONE", .events = passa},
      {.name = "LabelComplemento", .kind = K::Label, .parent = "PainelResumoCliente", .bounds = {8, 108, 96, 18},
       .caption = "Complemento"},
      {.name = "DBEdit63", .kind = K::DBEdit, .parent = "PainelResumoCliente", .bounds = {108, 104, 300, 24},
       .tabOrder = 2, .dataSource = cli, .dataField = "COMPLEMENTO", .events = passa},
      {.name = "LabelEmail", .kind = K::Label, .parent = "PainelResumoCliente", .bounds = {8, 140, 96, 18},
       .caption = "E-mail"},
      {.name = "DBEdit64", .kind = K::DBEdit, .parent = "PainelResumoCliente", .bounds = {108, 136, 300, 24},
       .tabOrder = 3, .dataSource = cli, .dataField = "E_MAIL", .events = passa},
      // The field takes a person's CPF or a unit's CNPJ.
      {.name = "LabelCPF", .kind = K::Label, .parent = "PainelResumoCliente", .bounds = {8, 172, 96, 18},
       .caption = "CPF/CNPJ"},
      {.name = "DBEdit4", .kind = K::DBEdit, .parent = "PainelResumoCliente", .bounds = {108, 168, 200, 24},
       .tabOrder = 4, .dataSource = cli, .dataField = "CPF",
       .events = {{"OnKeyPress", "DBEdit4KeyPress"}, {"OnExit", "DBEdit4Exit"}}},
      {.name = "LabelEndereco", .kind = K::Label, .parent = "PainelResumoCliente", .bounds = {8, 204, 96, 18},
       .caption = "Endereço"},
      {.name = "DBEdit6", .kind = K::DBEdit, .parent = "PainelResumoCliente", .bounds = {108, 200, 410, 24},
       .tabOrder = 5, .dataSource = cli, .dataField = "ENDERECO", .events = passa},
      {.name = "LabelCEP", .kind = K::Label, .parent = "PainelResumoCliente", .bounds = {8, 236, 96, 18},
       .caption = "CEP"},
      {.name = "DBEdit7", .kind = K::DBEdit, .parent = "PainelResumoCliente", .bounds = {108, 232, 120, 24},
       .tabOrder = 6, .dataSource = cli, .dataField = "CEP", .events = passa},
      {.name = "BotOKResCliente", .kind = K::Button, .parent = "PainelResumoCliente", .bounds = {8, 300, 150, 34},
       .caption = "OK - Salvar", .tabOrder = 7, .events = {{"OnClick", "BotOKResClienteClick"}}},
      {.name = "BotCancResCliente", .kind = K::Button, .parent = "PainelResumoCliente",
       .bounds = {170, 300, 150, 34}, .caption = "Cancelar", .tabOrder = 8,
       .events = {{"OnClick", "BotCancResClienteClick"}}},

      // Telephone search.
      {.name = "PainelPesqFone", .kind = K::Panel, .bounds = {108, 100, 336, 134}, .tabOrder = 10, .visible = false},
      {.name = "LabelFone", .kind = K::Label, .parent = "PainelPesqFone", .bounds = {8, 8, 300, 18},
       .caption = "Telefone"},
      {.name = "EditFone", .kind = K::Edit, .parent = "PainelPesqFone", .bounds = {8, 30, 200, 24}, .tabOrder = 0,
       .events = {{"OnKeyPress", "EditFoneKeyPress"}}},
      {.name = "BotPesqFone", .kind = K::Button, .parent = "PainelPesqFone", .bounds = {8, 70, 150, 34},
       .caption = "&Localizar", .tabOrder = 1, .events = {{"OnClick", "BotPesqFoneClick"}}},
  };
}

data::TelaPrincipal& Tela() { return data::TelaPrincipal::Atual(); }


}  // namespace

// Builds the line "<folder>Clientes.exe "name" "phone"", cuts it to 255 characters and splits the
// part after the program name the way a command line is parsed. Example: name "Posto Central",
// phone "3322" gives the arguments {"Posto Central", "3322"}. A quote inside the name toggles
// quoting, and a cut-off closing quote still yields the last argument.
std::vector<std::string> ArgumentosCadastroClientes(const std::string& pastaPrograma, const std::string& nome,
                                                    const std::string& fone) {
  const std::string programa = pastaPrograma + "Clientes.exe";
  const std::string linha = win::Utf8Left(programa + " \"" + nome + "\" \"" + fone + "\"", 255);
  // The arguments as the command line parses: a quote opens or closes a quoted part.
  std::vector<std::string> args;
  // If the cut reached into the program path itself, nothing follows it and there are no
  // arguments.
  const std::string resto = linha.size() > programa.size() ? linha.substr(programa.size()) : std::string();
  std::string atual;
  // tem separates an empty quoted argument, which is kept, from plain spaces, which add nothing;
  // so an empty name still passes "" as its argument.
  bool aspas = false, tem = false;
  for (char c : resto) {
    if (c == '"') {
      aspas = !aspas;
      tem = true;
    } else if (c == ' ' && !aspas) {
      if (tem) args.push_back(std::move(atual));
      atual.clear();
      tem = false;
    } else {
      atual += c;
      tem = true;
    }
  }
  if (tem) args.push_back(std::move(atual));
  return args;
}

TForm3::TForm3() : TForm("Form3") {
  RegistraEventos();
  Build(Componentes());
  SetCaption("  Identificação da Unidade de Saúde");
  KeyPreview = true;
  // The key its caption names opens the telephone search while the list shows.
  OnKeyDown = [this](TComponent&, int& key, vcl::TShiftState) {
    if (key != vcl::VK_F1 || !Button("BotF1").CanFocus()) return;
    key = 0;
    Button("BotF1").Click();
  };
  OnCreate = [this](TComponent&) { SetBounds(Left(), Top(), 800, 524); };
  OnActivate = [this](TComponent&) { FormActivate(); };
  // Closing the form closes the unit table, so the next activation reloads it from the current
  // name.
  OnClose = [](TComponent&, vcl::TCloseAction&) {
    if (DM) DM->CLIENTES.Close();
  };
}

TForm3::~TForm3() {
  if (Form3 == this) Form3 = nullptr;
}

void TForm3::RegistraEventos() {
  // All key and notify handlers capture this; the form must outlive the controls that call them.
  auto passa = TKeyPressEvent([this](TComponent& s, char& k) { PassaAdiante(s, k); });
  RegisterHandler("PassaAdiante", passa);
  // Records which requisition row the name field was entered on and its name, cut to 70
  // characters. Cancela_Pesquisa writes this name back when the list is abandoned.
  RegisterHandler("DBEdit9Enter", TNotifyEvent([this](TComponent&) {
                    auto& p = DM2->PEDIDOS;
                    estacao_nome_ = p.FieldByName("ESTACAO").AsString();
                    numero_nome_ = p.FieldByName("NPEDIDO").AsInteger();
                    nome_entrada_ = win::Utf8Left(p.FieldByName("NOME").AsString(), 70);
                    nome_alterado_ = false;
                  }));
  // A change on the same requisition row marks the name as edited. If the row changed under the
  // field, the snapshot is taken again for the new row instead.
  RegisterHandler("DBEdit9Change", TNotifyEvent([this](TComponent&) {
                    auto& p = DM2->PEDIDOS;
                    if (p.FieldByName("ESTACAO").AsString() == estacao_nome_ &&
                        p.FieldByName("NPEDIDO").AsInteger() == numero_nome_) {
                      nome_alterado_ = true;
                    } else {
                      estacao_nome_ = p.FieldByName("ESTACAO").AsString();
                      numero_nome_ = p.FieldByName("NPEDIDO").AsInteger();
                      nome_entrada_ = win::Utf8Left(p.FieldByName("NOME").AsString(), 70);
                    }
                  }));
  // Shared by the name and requester fields. With name formatting set to "Sim" and a non-empty
  // name, Enter puts the requisition in edit before moving on. Esc is always swallowed; only on
  // the name field does it also move focus to Voltar.
  auto tecla_nome = [this](TComponent& s, char& k, bool esc_foca) {
    if (k == '\r') {
      if (startup::Config().Valor("FORMATA NOME DO CLIENTE") == "Sim" && !DBEdit("DBEdit9").Text().empty())
        EditaIgnorandoErro(DM2->PEDIDOS);
      PassaAdiante(s, k);
    } else if (k == 27) {
      k = 0;
      if (esc_foca) FocaSePossivel("FechPedidos");
    }
  };
  RegisterHandler("DBEdit9KeyPress", TKeyPressEvent([tecla_nome](TComponent& s, char& k) { tecla_nome(s, k, true); }));
  RegisterHandler("DBEdit2KeyPress", TKeyPressEvent([tecla_nome](TComponent& s, char& k) { tecla_nome(s, k, false); }));
  RegisterHandler("DBEdit9Exit", TNotifyEvent([this](TComponent&) { DBEdit9Exit(); }));
  // Entering the phone or CPF field edits the current unit if its name equals the typed name;
  // otherwise the candidate units are reloaded from the requisition's name.
  RegisterHandler("DBEdit12Enter", TNotifyEvent([this](TComponent&) {
                    auto& c = DM->CLIENTES;
                    if (c.Active() && !c.IsEmpty() && c.FieldByName("NOME").AsString() == DBEdit("DBEdit9").Text())
                      EditaIgnorandoErro(c);
                    else
                      Verifica_Cliente();
                  }));
  RegisterHandler("DBEdit1Exit", TNotifyEvent([this](TComponent&) { DBEdit1Exit(); }));
  RegisterHandler("DBEdit4Exit", TNotifyEvent([this](TComponent&) { DBEdit4Exit(); }));
  // The CPF/CNPJ field accepts digits, space and backspace (8); any other key is dropped with a
  // beep, and Enter moves on.
  RegisterHandler("DBEdit4KeyPress", TKeyPressEvent([this](TComponent& s, char& k) {
                    if (k == '\r') return PassaAdiante(s, k);
                    if ((k >= '0' && k <= '9') || k == ' ' || k == 8) return;
                    k = 0;
                    vcl::Beep();
                  }));
  RegisterHandler("FechPedidosClick", TNotifyEvent([this](TComponent&) { FechPedidosClick(); }));
  RegisterHandler("BotCadClientesClick", TNotifyEvent([this](TComponent&) { BotCadClientesClick(); }));
  // Insert on the list opens the quick registration for a new unit.
  RegisterHandler("GradeClientesKeyDown", vcl::TKeyEvent([this](TComponent&, int& key, vcl::TShiftState) {
                    if (key == vcl::VK_INSERT) {
                      key = 0;
                      Inclui_Cliente();
                    }
                  }));
  RegisterHandler("GradeClientesKeyPress", TKeyPressEvent([this](TComponent&, char& k) {
                    if (k == '\r') {
                      k = 0;
                      Seleciona_Cliente();
                    } else if (k == 27) {
                      k = 0;
                      Cancela_Pesquisa();
                    }
                  }));
  // Seleciona_Cliente already clicks Voltar when a unit is current; re-enabling it here covers an
  // empty list, where nothing was selected.
  RegisterHandler("BotCliEnterClick", TNotifyEvent([this](TComponent&) {
                    Seleciona_Cliente();
                    Button("FechPedidos").SetEnabled(true);
                  }));
  RegisterHandler("BotCliCancProcClick", TNotifyEvent([this](TComponent&) { Cancela_Pesquisa(); }));
  RegisterHandler("BotCliInsertClick", TNotifyEvent([this](TComponent&) { Inclui_Cliente(); }));
  RegisterHandler("BotF1Click", TNotifyEvent([this](TComponent&) { BotF1Click(); }));
  // Enter runs the telephone search through its button; Esc closes the panel without searching.
  RegisterHandler("EditFoneKeyPress", TKeyPressEvent([this](TComponent&, char& k) {
                    if (k == '\r') {
                      k = 0;
                      Button("BotPesqFone").Click();
                    } else if (k == 27) {
                      k = 0;
                      FechaPesquisaFone();
                    }
                  }));
  RegisterHandler("BotPesqFoneClick", TNotifyEvent([this](TComponent&) { BotPesqFoneClick(); }));
  RegisterHandler("BotOKResClienteClick", TNotifyEvent([this](TComponent&) {
                    auto& c = DM->CLIENTES;
                    if (c.FieldByName("NOME").AsString().empty()) {
                      // A unit without a name would be dropped by the table's rule and leave nothing chosen.
                      ShowMessage("Informe o nome da Unidade de Saúde.");
                      FocaSePossivel("DBEditNomeCliente");
                      return;
                    }
                    // The list is re-enabled before posting, so the new row can be selected from
                    // it; the selection then copies it into the requisition and closes the form.
                    HabilitaLista(true);
                    EditaIgnorandoErro(c);
                    Grava(c);
                    Panel("PainelResumoCliente").Hide();
                    Seleciona_Cliente();
                  }));
  // Discards the appended unit if it is still being edited. Voltar is disabled, so the user must
  // pick or cancel in the list, which regains focus.
  RegisterHandler("BotCancResClienteClick", TNotifyEvent([this](TComponent&) {
                    HabilitaLista(true);
                    if (DM->CLIENTES.State() != db::TDataSetState::dsBrowse) DM->CLIENTES.Cancel();
                    Panel("PainelResumoCliente").Hide();
                    Button("FechPedidos").SetEnabled(false);
                    FocaSePossivel("GradeClientes");
                  }));
}

// Only Enter is handled; the key is cleared so no default action follows, and focus moves forward
// in tab order, wrapping around.
void TForm3::PassaAdiante(TComponent& sender, char& key) {
  if (key != '\r') return;
  key = 0;
  SelectNext(dynamic_cast<vcl::TWinControl*>(&sender), true, true);
}

// Get throws when no control has that name; the error is swallowed, as is a request made while the
// form is hidden.
void TForm3::FocaSePossivel(const std::string& nome) {
  try {
    auto& c = Get<vcl::TWinControl>(nome);
    if (c.CanFocus() && IsShown()) c.SetFocus();
  } catch (const std::exception&) {
    // Focus moves are a convenience.
  }
}

// Loads candidates first so the list has rows, then searches; Pesquisa_Cliente may open the list
// and take focus away from the name field.
void TForm3::FormActivate() {
  Verifica_Cliente();
  FocaSePossivel("DBEdit9");
  Pesquisa_Cliente();
}

// Loads units whose upper-cased name starts with the first five characters of the requisition's
// name, ordered by name and phone. With no name or no open requisition the pattern is just "%", so
// every unit loads. The unit with the same name and phone then becomes current.
void TForm3::Verifica_Cliente() {
  auto& c = DM->CLIENTES;
  auto& p = DM2->PEDIDOS;
  const std::string nome = p.Active() ? p.FieldByName("NOME").AsString() : "";
  c.Close();
  DM->SQLDataSet("SQLDS_Clientes").CommandText =
      "Select " + Tela().CamposClientes + " from CLIENTES where TIPO = 5 AND upper(NOME) LIKE " +
      QuotedStr(win::UpperCase(win::Utf8Left(nome, 5)) + "%") + " order by NOME, FONE";
  c.Open();
  if (!nome.empty()) c.Locate("NOME;FONE", {db::Value(nome), p.FieldByName("FONE").AsValue()});
}

// Fills the main form's two address lines from the current unit. The first is the address cut to
// 60 characters. The second joins CEP, complement (18), city (20) and state with two spaces, cut
// to 66. Does nothing without Form1.
void TForm3::HandEndereco() {
  if (!Form1) return;
  auto& c = DM->CLIENTES;
  Form1->EnderecoUnidade = win::Utf8Left(c.FieldByName("ENDERECO").AsString(), 60);
  Form1->Endereco2Unidade = win::Utf8Left(c.FieldByName("CEP").AsString() + "  " +
                                              win::Utf8Left(c.FieldByName("COMPLEMENTO").AsString(), 18) + "  " +
                                              win::Utf8Left(c.FieldByName("CIDADE").AsString(), 20) + "  " +
                                              c.FieldByName("ESTADO").AsString(),
                                          66);
}

// Resolves the typed name against the units. An empty name clears the dependent fields and the
// document type. Exactly one unit with that name is copied straight into the requisition.
// Otherwise the list opens, filtered by the first five characters. Example: two units named "Posto
// Central" give a count of 2, and the list shows names like "Posto%".
void TForm3::Pesquisa_Cliente() {
  auto& p = DM2->PEDIDOS;
  auto& c = DM->CLIENTES;
  const std::string n = DBEdit("DBEdit9").Text();
  if (n.empty()) {
    for (const char* e : {"DBEdit12", "DBEdit1", "DBEdit2", "DBEdit3"}) DBEdit(e).SetText("");
    if (p.Active() && !p.IsEmpty()) {
      EditaIgnorandoErro(p);
      p.FieldByName("TIPODOCUMENTO").Clear();
      p.FieldByName("UFEMISSAODOCUMENTO").Clear();
    }
    FocaSePossivel("DBEdit2");
    return;
  }
  // Rows, not distinct names: two units of one name lead to the list.
  auto& q = DM->SQLQuery1;
  q.Close();
  q.CommandText = "Select Count(nome) as CTN from Clientes where TIPO = 5 AND NOME = " + QuotedStr(n);
  q.Open();
  // The count is of rows with the exact name.
  const int64_t ctn = q.FieldByName("CTN").AsInteger();
  q.Close();
  auto& consulta = DM->SQLDataSet("SQLDS_Clientes");
  const std::string inicio = "select " + Tela().CamposClientes + " from CLIENTES where TIPO = 5";
  c.Close();
  if (ctn == 1) {
    consulta.CommandText = inicio + " AND NOME = " + QuotedStr(n) + " order by NOME";
    c.Open();
    EditaIgnorandoErro(p);
    const std::pair<const char*, const char*> copias[] = {
        {"NOME", "NOME"},           {"FONE", "FONE"},
        {"ESTACAO", "ESTACAOCLIENTE"}, {"CODIGO", "CODIGOCLIENTE"},
        {"VENDEDOR", "VENDEDOR"},   {"TIPODOCUMENTO", "TIPODOCUMENTO"},
        {"IDENTIDADE", "NUMDOCUMENTO"}, {"UFEMISSAODOCUMENTO", "UFEMISSAODOCUMENTO"},
        {"ORGAOEXPEDIDOR", "ORGAOEXPEDIDOR"}};
    // Unlike Seleciona_Cliente, this path copies no agreement and applies no discounts.
    for (auto [de, para] : copias) {
      // An empty seller of the unit would take the requisition out of its owner's list.
      if (std::string(de) == "VENDEDOR" && c.FieldByName(de).AsString().empty()) continue;
      p.FieldByName(para).SetValue(c.FieldByName(de).AsValue());
    }
    HandEndereco();
    GravaEReabreEdicao(p);
    return;
  }
  consulta.CommandText = inicio + " AND NOME like " + QuotedStr(win::Utf8Left(n, 5) + "%") + " order by NOME";
  c.Open();
  // No unit shares the prefix, so the list falls back to every unit of this type.
  if (c.IsEmpty()) {
    c.Close();
    consulta.CommandText = inicio + " order by NOME";
    c.Open();
  }
  // Indexing by name lets FindNearest place the cursor on the first name at or after the typed
  // one.
  c.SetIndexFieldNames("NOME");
  c.FindNearest({db::Value(n)});
  Panel("PainelCliProcura").SetBounds(10, 7, 752, 392);
  Panel("PainelCliProcura").Show();
  // While the list is open, Esc must reach the list's cancel instead of triggering Voltar.
  Button("FechPedidos").Cancel = false;
  FocaSePossivel("GradeClientes");
}

// Leaving the name marks the requester and the requisition as changed. With the mandatory-name
// setting on "Sim", an empty name brings a warning and focus back. When no list is left open, the
// candidates are reloaded for the other fields.
void TForm3::DBEdit9Exit() {
  data::TelaPrincipal::Atual().SolicitanteAlterado = true;
  data::PedidoAlterado = true;
  nome_alterado_ = false;
  // Leaving the name for the list that resolves it: the search already ran.
  if (Panel("PainelCliProcura").Visible()) return;
  Pesquisa_Cliente();
  if (startup::Config().Valor("OBRIGATORIO NOME/TELEFONE DO CLIENTE NO PEDIDO") == "Sim" &&
      DBEdit("DBEdit9").Text().empty()) {
    ShowMessage("Atenção: O campo \"Nome\" é de preenchimento obrigatório,\r\nFavor preenchê-lo!");
    FocaSePossivel("DBEdit9");
  }
  if (!Panel("PainelCliProcura").Visible()) Verifica_Cliente();
}

// Does nothing without a current unit. It posts the unit, copies ten fields into the requisition,
// including the agreement, and hands credit limit, used credit and address to the main form. It
// then posts the requisition and applies the agreement. The final Voltar click closes the form;
// the name is now filled, so nothing is cleared on the way out.
void TForm3::Seleciona_Cliente() {
  auto& c = DM->CLIENTES;
  auto& p = DM2->PEDIDOS;
  if (!c.Active() || c.IsEmpty()) return;
  EditaIgnorandoErro(c);
  Grava(c);
  EditaIgnorandoErro(p);
  const std::pair<const char*, const char*> copias[] = {
      {"NOME", "NOME"},           {"FONE", "FONE"},
      {"ESTACAO", "ESTACAOCLIENTE"}, {"CODIGO", "CODIGOCLIENTE"},
      {"VENDEDOR", "VENDEDOR"},   {"TIPODOCUMENTO", "TIPODOCUMENTO"},
      {"IDENTIDADE", "NUMDOCUMENTO"}, {"UFEMISSAODOCUMENTO", "UFEMISSAODOCUMENTO"},
      {"ORGAOEXPEDIDOR", "ORGAOEXPEDIDOR"}, {"CONVENIO", "CONVENIO"}};
  for (auto [de, para] : copias) {
    // An empty seller of the unit would take the requisition out of its owner's list.
    if (std::string(de) == "VENDEDOR" && c.FieldByName(de).AsString().empty()) continue;
    p.FieldByName(para).SetValue(c.FieldByName(de).AsValue());
  }
  if (Form1) {
    Form1->LimiteCreditoUnidade = c.FieldByName("LIMITECREDITO").AsDecimal();
    Form1->CreditoUtilizadoUnidade = c.FieldByName("CREDITOUTILIZADO").AsDecimal();
  }
  HandEndereco();
  data::UnidadeSelecionada = true;
  Grava(p);
  Verifica_Convenio();
  EditaIgnorandoErro(p);
  Panel("PainelCliProcura").Hide();
  Verifica_Cliente();
  Button("FechPedidos").Click();
}

// Abandons the list and writes back the name captured when the field was entered, then posts it.
// The unit table is closed and Voltar again answers Esc.
void TForm3::Cancela_Pesquisa() {
  auto& p = DM2->PEDIDOS;
  DBEdit("DBEdit9").SetText("");
  EditaIgnorandoErro(p);
  p.FieldByName("NOME").SetAsString(nome_entrada_);
  GravaEReabreEdicao(p);
  Panel("PainelCliProcura").Hide();
  Button("FechPedidos").SetEnabled(true);
  DM->CLIENTES.Close();
  FocaSePossivel("DBEdit9");
  Button("FechPedidos").Cancel = true;
}

// Turns the list's buttons and grid on or off together; the quick registration turns them off
// until it is saved or cancelled.
void TForm3::HabilitaLista(bool habilitar) {
  for (const char* n : {"BotCliEnter", "BotCliCancProc", "BotCliInsert", "GradeClientes"})
    Get<vcl::TWinControl>(n).SetEnabled(habilitar);
}

// The name and phone are read before the panel opens and become the new unit's starting values.
// TIPO 5 is the type every unit query here filters by, so the new row will show in later searches.
// The attendant comes from the requisition's RECEBIDOPOR.
void TForm3::Inclui_Cliente() {
  const std::string nome = DBEdit("DBEdit9").Text();
  const std::string fone = DBEdit("DBEdit12").Text();
  Panel("PainelResumoCliente").SetBounds(8, 30, 531, 349);
  Panel("PainelResumoCliente").Show();
  auto& c = DM->CLIENTES;
  // Append needs the unit table open.
  if (!c.Active()) Verifica_Cliente();
  c.Append();
  c.FieldByName("NOME").SetAsString(nome);
  c.FieldByName("FONE").SetAsString(fone);
  c.FieldByName("TIPO").SetAsInteger(5);
  c.FieldByName("ATENDENTE").SetAsString(DM2->PEDIDOS.FieldByName("RECEBIDOPOR").AsString());
  FocaSePossivel("DBEditNomeCliente");
  HabilitaLista(false);
}

// Closing with an empty name clears the requisition's identification, agreement and payment
// fields, so no data of a unit remains on a requisition without one.
void TForm3::FechPedidosClick() {
  auto& p = DM2->PEDIDOS;
  if (DBEdit("DBEdit9").Text().empty() && p.Active() && !p.IsEmpty()) {
    EditaIgnorandoErro(p);
    for (const char* f : {"NOME", "FONE", "TIPODOCUMENTO", "NUMDOCUMENTO", "ORGAOEXPEDIDOR", "FONEPACIENTE",
                          "CONVENIO", "FORMAPAGAMENTO"})
      p.FieldByName(f).Clear();
  }
  Close();
}

// Checks the program exists, then starts it with its own path as argv[0] followed by the parsed
// name and phone arguments. A failed start is reported and nothing else changes.
void TForm3::BotCadClientesClick() {
  // The customer program lives beside this one; its result is not awaited.
  const std::string programa = win::MapPath(Tela().PastaPrograma + "Clientes").string();
  if (!win::FileExists(Tela().PastaPrograma + "Clientes")) {
    ShowMessage("O programa de cadastro de clientes não foi encontrado: " + programa);
    return;
  }
  std::vector<std::string> args = {programa};
  for (auto& a : ArgumentosCadastroClientes(Tela().PastaPrograma, DBEdit("DBEdit9").Text(), DBEdit("DBEdit12").Text()))
    args.push_back(std::move(a));
  // argv points into the strings of args, which stay alive until posix_spawn returns.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, programa.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    ShowMessage("Não foi possível iniciar o programa de cadastro de clientes: " + programa);
    return;
  }
  // Reaped in the background so it leaves no zombie.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

// Opens the telephone search over the list and disables the list's buttons. It also turns off
// their Default and Cancel roles, so Enter and Esc reach the phone field's own handler.
void TForm3::BotF1Click() {
  Panel("PainelPesqFone").SetBounds(108, 100, 336, 134);
  Panel("PainelPesqFone").Show();
  for (const char* n : {"BotCliEnter", "BotCliInsert", "BotCliCancProc", "BotF1"}) Button(n).SetEnabled(false);
  Button("BotCliEnter").Default = false;
  Button("BotCliCancProc").Cancel = false;
  FocaSePossivel("EditFone");
}

// Reverses BotF1Click and clears the phone typed, so the next search starts empty.
void TForm3::FechaPesquisaFone() {
  Panel("PainelPesqFone").Hide();
  Edit("EditFone").SetText("");
  for (const char* n : {"BotCliEnter", "BotCliInsert", "BotCliCancProc", "BotF1"}) Button(n).SetEnabled(true);
  Button("BotCliEnter").Default = true;
  Button("BotCliCancProc").Cancel = true;
  FocaSePossivel("GradeClientes");
}

// Reloads units whose phone starts with the first four characters typed, ordered by phone, e.g.
// "3322-1100" loads phones like "3322%". It then moves to the exact phone if present, otherwise to
// the nearest one.
void TForm3::BotPesqFoneClick() {
  auto& c = DM->CLIENTES;
  const std::string fone = Edit("EditFone").Text();
  c.Close();
  DM->SQLDataSet("SQLDS_Clientes").CommandText = "Select " + Tela().CamposClientes +
                                                 " from CLIENTES where TIPO = 5 AND FONE LIKE " +
                                                 QuotedStr(win::Utf8Left(fone, 4) + "%") + " order by FONE";
  c.Open();
  c.SetIndexFieldNames("FONE");
  if (!c.FindKey({db::Value(fone)})) c.FindNearest({db::Value(fone)});
  FechaPesquisaFone();
}

// Lengths count every character typed: 11 is checked as a CPF and 14 as a CNPJ. An invalid one
// keeps focus here. Any other non-empty length opens the customer program, where the correction is
// made.
void TForm3::DBEdit1Exit() {
  const std::string t = DBEdit("DBEdit1").Text();
  const size_t l = win::Utf8Length(t);
  if (l == 0) return;
  if (l == 11) {
    if (!ValidaCPF(t)) {
      ShowMessage("CPF inválido. Favor corrigir.");
      FocaSePossivel("DBEdit1");
    }
  } else if (l == 14) {
    if (!ValidaCNPJ(t)) {
      ShowMessage("CNPJ inválido. Favor corrigir.");
      FocaSePossivel("DBEdit1");
    }
  } else {
    ShowMessage(
        "CNPJ/CPF inválido. Favor corrigir. A correção do CPF/CNPJ deve ser feita diretamente na tela principal do "
        "Cadastro de Clientes. Por isso ela será aberta agora.");
    Button("BotCadClientes").Click();
  }
}

// Any length other than 11 or 14 is reported as an invalid CNPJ; e.g. 12 characters makes l != 14
// true. Focus returns to the field, and an empty field is not checked.
void TForm3::DBEdit4Exit() {
  const std::string t = DBEdit("DBEdit4").Text();
  const size_t l = win::Utf8Length(t);
  if (l == 0) return;
  if (l == 11 ? !ValidaCPF(t) : (l != 14 || !ValidaCNPJ(t))) {
    ShowMessage(l == 11 ? "CPF inválido. Favor corrigir." : "CNPJ inválido. Favor corrigir.");
    FocaSePossivel("DBEdit4");
  }
}

// ---------------------------------------------------------------------------------------------
// Agreements

void TForm3::Verifica_Convenio() {
  // Does nothing without an agreement on the requisition. Otherwise it looks the agreement up and
  // keeps the first ten characters of its TIPO. Only "Particular" and "Empresa" change the payment
  // form and apply class discounts to every item; other types stop after the lookup.
  auto& p = DM2->PEDIDOS;
  const std::string convenio = p.FieldByName("CONVENIO").AsString();
  if (convenio.empty()) return;
  auto& conv = DM4->Convenios;
  conv.Close();
  DM4->SQLDataSet("SQLDS_Convenios").CommandText = "Select " + Tela().CamposConvenio +
                                                   " from CONVENIO where CONVENIO = " + QuotedStr(convenio);
  conv.Open();
  // Cleared before the lookup, so an unknown agreement leaves it empty and returns at the type
  // check.
  TipoConvenio.clear();
  if (!conv.IsEmpty() && conv.FieldByName("CONVENIO").AsString() == convenio)
    TipoConvenio = win::Utf8Left(conv.FieldByName("TIPO").AsString(), 10);
  else
    ShowMessage("Convênio não identificado. Favor verificar...");
  conv.Close();
  if (TipoConvenio != "Particular" && TipoConvenio != "Empresa") return;

  EditaIgnorandoErro(p);
  p.FieldByName("DATAPAGAMENTO").Clear();
  // "Particular" pays by "Crediário" and "Empresa" by "Convênio"; the payment date is cleared
  // either way.
  p.FieldByName("FORMAPAGAMENTO").SetAsString(TipoConvenio == "Particular" ? "Crediário" : "Convênio");
  GravaEReabreEdicao(p);

  auto& itens = DM2->ITENS;
  auto& componen = DM->COMPONEN;
  if (itens.Active()) {
    // Each item's product is loaded into COMPONEN so that Desconto_Classe reads the current item's
    // family.
    for (itens.First(); !itens.Eof(); itens.Next()) {
      const std::string codigo = itens.FieldByName("CODPROD").AsString();
      componen.Close();
      DM->SQLDataSet("SQLDS_Componen").CommandText =
          "Select " + Tela().CamposComponen + " from COMPONEN where CODIGO = " + QuotedStr(codigo);
      componen.Open();
      if (!componen.IsEmpty() && componen.FieldByName("CODIGO").AsString() == codigo) Desconto_Classe();
    }
    Grava(itens);
  }
  componen.Close();
  // The totals are recomputed after the item discounts change.
  Tela().CalculaTotaisPedido();
}

// Needs the current item and its product row, set by Verifica_Convenio's loop. It looks up the
// discount for the pair of agreement and product family, and when found sets the item's percentage
// and applies it. Nothing happens if either key is empty.
void TForm3::Desconto_Classe() {
  const std::string convenio = DM2->PEDIDOS.FieldByName("CONVENIO").AsString();
  const std::string familia = DM->COMPONEN.FieldByName("FAMILIA").AsString();
  if (convenio.empty() || familia.empty()) return;
  auto& desc = DM->ClientDataSet("DescPCla");
  desc.Close();
  DM->SQLDataSet("SQLDS_DescPCla").CommandText =
      "Select CONVENIO, CLASSE, DESCONTO, CODCLASSE, CODCONVENIO from DESCPCLA where CONVENIO = " +
      QuotedStr(convenio) + " and CLASSE = " + QuotedStr(familia);
  desc.Open();
  if (!desc.IsEmpty() && desc.FieldByName("CONVENIO").AsString() == convenio &&
      desc.FieldByName("CLASSE").AsString() == familia) {
    auto& itens = DM2->ITENS;
    EditaIgnorandoErro(itens);
    itens.FieldByName("DESCPERC").SetValue(desc.FieldByName("DESCONTO").AsDecimal());
    Aplica_Desconto();
  }
  desc.Close();
}

// Applies the percentage to the current item. A value above 100 becomes 0 before the cap check. A
// percentage above DESCMAX is reported and replaced by DESCMAX, e.g. 15 against a maximum of 10
// becomes 10. DESCDIN comes from db::Percent with the percentage and VALTOT at DESCDIN's own
// scale, and VALFINAL is VALTOT minus DESCDIN.
void TForm3::Aplica_Desconto() {
  auto& itens = DM2->ITENS;
  EditaIgnorandoErro(itens);
  auto& descperc = itens.FieldByName("DESCPERC");
  if (db::Compare(descperc.AsDecimal(), db::Decimal{100, 0}) > 0) descperc.SetValue(db::Decimal{0, 0});
  const db::Decimal descmax = itens.FieldByName("DESCMAX").AsDecimal();
  const db::Decimal valtot = itens.FieldByName("VALTOT").AsDecimal();
  auto& descdin = itens.FieldByName("DESCDIN");
  if (db::Compare(descmax, descperc.AsDecimal()) < 0) {
    ShowMessage(itens.FieldByName("DESCRICAO").AsString() + "\r\nDesconto máximo permitido: " +
                descmax.Rescaled(2).ToString() + "%");
    descperc.SetValue(descmax);
    descdin.SetValue(db::Percent(descmax, valtot, db::ScaleFor(descdin)));
  } else {
    descdin.SetValue(db::Percent(descperc.AsDecimal(), valtot, db::ScaleFor(descdin)));
  }
  itens.FieldByName("VALFINAL").SetValue(db::Subtract(valtot, descdin.AsDecimal()));
}

}  // namespace veldorin::screens
