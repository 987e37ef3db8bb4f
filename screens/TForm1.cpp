/*
 * Runs the supply-requisition window through the shared data modules DM, DM2 and DM5. On show it
 * reads settings, colours, attendants and default dates. It then either resumes the day's login
 * recorded in the work area's LOGON.LLF or shows the login panel. A login claims a row in
 * ESTACOES, marks it in use and loads the user's open requisitions into DM2->PEDIDOS. Resuming a
 * login is finished later by Timer1, so work-area selection and its dialogs run after the show. On
 * close, pending edits are posted and the in-use mark is cleared.
 */
#include "screens/TForm1.h"

#include <charconv>
#include <chrono>
#include <exception>

#include "data/MarcaImpressao.h"
#include "data/Sql.h"
#include "data/TDM.h"
#include "data/TDM2.h"
#include "data/TDM5.h"
#include "platform/db/DecimalMath.h"
#include "platform/db/SQLConnection.h"
#include "platform/db/SQLDataSet.h"
#include "platform/vcl/DBCtrls.h"
#include "platform/vcl/DBGrids.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/Cp1252.h"
#include "platform/win/Paths.h"
#include "platform/win/SysUtils.h"
#include "platform/win/TextFile.h"
#include "screens/Credenciais.h"
#include "screens/TForm1Componentes.h"
#include "screens/ValidaDocumentos.h"
#include "screens/VerificaBancos.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::screens {

// Points at the most recently built form. The destructor clears it only if it still points at that
// form, so a later form's pointer survives an earlier form's destruction.
TForm1* Form1 = nullptr;

namespace {

using data::DM;
using data::DM2;
using data::DM5;
using data::QuotedStr;
using startup::Config;
using vcl::ShowMessage;

constexpr vcl::TColor clGreen = 0x008000, clNavy = 0x800000;
constexpr int kSaidaEmpresa = 1;  // exit code when the company record does not allow work

// The controls enabled and disabled together by HabilitaBotoes and DesabilitaBotoes. Grupo looks
// each one up by name.
const std::vector<const char*> kBotoes = {"BotAddItem", "DBNavigator2",   "BitBtn5", "FechPedidos",
                                          "BitBtn7",    "ImprimirPedido", "BitBtn2", "BotImprime"};
const std::vector<const char*> kCampos = {"DBComboBox5", "DBGridItens", "DBEdit14", "DBEdit18"};

// The code of the day, the default dates and the login stamps all take the time from this one
// clock.
win::DateTime Agora() { return win::Clock::Current().Now(); }

// Turns a date into a day count so it can be compared, added to and tested for its weekday. Any
// time of day is dropped.
std::chrono::sys_days Dias(const win::DateTime& d) {
  return std::chrono::year_month_day{std::chrono::year{d.year}, std::chrono::month{static_cast<unsigned>(d.month)},
                                     std::chrono::day{static_cast<unsigned>(d.day)}};
}

// The inverse of Dias. Only the year, month and day are set.
win::DateTime Data(std::chrono::sys_days dias) {
  std::chrono::year_month_day ymd{dias};
  return {.year = static_cast<int>(ymd.year()), .month = static_cast<int>(static_cast<unsigned>(ymd.month())),
          .day = static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// A whole number, or nullopt (the class library's conversion, without its exception).
std::optional<int> Inteiro(const std::string& texto) {
  try {
    return win::StrToInt(texto);
  } catch (const win::EConvertError&) {
    return std::nullopt;
  }
}

// A missing file reads as no lines, and Linha turns any absent line into "". Callers can therefore
// index LOGON.LLF without checking its length.
std::vector<std::string> LeLinhas(const std::string& arquivo) {
  return win::FileExists(arquivo) ? win::ReadTextLines(arquivo) : std::vector<std::string>{};
}

std::string Linha(const std::vector<std::string>& linhas, size_t i) { return i < linhas.size() ? linhas[i] : ""; }

// The user's open requisitions of the work area. VENDEDOR holds the user name cut to its width;
// the comparison cuts it the same way.
std::string FiltroPedidosAbertos(const std::string& usuario) {
  // A requisition counts as open when IMPORTADO is 'S' or null. For example, "MARIA APARECIDA
  // SOUZA" is compared as its first 15 characters, "MARIA APARECIDA".
  return " from PEDIDOS where (IMPORTADO = 'S' OR IMPORTADO IS NULL) and VENDEDOR = " +
         QuotedStr(win::Utf8Left(usuario, 15));
}

// The count of open requisitions as the work area holds them now: another desk on the same work
// area may have opened or closed some since this one last read its list.
void ContaPedidosDaArea(TForm1& form) {
  // Nothing is counted without DM2, with the list closed, or while the open-requisitions panel is
  // shown.
  if (!DM2 || !DM2->PEDIDOS.Active() || form.Panel("Painel_Pedidos_Abertos").Visible()) return;
  int64_t n;
  try {
    // The count runs straight on the connection, not through PEDIDOS, so the open list and its
    // cursor are not moved.
    auto cursor = DM2->SQLConnection1.Query("select count(*)" + FiltroPedidosAbertos(form.UsuarioAtual));
    // An empty result leaves the label as it is.
    if (!cursor->Next()) return;
    n = (*cursor)[0].AsInteger();
  } catch (const db::EDatabaseError&) {
    return;  // a count for show only; the next action on the work area reports the failure
  }
  if (DM2->PEDIDOS.State() == db::TDataSetState::dsInsert) ++n;  // the new one, not saved yet
  form.Label("LQdePed").SetCaption("Qde Pedidos abertos: " + std::to_string(n));
}

}  // namespace

// The code that unlocks editing after printing. For example, day 20 and month 12 give 32 times the
// year.
int SenhaDoDia(const win::DateTime& hoje) { return (hoje.day + hoje.month) * hoje.year; }

// On every data event of its linked source, rewrites the open-requisition label from the rows
// shown. A closed or missing set reads as 0.
class TForm1::ContadorPedidos final : public db::TDataLink {
 public:
  explicit ContadorPedidos(vcl::TLabel& rotulo) : rotulo_(rotulo) {}
  void DataEvent(db::TDataEvent, db::TField*) override {
    db::TDataSet* pedidos = DataSet();
    const int n = pedidos && pedidos->Active() ? pedidos->DisplayRowCount() : 0;
    rotulo_.SetCaption("Qde Pedidos abertos: " + std::to_string(n));
  }

 private:
  vcl::TLabel& rotulo_;
};

// Handlers are registered before Build. A data source whose data module does not exist stays null
// in fontes.
TForm1::TForm1() : TForm("Form1") {
  RegistraEventos();
  FontesTForm1 fontes;
  if (DM2) {
    fontes.pedidos = &DM2->DataSource("DS_PEDIDOS");
    fontes.itens = &DM2->DataSource("DS_ITENS");
  }
  if (DM) {
    fontes.estoq = &DM->DataSource("DS_Estoq");
    fontes.estLote = &DM->DataSource("DS_ESTLOTE");
    fontes.pedidosCentral = &DM->DataSource("DS_PEDIDOS");
    fontes.itensCentral = &DM->DataSource("DS_ITENS");
  }
  Build(ComponentesTForm1(fontes));
  // The stock panel's lots are chosen whole, never edited.
  DBGrid("DBGrid1").RowSelect = true;
  // The counter keeps LQdePed in step with DS_PEDIDOS. It is linked only when that source exists.
  contador_pedidos_ = std::make_unique<ContadorPedidos>(Label("LQdePed"));
  if (fontes.pedidos) contador_pedidos_->SetDataSource(fontes.pedidos);
  SetCaption(" VELDORIN  -  Requisição de Suprimentos");
  // The border icons leave out the system menu, so the title bar has no close box.
  SetBorderIcons(vcl::biMinimize | vcl::biMaximize);
  KeyPreview = true;
  Edit("EditSenhaU").SetPasswordChar('*');
  Edit("Edit1").SetPasswordChar('#');
  OnCreate = [this](vcl::TComponent&) { FormCreate(); };
  OnShow = [this](vcl::TComponent&) { FormShow(); };
  OnActivate = [this](vcl::TComponent&) { FormActivate(); };
  OnWindowActivate = [this](vcl::TComponent&) { ContaPedidosDaArea(*this); };
  OnClose = [this](vcl::TComponent&, vcl::TCloseAction&) { FormClose(); };
  Form1 = this;
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::RegistraEventos() {
  using vcl::TKeyEvent;
  using vcl::TKeyPressEvent;
  using vcl::TNotifyEvent;
  // One Enter-moves-on handler, shared by three boxes.
  auto avanca = TKeyPressEvent([this](vcl::TComponent& s, char& k) { TeclaEnterAvanca(s, k); });
  for (const char* nome : {"EditNomeKeyPress", "DBEdit1KeyPress", "DBEdit3KeyPress"}) RegisterHandler(nome, avanca);
  // The type is chosen with the mouse: no key but Enter, which moves on, acts on its box (a
  // space would open its list, a letter choose a type).
  RegisterHandler("DBComboBox5KeyPress", TKeyPressEvent([this](vcl::TComponent& s, char& k) {
                    if (k == '\r') TeclaEnterAvanca(s, k);
                    else k = 0;
                  }));
  // Key-down is swallowed too, because keys such as the arrows never reach KeyPress and would
  // otherwise change the type.
  RegisterHandler("DBComboBox5KeyDown", TKeyEvent([](vcl::TComponent&, int& key, vcl::TShiftState) { key = 0; }));
  RegisterHandler("DBEdit14KeyPress", TKeyPressEvent([this](vcl::TComponent& s, char& k) {
                    // Escape (27) is swallowed while DATAPAGAMENTO is null. Otherwise it reaches
                    // the box unchanged and does not move the focus.
                    if (k == 27) {
                      if (DM2 && DM2->PEDIDOS.Active() && DM2->PEDIDOS.FieldByName("DATAPAGAMENTO").IsNull()) k = 0;
                      return;
                    }
                    TeclaEnterAvanca(s, k);
                  }));
  RegisterHandler("DBEdit18KeyPress", TKeyPressEvent([this](vcl::TComponent& s, char& k) {
                    if (k != '\r') return;
                    // A scanned badge is not an attendant: the box gets its text back.
                    std::string texto = DBComboBox("DBEdit18").Text();
                    // The text counts as a whole number if it has an optional sign followed only
                    // by digits. For example, "123456" is at least 100000, so Enter is swallowed
                    // and texto_dbedit18_ is put back. "4521" moves on. A number too long for
                    // int64 also counts as large.
                    size_t inicio = !texto.empty() && (texto[0] == '-' || texto[0] == '+') ? 1 : 0;
                    bool inteiro = texto.size() > inicio &&
                                   texto.find_first_not_of("0123456789", inicio) == std::string::npos;
                    int64_t valor = 0;
                    bool grande = inteiro && (std::from_chars(texto.data(), texto.data() + texto.size(), valor).ec ==
                                                  std::errc::result_out_of_range ||
                                              valor >= 100000);
                    if (grande) {
                      k = 0;
                      DBComboBox("DBEdit18").SetText(texto_dbedit18_);
                      return;
                    }
                    TeclaEnterAvanca(s, k);
                  }));
  RegisterHandler("EditNomeExit", TNotifyEvent([this](vcl::TComponent&) {
                    Edit("EditNome").SetText(win::UpperCase(Edit("EditNome").Text()));
                  }));
  RegisterHandler("EditSenhaUKeyPress", TKeyPressEvent([this](vcl::TComponent&, char& k) {
                    if (k != '\r') return;
                    k = 0;
                    Button("BotOkSenha").Click();
                  }));
  RegisterHandler("BotOkSenhaClick", TNotifyEvent([this](vcl::TComponent&) { EfetuaLogin(); }));
  RegisterHandler("BotCancSenhaClick", TNotifyEvent([this](vcl::TComponent&) {
                    Panel("PainelLogin").Hide();
                    Close();
                  }));
  RegisterHandler("Edit1Enter", TNotifyEvent([this](vcl::TComponent&) {
                    DesabilitaBotoes();
                    // While the code box has focus, the main buttons are disabled and the
                    // setting's text is shown as the prompt.
                    ShowMessage(Config().Valor("BLOQUEIO DA ALTERACAO DO PEDIDO APOS IMPRESSAO"));
                  }));
  RegisterHandler("Edit1KeyPress", TKeyPressEvent([this](vcl::TComponent&, char& k) {
                    if (k != '\r') return;
                    k = 0;
                    // Text that is not a number counts as 0. Whether the code is right or wrong,
                    // the panel closes and the buttons come back.
                    int senha = Inteiro(Edit("Edit1").Text()).value_or(0);
                    LiberaAlteracao = senha == SenhaDoDia(Agora());
                    if (!LiberaAlteracao) ShowMessage("Senha incorreta");
                    Edit("Edit1").SetText("");
                    HabilitaBotoes();
                    Panel("PainelSenha").Hide();
                    FocaSePossivel("BitBtn2");
                  }));
  RegisterHandler("Label1Click", TNotifyEvent([this](vcl::TComponent&) { FocaSePossivel("DBEdit1"); }));
  RegisterHandler("Button1Click", TNotifyEvent([this](vcl::TComponent&) { FocaSePossivel("DBEdit1"); }));
  RegisterHandler("FechPedidosClick", TNotifyEvent([this](vcl::TComponent&) { SaiDaTela(); }));
  RegisterHandler("PainelPedidosDblClick", TNotifyEvent([this](vcl::TComponent&) { PainelPedidosDblClick(); }));
  RegisterHandler("Timer1Timer", TNotifyEvent([this](vcl::TComponent&) { Timer1Timer(); }));
  RegistraEventosFechamento();
  RegistraEventosCabecalho();
  RegistraEventosItens();
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void TForm1::FormCreate() {
  // Every work-area path is built from PastaPrograma, so it must be set before FormShow runs.
  PastaPrograma = win::ProgramFolder();
  Edit("EditNome").SetText(UsuarioAtual);
  SetBounds(Left(), Top(), 808, 608);
  Position = vcl::TPosition::poScreenCenter;
}

void TForm1::FormShow() {
  VerificaBancosDeDados();
  NomeAtendente.clear();
  // DiagIni.txt is overwritten with this one line each time the window is shown.
  win::WriteTextLines(PastaPrograma + "DiagIni.txt", {"Entrando em Pedidos"});
  LeCores();
  try {
    TipoDoc.Open();
  } catch (const std::exception&) {
    ShowMessage("Não conseguir acessar a tabela TIPODOC no SNGPC2.");
  }
  Panel("PainelSenha").SetBounds(10, 75, 203, 41);
  DesabilitaBotoes();
  DesabilitaCampos();
  Button("FechPedidos").SetEnabled(true);
  // The remembered requisition, the requester flag and the unlock are reset each time the window
  // is shown.
  PedidoLembrado.reset();
  SolicitanteAlterado = false;
  LiberaAlteracao = false;

  // Before the login the work area is "Interfac" itself.
  win::ForceDirectories(PastaTrabalho());
  // ObsConv.txt and Textos.txt get their default lines only when missing, so copies edited on site
  // are kept.
  if (!win::FileExists(PastaTrabalho() + "ObsConv.txt"))
    win::WriteTextLines(PastaTrabalho() + "ObsConv.txt", {"Autorizo o desconto na folha de pagamento", "",
                                                          "Ass:_____________________________________"});
  // A missing or non-numeric setting falls back to 5 minutes before logoff, 100000 formulas a day
  // and 365 search days.
  MinutosLogoff = Inteiro(Config().Valor("TEMPO PARA LOGOFF AUTOMATICO")).value_or(5);
  AcrescimosHomeopatia.clear();
  if (Config().Valor("UTILIZAR TABELA DE ACRESCIMOS DA HOMEOPATIA") == "Sim") {
    auto& tabela = DM5->AcresHom;
    tabela.Open();
    for (tabela.First(); !tabela.Eof(); tabela.Next()) {
      // At most 10 rows are loaded. An eleventh row stops the loop with a message, the first 10
      // are kept and the table is still closed.
      if (AcrescimosHomeopatia.size() == 10) {
        ShowMessage("Erro: A tabela de acréscimos da homeopatia não poderia ter mais de 10 registros. Favor corrigir.");
        break;
      }
      AcrescimosHomeopatia.push_back({static_cast<int>(tabela.FieldByName("DE").AsInteger()),
                                      static_cast<int>(tabela.FieldByName("ATE").AsInteger()),
                                      tabela.FieldByName("ACRESCIMO").AsFloat()});
    }
    tabela.Close();
  }
  CapacidadeDiaria = Inteiro(Config().Valor("LIMITE DA QUANTIDADE DIARIA DE FORMULAS")).value_or(100000);
  int dias = Inteiro(Config().Valor("QDE PADRAO DE DIAS PARA PESQUISA DE PEDIDOS")).value_or(0);
  // A day count of zero or less also shows 365.
  Edit("Edit7").SetText(dias > 0 ? std::to_string(dias) : "365");
  Config().Define("ECF UTILIZADO", "Nao utiliza ECF");
  Panel("PainelPedidos").SetVisible(true);
  Panel("PainelPedidos").SetColor(vcl::clBtnFace);
  DBNavigator("DBNavigator2").SetVisible(true);
  DefineDatasPadrao();
  data::CaixaAtual = DM2->CaixaDaEstacao();
  if (!win::FileExists(PastaTrabalho() + "Textos.txt"))
    win::WriteTextLines(PastaTrabalho() + "Textos.txt",
                        {"Por motivos tecnicos serao usadas", "capsulas no lugar de 1"});
  // The login comes after the dates. It may show the panel or arm Timer1, and the attendant list
  // is filled in either case.
  VerificaLogin();
  PreencheAtendentes();
}

void TForm1::LeCores() {
  // Cores gets the defaults first. The values read are copied over them only after all six columns
  // are read and the table is closed, so a failure part way through leaves the defaults in place.
  int cores[6] = {clGreen, vcl::clWhite, vcl::clYellow, clNavy, vcl::clBtnFace, clNavy};
  std::copy(std::begin(cores), std::end(cores), std::begin(Cores));
  try {
    auto& tabela = DM2->Cores;
    tabela.Open();
    for (int i = 0; i < 6; ++i)
      cores[i] = static_cast<int>(tabela.FieldByName("COR0" + std::to_string(i + 1)).AsInteger());
    tabela.Close();
    std::copy(std::begin(cores), std::end(cores), std::begin(Cores));
  } catch (const std::exception&) {
    ShowMessage("Não foi possível pegar as cores personalizadas. Serão usadas as cores padrão do sistema.");
  }
}

void TForm1::DefineDatasPadrao() {
  // Settings the sibling tool always fills; an unusable value counts as 0 days.
  const int n1 = Inteiro(Config().Valor("QDE DIAS PARA ENTREGA APOS SEXTA FEIRA")).value_or(0);
  const int n2 = Inteiro(Config().Valor("QDE DIAS PARA ENTREGA APOS SEG A QUI")).value_or(0);
  const auto hoje = Dias(Agora());
  data::ModuloDados::AlteraLinhaUnica(DM2->Padrao, [&](db::TClientDataSet& padrao) {
    padrao.FieldByName("DATAPEDIDO").SetAsDateTime(Data(hoje));
    auto& campo = padrao.FieldByName("DATAENTREGA");
    const bool sem_data = campo.IsNull();
    const auto entrega = sem_data ? hoje : Dias(campo.AsDateTime());
    const bool sexta = std::chrono::weekday{hoje} == std::chrono::Friday;
    // On a Friday with n1 = 3 the proposal is Monday. With n1 = 0, the Monday-to-Thursday count n2
    // is used on Fridays as well.
    const auto proposta = hoje + std::chrono::days{n1 > 0 && sexta ? n1 : n2};
    // A stored delivery date later than the proposal is kept. A date falling on Sunday moves to
    // Monday: a Thursday with n2 = 3 proposes Sunday, which becomes Monday.
    auto nova = sem_data || proposta > entrega ? proposta : entrega;
    if (std::chrono::weekday{nova} == std::chrono::Sunday) nova += std::chrono::days{1};
    campo.SetAsDateTime(Data(nova));
    ProximaDataEntrega = Data(nova);
  });
}

void TForm1::PreencheAtendentes() {
  auto& consulta = DM5->SQLDataSet("SQLDS_TabVend");
  auto& tabela = DM5->TabVend;
  tabela.Close();
  // The query is ordered by name only for this read. It goes back to code order afterwards, also
  // when the read throws, before the error is passed on.
  consulta.CommandText = "select CODIGOVENDEDOR, VENDEDOR from TABVEND order by VENDEDOR";
  std::vector<std::string> nomes;
  try {
    tabela.Open();
    for (tabela.First(); !tabela.Eof(); tabela.Next()) nomes.push_back(tabela.FieldByName("VENDEDOR").AsString());
    tabela.Close();
  } catch (...) {
    consulta.CommandText = "select CODIGOVENDEDOR, VENDEDOR from TABVEND order by CODIGOVENDEDOR";
    throw;
  }
  consulta.CommandText = "select CODIGOVENDEDOR, VENDEDOR from TABVEND order by CODIGOVENDEDOR";
  auto& combo = DBComboBox("DBEdit18");
  combo.SetItems(nomes);
  // An empty table leaves the combo with no item chosen.
  if (!nomes.empty()) combo.SetItemIndex(0);
}

void TForm1::FormActivate() {
  NomeAtendente.clear();
  RecusaPedidoFormula = false;
  // The field lists are reset from the data module's constants on every activation.
  CamposPedidos = data::kCamposPedidos;
  CamposItens = data::kCamposItens;
  CamposEntregar = data::kCamposEntregar;
  CamposMovEst = data::kCamposMovEst;
  CamposComponen = data::kCamposComponen;
  CamposClientes = data::kCamposClientes;
  CamposLotes = data::kCamposLotes;
  CamposConvenio = data::kCamposConvenio;
  // Numbers never go through the locale here (SQL and files write '.' themselves), so there are
  // no separators to save and put back.
  if (!win::FileExists(PastaPrograma + "versao.txt")) win::WriteTextLines(PastaPrograma + "versao.txt", {"13"});
  VerificaEmpresa();
  Config().Define("ECF UTILIZADO", "Nao utiliza ECF");
}

void TForm1::VerificaEmpresa() {
  auto& dados = DM5->DadosGer;
  dados.Open();
  std::string firma, numero;
  if (!dados.IsEmpty()) {
    firma = dados.FieldByName("FIRMA").AsString();
    numero = dados.FieldByName("CGC").AsString();
    // CGC is taken first. CNPJ is read only when CGC is empty.
    if (numero.empty()) numero = dados.FieldByName("CNPJ").AsString();
  }
  dados.Close();
  // termina never returns: it throws after showing its message, so each later check runs only when
  // the earlier ones passed.
  auto termina = [](const std::string& mensagem) {
    ShowMessage(mensagem);
    throw win::EProgramExit(kSaidaEmpresa);
  };
  if (firma.empty()) termina("Favor cadastrar a Empresa antes de executar esta rotina");
  if (numero.empty()) termina("Favor cadastrar o CNPJ da Empresa antes de executar esta rotina");
  // The length is counted in characters. 11 is checked as a CPF, 14 as a CNPJ, and any other
  // length is refused, so a 13-character number fails without its digits being checked.
  const size_t tamanho = win::Utf8Length(numero);
  if (tamanho == 11) {
    if (!ValidaCPF(numero)) termina("CPF do cliente inválido. Favor corrigir.");
  } else if (tamanho != 14 || !ValidaCNPJ(numero)) {
    termina("CNPJ da empresa inválido. Favor corrigir.\r\nCNPJ: " + numero);
  }
}

void TForm1::FormClose() {
  // Leaving by any road (also a shutdown's signal) keeps what was typed.
  try {
    GravaEdicoesPendentes();
  } catch (const win::EAbort&) {
    // Its message was shown where the value was refused.
  } catch (const std::exception& e) {
    ShowMessage(e.what());
  }
  // When printing is mandatory, an unprinted Pedido or Repos gets a warning and the method returns
  // before the cleanup below.
  if (Config().Valor("IMPRESSAO OBRIGATORIA DA REQUISICAO") == "Sim" && DM2 && DM2->PEDIDOS.Active() &&
      !DM2->PEDIDOS.IsEmpty()) {
    const auto& pedidos = DM2->PEDIDOS;
    const std::string tipo = pedidos.FieldByName("TIPOPEDIDO").AsString();
    const bool impresso = data::VetfImpresso(pedidos.FieldByName("VETF").AsString());
    if ((tipo == "Pedido" || tipo == "Repos") && !impresso) {
      ShowMessage("ATENÇÃO: O pedido " + pedidos.FieldByName("ESTACAO").AsString() + "." +
                  pedidos.FieldByName("NPEDIDO").AsString() + " NÃO FOI IMPRESSO AINDA (2).");
      return;
    }
  }
  TipoDoc.Close();
  try {
    win::DeleteFile(PastaTrabalho() + "Em_Uso.txt");
    win::WriteTextLines(PastaTrabalho() + "Saida.txt", {"Fim"});
  } catch (const std::exception&) {
    // The work-area files are a courtesy to other programs; the in-use mark below is what counts.
  }
  try {
    // Clearing EMUSO undoes the 'S' that SelecionaAreaTrabalho set on this station's row.
    DM->SQLConnection1.ExecuteDirect("Update ESTACOES set EMUSO = '' where ESTACAO = " + QuotedStr(EstacaoAtual));
  } catch (const std::exception& e) {
    // Shown, and the window still closes: the user must be able to leave.
    ShowMessage(e.what());
  }
}

void TForm1::PainelPedidosDblClick() {
  auto& dialogo = ColorDialog("ColorDialog1");
  auto& painel = Panel("PainelPedidos");
  dialogo.Color = painel.Color();
  if (!dialogo.Execute()) return;
  painel.SetColor(dialogo.Color);
  if (!DM2->PEDIDOS.Active() || DM2->PEDIDOS.IsEmpty()) return;
  const std::string tipo = DM2->PEDIDOS.FieldByName("TIPOPEDIDO").AsString();
  // The colour is stored by the shown requisition's type: CORFUNDO for Pedido, COR for Repos and
  // Cancel. Any other type only recolours the panel.
  const char* campo = tipo == "Pedido" ? "CORFUNDO" : (tipo == "Repos" || tipo == "Cancel") ? "COR" : nullptr;
  if (!campo) return;
  data::ModuloDados::AlteraLinhaUnica(
      DM2->Config, [&](db::TClientDataSet& config) { config.FieldByName(campo).SetAsInteger(dialogo.Color); });
  // A Pedido colour also updates the background setting, both as text and as a number. The other
  // types set CorOutrosTipos.
  if (tipo == "Pedido") {
    Config().Define("COR DE FUNDO DAS TELAS", std::to_string(dialogo.Color));
    // The data module reads the setting's colour as a number, not its text.
    Config().SetCorDeFundo(dialogo.Color);
  } else {
    data::CorOutrosTipos = dialogo.Color;
  }
}

void TForm1::Timer1Timer() {
  // The timer is disabled first, so this runs once per arming. A resumption that finds no work
  // area has already closed the window and stops here.
  Timer("Timer1").SetEnabled(false);
  if (retomada_pendente_ && !ConcluiRetomada()) return;
  IniciaTelaPedidos();
}

// For example, station 03 gives the program folder plus "Interfac03\". Before a station is chosen
// it is the program folder plus "Interfac\".
std::string TForm1::PastaTrabalho() const { return PastaPrograma + "Interfac" + EstacaoAtual + "\\"; }

// ---------------------------------------------------------------------------------------------
// Login

void TForm1::VerificaLogin() {
  const bool valido = LoginDoDiaValido();
  const bool salta_db = win::FileExists(PastaPrograma + "salta.db");
  // salta is set only when salta.db is absent. So the ULTATIV.LLF refresh below happens only on
  // the route through the first parameter being SALTA.
  const bool salta = !valido && !salta_db && PrimeiroParametro == "SALTA";
  bool retoma = valido;
  if (!valido && (salta_db || salta)) {
    // Skipping the panel needs a known user to work as; without one the panel is shown.
    const auto linhas = LeLinhas(PastaTrabalho() + "LOGON.LLF");
    UsuarioAtual = Linha(linhas, 0);
    if (!UsuarioAtual.empty()) {
      auto& usuarios = DM->Usuarios;
      usuarios.Open();
      retoma = usuarios.Locate("USUARIO", {db::Value(UsuarioAtual)});
      if (retoma) DireitosUsuario = usuarios.FieldByName("ACESSO").AsString();
      usuarios.Close();
      if (retoma) NomeUsuario = win::UpperCase(Linha(linhas, 1));
    }
  }
  if (!retoma) {
    MostraPainelLogin();
    return;
  }
  if (salta) {
    const auto agora = Agora();
    win::WriteTextLines(PastaTrabalho() + "ULTATIV.LLF",
                        {win::FormatDateTime("dd/mm/yy", agora), win::FormatDateTime("hh:nn:ss", agora)});
  }
  // Resumption is finished by Timer1Timer through ConcluiRetomada, after the show. Escape no
  // longer presses the cancel button.
  retomada_pendente_ = true;
  Button("BotCancSenha").Cancel = false;
  Timer("Timer1").SetEnabled(true);
}

bool TForm1::LoginDoDiaValido() {
  // LOGON.LLF holds the key, the name, the date as dd/mm/yy and the time. A date other than today,
  // or a last activity older than the logoff minutes, deletes both files, and the login then
  // fails.
  const std::string logon = PastaTrabalho() + "LOGON.LLF";
  const std::string ultativ = PastaTrabalho() + "ULTATIV.LLF";
  if (!win::FileExists(logon)) return false;
  const auto linhas = win::ReadTextLines(logon);
  UsuarioAtual = Linha(linhas, 0);
  const auto agora = Agora();
  auto apaga = [&] {
    win::DeleteFile(logon);
    win::DeleteFile(ultativ);
    return false;
  };
  if (Linha(linhas, 2) != win::FormatDateTime("dd/mm/yy", agora)) return apaga();
  std::string ultima = Linha(linhas, 3);
  // When ULTATIV.LLF exists, its second line replaces the logon time.
  if (win::FileExists(ultativ)) ultima = Linha(win::ReadTextLines(ultativ), 1);
  // As text, "hh:nn:ss" against now minus the logoff minutes.
  const auto segundos = ((agora.hour * 60 + agora.minute - MinutosLogoff) * 60 + agora.second + 86400 * 2) % 86400;
  const win::DateTime limite{.hour = segundos / 3600, .minute = segundos / 60 % 60, .second = segundos % 60};
  // Both sides are zero-padded as hh:nn:ss, so comparing the text orders them like times.
  if (ultima < win::FormatDateTime("hh:nn:ss", limite)) return apaga();
  return VerificaRetomada(Linha(linhas, 1));
}

bool TForm1::VerificaRetomada(const std::string& nome) {
  if (UsuarioAtual.empty()) return false;
  auto& usuarios = DM->Usuarios;
  usuarios.Open();
  bool pode = usuarios.Locate("USUARIO", {db::Value(UsuarioAtual)}) &&
              TemDireito(usuarios.FieldByName("ACESSO").AsString(), win::UpperCase(nome), 7);
  if (pode) DireitosUsuario = usuarios.FieldByName("ACESSO").AsString();
  usuarios.Close();
  if (pode) NomeUsuario = win::UpperCase(nome);
  return pode;
}

bool TForm1::ConcluiRetomada() {
  retomada_pendente_ = false;
  // The attendant name is the user name cut to 30 characters, as in EfetuaLogin.
  NomeAtendente = win::Utf8Left(NomeUsuario, 30);
  if (SelecionaAreaTrabalho().empty()) {
    Close();
    return false;
  }
  DefineCaption();
  return true;
}

// Escape now presses BotCancSenha instead of FechPedidos.
void TForm1::MostraPainelLogin() {
  Panel("PainelPedidos").Hide();
  auto& painel = Panel("PainelLogin");
  painel.SetBounds(216, 173, 331, 130);
  painel.Show();
  FocaSePossivel("EditNome");
  Button("FechPedidos").Cancel = false;
  Button("BotCancSenha").Cancel = true;
}

void TForm1::EfetuaLogin() {
  win::ForceDirectories(PastaPrograma + "LOG");
  auto& edit_nome = Edit("EditNome");
  const std::string nome = edit_nome.Text();
  if (nome.empty()) {
    ShowMessage("Não foi informado o Nome do Usuário.");
    FocaSePossivel("EditNome");
    return;
  }
  auto& usuarios = DM->Usuarios;
  usuarios.Open();
  // Closes Usuarios on every return from here, including the early refusals.
  struct Fecha {
    db::TClientDataSet& t;
    ~Fecha() { t.Close(); }
  } fecha{usuarios};
  NomeUsuario = win::UpperCase(nome);
  NomeAtendente = win::Utf8Left(NomeUsuario, 30);
  // Names and passwords are compared in their stored form. The upper-cased name is encoded and
  // searched in USUARIO, and the typed password is encoded and compared with SENHA.
  const std::string chave = CodificaCredencial(NomeUsuario);
  if (!usuarios.Locate("USUARIO", {db::Value(chave)})) {
    ShowMessage("Usuário " + nome + " não autorizado");
    FocaSePossivel("EditNome");
    return;
  }
  UsuarioAtual = chave;
  if (CodificaCredencial(Edit("EditSenhaU").Text()) != usuarios.FieldByName("SENHA").AsString()) {
    ShowMessage("Senha incorreta. Tente novamente.");
    FocaSePossivel("EditSenhaU");
    return;
  }
  DireitosUsuario = usuarios.FieldByName("ACESSO").AsString();
  usuarios.Close();
  // Right 3 is needed to enter this screen.
  if (!TemDireito(DireitosUsuario, NomeUsuario, 3)) {
    ShowMessage("Usuário " + nome + " não autorizado");
    return;
  }
  Panel("PainelPedidos").Show();
  Panel("PainelLogin").Hide();
  edit_nome.SetText("");
  Edit("EditSenhaU").SetText("");
  const auto agora = Agora();
  const std::string data = win::FormatDateTime("dd/mm/yy", agora), hora = win::FormatDateTime("hh:nn:ss", agora);
  // Written in the layout LoginDoDiaValido reads: key, name, date, then time.
  win::WriteTextLines(PastaPrograma + "LOGON.LLF", {UsuarioAtual, NomeUsuario, data, hora});
  win::WriteTextLines(PastaPrograma + "ultativ.LLF", {data, hora});
  // An empty result comes from a refusal or from a row with no DATBASNAM, which is reported first.
  // Either way the window closes.
  if (SelecionaAreaTrabalho().empty()) {
    Close();
    return;
  }
  DefineCaption();
  IniciaTelaPedidos();
  HabilitaBotoes();
  HabilitaCampos();
  Button("BotCancSenha").Cancel = false;
}

void TForm1::DefineCaption() {
  SetCaption("  VELDORIN - Requisição de Suprimentos -  Usuário: \"" + NomeUsuario + "\"   Estação: " + EstacaoAtual);
}

std::string TForm1::SelecionaAreaTrabalho() {
  EstacaoAtual.clear();
  // Here UsuarioAtual becomes the name cut to 60 characters, no longer the encoded key.
  UsuarioAtual = win::Utf8Left(NomeUsuario, 60);
  auto& estacoes = DM->Estacoes;
  estacoes.Close();
  DM->SQLDataSet("SQLDS_Estacoes").CommandText =
      "Select ESTACAO, DATBASNAM, TIPO, ATCAIXA, ESVAZIAR, EMUSO, CAMINHOREQUISICAO, CAMINHOOM, CAMINHOECF, "
      "CAMINHOSEQUENCIAL1, CAMINHO2, ROTULO1, ROTULO2, ROTULO3, ROTULO4, ROTULO5, ROTULO6, USUARIO  from ESTACOES "
      "where upper(USUARIO) = " +
      QuotedStr(win::UpperCase(UsuarioAtual));
  estacoes.Open();
  // Closes Estacoes on every return. Only the first row returned is used.
  struct Fecha {
    db::TClientDataSet& t;
    ~Fecha() { t.Close(); }
  } fecha{estacoes};
  const std::string aspas = "\"";
  if (estacoes.IsEmpty() ||
      win::UpperCase(estacoes.FieldByName("USUARIO").AsString()) != win::UpperCase(UsuarioAtual)) {
    ShowMessage("Não foi possível selecionar uma área de trabalho para o usuário " + aspas + UsuarioAtual + aspas +
                ". \r\rCausas prováveis: \r\r  1) Na tabela " + aspas + "Estacoes.db" + aspas +
                " não foi incluída uma estação para o usuário " + aspas + UsuarioAtual + aspas +
                ".\r     Obs: Criar também a área de trabalho física (pasta C:\\Veldorin\\InterfacXX) para este "
                "usuário.\r  --> Favor contactar o suporte técnico da QOR SISTEMAS <--");
    return {};
  }
  // A row already in use asks twice. Yes to the first question closes the window, and entering
  // anyway needs Yes to the second.
  if (estacoes.FieldByName("EMUSO").AsString() == "S") {
    if (vcl::Dialogs::Current().AskYesNo(
            // The buttons read Sim and Não; the text names them so.
            "A área de trabalho deste usuário já encontra-se em uso no momento. Clique em \"Sim\" para fechar o "
            "programa ou em \"Não\" para entrar assim mesmo.") == vcl::ModalResult::Yes)
      return {};
    if (vcl::Dialogs::Current().AskYesNo(
            "Confirma que deseja usar esta área de trabalho mesmo com indicação de \"em uso no momento\"?") !=
        vcl::ModalResult::Yes)
      return {};
  }
  // The station code is cut to 2 characters. It names the work folder "Interfac" followed by the
  // code.
  EstacaoAtual = win::Utf8Left(estacoes.FieldByName("ESTACAO").AsString(), 2);
  std::string resultado = estacoes.FieldByName("DATBASNAM").AsString();
  if (resultado.empty())
    ShowMessage("Correção necessária na tabela de estações: Não foi especificada a área de trabalho do usuário " +
                aspas + UsuarioAtual + aspas + ". Favor corrigir antes de prosseguir.");
  data::CaminhoSequencial = estacoes.FieldByName("CAMINHOSEQUENCIAL1").AsString();
  const auto agora = Agora();
  // The row is marked in use and stamped with the time of its last activity.
  estacoes.Edit();
  estacoes.FieldByName("EMUSO").SetAsString("S");
  estacoes.FieldByName("ATCAIXA").SetAsString("Ultima atividade: " + win::FormatDateTime("dd/mm/yy", agora) + " " +
                                              win::FormatDateTime("hh:nn:ss", agora));
  estacoes.Post();
  return resultado;
}

void TForm1::IniciaTelaPedidos() {
  // A login through the panel reaches this point without the timer ever having fired, so the timer
  // is disabled here as well.
  Timer("Timer1").SetEnabled(false);
  DBComboBox("DBComboBox5").SetItems({"Requis", "Cancel"});
  CarregaPedidosAbertos();
  HabilitaBotoes();
  HabilitaCampos();
}

void TForm1::CarregaPedidosAbertos() {
  auto& pedidos = DM2->PEDIDOS;
  pedidos.Close();
  DM2->SQLDataSet("SQLDS_Pedidos").CommandText =
      "Select " + CamposPedidos + FiltroPedidosAbertos(UsuarioAtual) + " order by ESTACAO, NPEDIDO";
  pedidos.Open();
  pedidos.Last();
}

// ---------------------------------------------------------------------------------------------
// The requisition on screen

void TForm1::AtualizaTelaPedido() {
  auto& pedidos = DM2->PEDIDOS;
  const std::string estacao = pedidos.FieldByName("ESTACAO").AsString();
  const std::string numero = pedidos.FieldByName("NPEDIDO").AsString();
  // The number label, such as "03.125", is shown only when both station and number are filled.
  MostraNumeroPedido(estacao + "." + numero, !estacao.empty() && !numero.empty());
  if (PedidoLembrado) {
    // Cleared first: the move below comes back here.
    auto [est, num] = *std::exchange(PedidoLembrado, std::nullopt);
    pedidos.Locate("ESTACAO;NPEDIDO", {db::Value(est), db::Value(num)});
    return;
  }
  // Every newly shown requisition is locked again until the day's code is entered.
  LiberaAlteracao = false;
  Panel("PainelSenha").Hide();
  HabilitaBotoes();
  if (!Panel("PainelPesqPedido3").Visible())
    FocaSePossivel("FechPedidos");
  else if (!Edit("EditNomePedido3").Focused())
    FocaSePossivel(DBGrid("GradePesqPedido3").Visible() ? "GradePesqPedido3" : "GradePesqPaciente3");
  DBComboBox("DBComboBox5").SetEnabled(true);
  try {
    pedidos.Edit();
  } catch (const std::exception&) {
    // A requisition that cannot be edited is still shown.
  }
  // Written here from RecordCount. ContadorPedidos and ContaPedidosDaArea write the same label
  // from their own counts.
  Label("LQdePed").SetCaption("Qde Pedidos abertos: " + std::to_string(pedidos.RecordCount()));
}

void TForm1::GravaEdicoesPendentes() {
  if (!DM2) return;
  // The item before the header: saving the header must not reload the items over a typed cell.
  // Each takes the text typed in its focused box as it saves; lines a lost connection left
  // unwritten are written now. An item that cannot be saved (a quantity that is not a number, a
  // server out of reach) does not keep the header from being saved; its error is raised afterwards.
  std::exception_ptr erro;
  try {
    if (DM2->ITENS.Active()) DM2->ITENS.CheckBrowseMode();
    DM2->GravaItensPendentes();
  } catch (...) {
    erro = std::current_exception();
  }
  try {
    if (DM2->PEDIDOS.Active()) DM2->PEDIDOS.CheckBrowseMode();
  } catch (...) {
    if (!erro) erro = std::current_exception();
  }
  // Only the first error is thrown, and only after both sets have had their chance to save.
  if (erro) std::rethrow_exception(erro);
}

// Stops at the first item whose quantity is below the minimum. When the set checked is a copy such
// as Itens2, the grid's ITENS is moved to the same item by its key. The key is read before that
// move.
bool TForm1::QuantidadesValidas(db::TDataSet& itens) {
  for (itens.First(); !itens.Eof(); itens.Next()) {
    if (db::Compare(itens.FieldByName("QDE").AsDecimal(), db::Decimal{1, 2}) >= 0) continue;
    ShowMessage("Quantidade vendida do Produto \"" + itens.FieldByName("DESCRICAO").AsString() +
                "\", deve ser igual ou superior a 0.01. Favor corrigir.");
    FocaSePossivel("DBGridItens");
    // The quantity's column ("Quant."), where the correction is typed.
    DBGrid("DBGridItens").SetSelectedIndex(1);
    const db::Value estacao = itens.FieldByName("ESTACAO").AsValue();
    const db::Value numero = itens.FieldByName("NPEDIDO").AsValue();
    const db::Value ordem = itens.FieldByName("ORDEM").AsValue();
    if (&itens != &DM2->ITENS) DM2->ITENS.Locate("ESTACAO;NPEDIDO;ORDEM", {estacao, numero, ordem});
    return false;
  }
  return true;
}

void TForm1::SaiDaTela() {
  // A value typed and not saved yet is saved, and the checks below see it.
  GravaEdicoesPendentes();
  auto& itens = DM2->ITENS;
  if (itens.Active() && !itens.IsEmpty() && !itens.FieldByName("ESTACAO").AsString().empty() &&
      !itens.FieldByName("NPEDIDO").IsNull()) {
    const std::string estacao = itens.FieldByName("ESTACAO").AsString();
    const std::string numero = itens.FieldByName("NPEDIDO").AsString();
    auto& itens2 = DM2->Itens2;
    itens2.Close();
    DM2->SQLDataSet("SQLDS_Itens2").CommandText = "select " + CamposItens + " from ITENS where ESTACAO = " +
                                                  QuotedStr(estacao) + " AND NPEDIDO = " + QuotedStr(numero);
    itens2.Open();
    // An invalid quantity keeps the window open.
    if (!QuantidadesValidas(itens2)) {
      itens2.Close();
      return;
    }
    // Lines without a description at the start of the list go before leaving.
    itens2.Close();
    itens2.Open();
    itens2.First();
    while (!itens2.Eof() && itens2.FieldByName("DESCRICAO").AsString().empty()) itens2.Delete();
    // This copy has no write-through of its own: the deletions are applied here.
    itens2.ApplyUpdates(-1);
    itens2.Close();
  }
  Close();
}

// ---------------------------------------------------------------------------------------------
// Control groups and keys

std::vector<vcl::TWinControl*> TForm1::Grupo(const std::vector<const char*>& nomes) const {
  std::vector<vcl::TWinControl*> controles;
  for (const char* nome : nomes) controles.push_back(&Get<vcl::TWinControl>(nome));
  return controles;
}

void TForm1::HabilitaBotoes() {
  for (auto* c : Grupo(kBotoes)) c->SetEnabled(true);
}
void TForm1::DesabilitaBotoes() {
  for (auto* c : Grupo(kBotoes)) c->SetEnabled(false);
}
void TForm1::HabilitaCampos() {
  for (auto* c : Grupo(kCampos)) c->SetEnabled(true);
}
void TForm1::DesabilitaCampos() {
  for (auto* c : Grupo(kCampos)) c->SetEnabled(false);
}

void TForm1::TeclaEnterAvanca(vcl::TComponent& sender, char& key) {
  if (key != '\r') return;
  key = 0;
  // The key is zeroed so the box does not act on Enter itself. SelectNext then moves forward
  // through the tab stops from the box that received it.
  SelectNext(dynamic_cast<vcl::TWinControl*>(&sender), true, true);
}

void TForm1::FocaSePossivel(const std::string& nome) {
  auto& controle = Get<vcl::TWinControl>(nome);
  // Focus is skipped while the window is not shown or the control cannot take it, so calls made
  // before the show do nothing.
  if (controle.CanFocus() && IsShown()) controle.SetFocus();
}

bool TForm1::PainelPedidosVisivel() const { return Panel("PainelPedidos").Visible(); }
bool TForm1::PainelPesqPedido3Visivel() const { return Panel("PainelPesqPedido3").Visible(); }
bool TForm1::PainelEstoqueVisivel() const { return Panel("Painel_Estoque").Visible(); }
bool TForm1::DBGridItensFocado() const { return DBGrid("DBGridItens").Focused(); }
void TForm1::FocaDBGridItens() { FocaSePossivel("DBGridItens"); }
std::string TForm1::TextoDBEdit18() const { return DBComboBox("DBEdit18").Text(); }
void TForm1::MostraNumeroPedido(const std::string& texto, bool visivel) {
  Label("LabelNumPedido").SetCaption(texto);
  Label("LabelNumPedido").SetVisible(visivel);
  // Label23 is shown and hidden together with the number label.
  Label("Label23").SetVisible(visivel);
}
void TForm1::FocaBitBtn7() { Button("BitBtn7").SetFocus(); }
void TForm1::RepintaDBGridItens() { DBGrid("DBGridItens").Repaint(); }

}  // namespace veldorin::screens
