// The main form's search of the requisitions kept in the main database: by sector, by requester,
// by station and by station and number, within a window of recent days; every requisition of a
// sector and phone; and the way back to the work area.
#include <chrono>
#include <exception>

#include "data/Sql.h"
#include "data/TDM.h"
#include "platform/db/SQLConnection.h"
#include "platform/vcl/DBGrids.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/Cp1252.h"
#include "platform/win/SysUtils.h"
#include "screens/FormataNome.h"
#include "screens/TForm1.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::screens {
namespace {

using data::DM;
using data::QuotedStr;
using startup::Config;
using vcl::ShowMessage;

// Look-back used when the day field does not hold an integer.
constexpr int kDiasPadrao = 730;
// Shown when a search runs but returns no rows.
const char* const kNaoEncontrado = "Pedido não encontrado";
// Keeps rows whose IMPORTADO is 'S' or null. The sector, requester and station searches add it;
// the station-and-number and same-sector-and-phone searches do not.
const char* const kFiltroImportado = "((IMPORTADO = 'S') OR (IMPORTADO IS NULL))";

// Names the error kind for the detailed failure message of ExecutaPesquisa; anything else is
// reported as plain Exception.
std::string ClasseDoErro(const std::exception& e) {
  if (dynamic_cast<const db::EDatabaseError*>(&e)) return "EDatabaseError";
  if (dynamic_cast<const win::EConvertError*>(&e)) return "EConvertError";
  return "Exception";
}

}  // namespace

// The requisition header, written alongside, brings a requisition back and formats names; at
// its merge these two call RestauraPedido() and FormataNome(texto).

void TForm1::BitBtn7Click() {
  // Probes the database with a one-row query before opening the search panel. On failure it shows
  // the command and the database name, and the panel stays closed.
  auto& pedidos = DM->PEDIDOS;
  auto& consulta = DM->SQLDataSet("SQLDS_Pedidos");
  pedidos.Close();
  consulta.CommandText = "select FIRST 1 " + CamposPedidos + " from PEDIDOS";
  try {
    pedidos.Open();
  } catch (const std::exception&) {
    const auto& params = DM->SQLConnection1.Params;
    // The name shown is the second connection parameter without its first nine characters; it is
    // empty with fewer than two parameters or a parameter that short.
    const std::string banco = params.size() > 1 && params[1].size() > 9 ? params[1].substr(9) : std::string();
    ShowMessage("ERRO. Não consegui abrir o Banco de Dados: " + consulta.CommandText);
    ShowMessage("O Banco de Dados \"" + banco +
                "\"\r\nnão está acessível no monento. Configure o VELDORIN para \r\nacessar outro servidor ou a "
                "base de dados local em\r\nConfigurações / Configurações Iniciais / Servidores");
    return;
  }
  // The probe row is not kept: the panel opens with PEDIDOS closed until a search runs.
  pedidos.Close();
  AbrePesquisaRequisicoes();
  FocaSePossivel("EditNomePedido3");
}

// Closes the five requisition tables so no rows of an earlier requisition show behind the panel.
// The main form's buttons and fields stay disabled until SaiPesquisa enables them again.
void TForm1::AbrePesquisaRequisicoes() {
  for (auto* t : {&DM->PEDIDOS, &DM->ITENS, &DM->PEDIFORM, &DM->COMPEDID, &DM->ENTREGAR}) t->Close();
  // The number of an earlier search would take the new typing after it.
  Edit("EditCodPedido3").SetText("");
  auto& painel = Panel("PainelPesqPedido3");
  painel.SetBounds(2, 2, 788, 561);
  painel.Show();
  auto& grade = DBGrid("GradePesqPedido3");
  grade.SetBounds(11, 177, 772, 262);
  DesabilitaBotoes();
  DesabilitaCampos();
  grade.Show();
  FocaSePossivel("EditNomePedido3");
}

// The requester field has its own grid; the sector and number fields share the sector grid. Its
// Tag records which field led there (1 for sector, 3 for number), so EnterNaGradePesquisa can send
// focus back. PEDIDOS is closed so no old result stays on show.
void TForm1::EntraCampoPesquisa(const std::string& campo) {
  DM->PEDIDOS.Close();
  auto& setor = DBGrid("GradePesqPedido3");
  auto& solicitante = DBGrid("GradePesqPaciente3");
  if (campo == "EditNomePaciente") {
    setor.Hide();
    solicitante.SetBounds(11, 177, 772, 262);
    solicitante.Show();
    return;
  }
  setor.Tag = campo == "EditNomePedido3" ? 1 : 3;
  setor.SetLeft(11);
  setor.Show();
  solicitante.Hide();
}

// Builds the date condition from the day field, falling back to the default when it does not
// parse. The subtraction runs on whole days, so it crosses month and year borders, e.g. 10 days
// back from the 5th lands in the previous month. The start date is written as mm/dd/yy.
std::string TForm1::JanelaDeDias() const {
  int dias = kDiasPadrao;
  try {
    dias = win::StrToInt(Edit("Edit7").Text());
  } catch (const win::EConvertError&) {
    dias = kDiasPadrao;
  }
  const auto agora = win::Clock::Current().Now();
  const std::chrono::sys_days hoje = std::chrono::year_month_day{
      std::chrono::year{agora.year}, std::chrono::month{static_cast<unsigned>(agora.month)},
      std::chrono::day{static_cast<unsigned>(agora.day)}};
  const std::chrono::year_month_day inicio{hoje - std::chrono::days{dias}};
  const win::DateTime data{.year = static_cast<int>(inicio.year()),
                           .month = static_cast<int>(static_cast<unsigned>(inicio.month())),
                           .day = static_cast<int>(static_cast<unsigned>(inicio.day()))};
  return "(DATAPEDIDO >= " + QuotedStr(win::FormatDateTime("mm/dd/yy", data)) + ")";
}

// Runs the select into PEDIDOS behind a wait panel, repainted so it shows while Open blocks, and
// returns true only when rows came back. On error, mostraComando shows the SQL. Otherwise falha
// "+" gives the error class and message, other text is shown as is, and an empty string shows
// nothing.
bool TForm1::ExecutaPesquisa(const std::string& select, const std::string& falha, bool mostraComando) {
  auto& pedidos = DM->PEDIDOS;
  auto& consulta = DM->SQLDataSet("SQLDS_Pedidos");
  pedidos.Close();
  consulta.CommandText = select;
  auto& aguarde = Panel("Painel_Aguarde");
  aguarde.SetBounds(168, 96, 389, 89);
  aguarde.Show();
  Repaint();
  bool achou = false;
  try {
    pedidos.Open();
    achou = !pedidos.IsEmpty();
  } catch (const std::exception& e) {
    aguarde.Hide();
    if (mostraComando) ShowMessage("Erro no comando\r\n" + select);
    else if (!falha.empty()) ShowMessage(falha == "+" ? "Não foi possível acessar a tabela de pedidos.\r\nClasse: " +
                                                            ClasseDoErro(e) + "\r\nErro:" + e.what()
                                                      : falha);
    return false;
  }
  aguarde.Hide();
  if (!achou) ShowMessage(kNaoEncontrado);
  return achou;
}

void TForm1::PesquisaPorSetor() {
  std::string texto = Edit("EditNomePedido3").Text();
  if (texto.empty()) {
    FocaSePossivel("EditNomePaciente");
    return;
  }
  // Only this setting decides whether the sector name is formatted; the requester search always
  // formats.
  if (Config().Valor("FORMATA NOME DO CLIENTE") == "Sim") texto = FormataNome(texto);
  // The user's own wildcards count; an apostrophe is only text.
  const std::string select = "select " + CamposPedidos + " from PEDIDOS where " + kFiltroImportado + " and " +
                             JanelaDeDias() + " and (NOME like " + QuotedStr(texto + "%") +
                             ") order by DATAPEDIDO DESC";
  // A hit moves focus to the grid for picking; a miss or failure returns it to the field for
  // retyping.
  FocaSePossivel(ExecutaPesquisa(select, "+", false) ? "GradePesqPedido3" : "EditNomePedido3");
}

// An empty requester field moves focus on to the number field.
void TForm1::PesquisaPorSolicitante() {
  std::string texto = Edit("EditNomePaciente").Text();
  if (texto.empty()) {
    FocaSePossivel("EditCodPedido3");
    return;
  }
  texto = FormataNome(texto);
  const std::string select = "select " + CamposPedidos + " from PEDIDOS where " + kFiltroImportado + " and " +
                             JanelaDeDias() + " and (PACIENTE like " + QuotedStr(texto + "%") +
                             ") order by DATAPEDIDO DESC";
  FocaSePossivel(ExecutaPesquisa(select, "Não foi possível acessar a tabela de pedidos", false) ? "GradePesqPaciente3"
                                                                                                : "EditNomePaciente");
}

// The first two characters are the station, e.g. "ab" becomes "AB" and searches that station
// within the day window. Longer text such as "AB123" looks up station AB and the number from the
// third character on, with no date window or import filter. Shorter text waits for more typing.
void TForm1::PesquisaPorNumero() {
  auto& edit = Edit("EditCodPedido3");
  const std::string texto = win::UpperCase(edit.Text());
  // The upper-cased text is written back so the field shows what was searched.
  edit.SetText(texto);
  const size_t tamanho = win::Utf8Length(texto);
  if (tamanho < 2) {
    FocaSePossivel("EditCodPedido3");
    return;
  }
  const std::string estacao = win::Utf8Left(texto, 2);
  bool achou;
  if (tamanho == 2) {
    achou = ExecutaPesquisa("select " + CamposPedidos + " from PEDIDOS where " + kFiltroImportado + " and " +
                                JanelaDeDias() + " and  (ESTACAO = " + QuotedStr(estacao) +
                                ") order by DATAPEDIDO DESC",
                            "", true);
  } else {
    // A number the database cannot read finds nothing, and says so.
    achou = ExecutaPesquisa("select " + CamposPedidos + " from PEDIDOS where ESTACAO = " + QuotedStr(estacao) +
                                " and NPEDIDO =  " + QuotedStr(win::Utf8Copy(texto, 3, 12)),
                            "", false);
    // An empty result already got its message inside ExecutaPesquisa with PEDIDOS active, so this
    // shows it only when Open failed.
    if (!achou && !DM->PEDIDOS.Active()) ShowMessage(kNaoEncontrado);
  }
  FocaSePossivel(achou ? "GradePesqPedido3" : "EditCodPedido3");
}

// Lists every requisition with exactly the current row's NOME and FONE, with no date window or
// import filter. Nothing happens without a current row or with an empty name.
void TForm1::PesquisaMesmoSetorEFone() {
  auto& pedidos = DM->PEDIDOS;
  if (!pedidos.Active() || pedidos.IsEmpty()) return;
  const std::string nome = pedidos.FieldByName("NOME").AsString();
  if (nome.empty()) return;
  const std::string fone = pedidos.FieldByName("FONE").AsString();
  const std::string select = "select " + CamposPedidos + " from PEDIDOS where NOME = " + QuotedStr(nome) +
                             " and FONE = " + QuotedStr(fone);
  FocaSePossivel(ExecutaPesquisa(select, "Não foi possível acessar a tabela de pedidos", false) ? "GradePesqPedido3"
                                                                                                : "EditNomePedido3");
}

// Enter on a grid with rows restores the current requisition. On an empty or closed result, focus
// returns to the field the grid serves, chosen through the Tag.
void TForm1::EnterNaGradePesquisa(const std::string& grade) {
  if (DM->PEDIDOS.Active() && !DM->PEDIDOS.IsEmpty()) {
    RestauraPedido();
    return;
  }
  if (grade == "GradePesqPaciente3") FocaSePossivel("EditNomePaciente");
  else if (DBGrid("GradePesqPedido3").Tag == 1) FocaSePossivel("EditNomePedido3");
  else if (DBGrid("GradePesqPedido3").Tag == 3) FocaSePossivel("EditCodPedido3");
}

// The arrow keys cycle through the three fields: up from sector goes to number, down goes to
// requester, and so on. Right goes to the day field. Each field appears once in the table, so a
// key moves focus at most once.
void TForm1::SetasPesquisa(const std::string& campo, int key) {
  struct Destinos {
    const char *campo, *acima, *abaixo;
  };
  static constexpr Destinos kDestinos[] = {{"EditNomePedido3", "EditCodPedido3", "EditNomePaciente"},
                                           {"EditNomePaciente", "EditNomePedido3", "EditCodPedido3"},
                                           {"EditCodPedido3", "EditNomePaciente", "EditNomePedido3"}};
  for (const auto& d : kDestinos) {
    if (campo != d.campo) continue;
    if (key == vcl::VK_UP) FocaSePossivel(d.acima);
    else if (key == vcl::VK_DOWN) FocaSePossivel(d.abaixo);
    else if (key == vcl::VK_RIGHT) FocaSePossivel("Edit7");
  }
}

void TForm1::VoltaCampoPesquisa() {
  // The move out of the day field runs its OnExit again: one return is enough.
  if (voltando_campo_) return;
  voltando_campo_ = true;
  // The flag is cleared on an exception as well; left set, it would skip every later return.
  try {
    FocaSePossivel(campo_pesquisa_);
  } catch (...) {
    voltando_campo_ = false;
    throw;
  }
  voltando_campo_ = false;
}

// Undoes AbrePesquisaRequisicoes: closes the result, hides the panel and re-enables the main form;
// COMPONEN is closed too.
void TForm1::SaiPesquisa() {
  DM->PEDIDOS.Close();
  Panel("PainelPesqPedido3").Hide();
  HabilitaBotoes();
  HabilitaCampos();
  DM->COMPONEN.Close();
}

// Restores the chosen requisition. Otherwise it says whether no search ran (closed) or nothing was
// found (empty), and moves focus to BitBtn39. COMPONEN is closed on every exit, including an
// exception, which is rethrown.
void TForm1::OkPesquisa() {
  auto& pedidos = DM->PEDIDOS;
  try {
    if (pedidos.Active() && !pedidos.IsEmpty()) {
      RestauraPedido();
    } else {
      ShowMessage(pedidos.Active() ? "Nenhum pedido selecionado" : "Nenhum pedido pesquisado");
      FocaSePossivel("BitBtn39");
    }
  } catch (...) {
    DM->COMPONEN.Close();
    throw;
  }
  DM->COMPONEN.Close();
}

}  // namespace veldorin::screens
