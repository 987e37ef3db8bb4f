// The main form's requisition header: opening a requisition, the header fields, the type,
// every user's open requisitions and the take-over, restoring from the main database, the
// requesting-unit lookup and the item and requisition totals.
#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "data/MarcaImpressao.h"
#include "data/ModuloDados.h"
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
#include "platform/win/SysUtils.h"
#include "platform/win/TextFile.h"
#include "screens/FormataNome.h"
#include "screens/GravaEdicao.h"
#include "screens/TForm1.h"
#include "screens/TForm3.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::screens {
namespace {

using data::DM;
using data::DM2;
using data::DM5;
using data::QuotedStr;
using startup::Config;
using vcl::ShowMessage;
using vcl::TComponent;
using vcl::TNotifyEvent;

// Runs the header of the work-area requisition, held in DM2, against the main database in DM and
// the payment forms in DM5. RegistraEventosCabecalho binds the header controls by name to
// handlers. These highlight the focused field, send a printed, locked requisition to the password
// panel, and record each field's value on entry so that its exit or change handler can compare
// against it. New requisitions, type changes, the all-users list and the take-over all write
// through DM2->PEDIDOS, mostly with Grava or GravaEReabreEdicao. RestauraPedido copies a
// main-database requisition and its items back into the work area. CalculaTotaisPedido recomputes
// each item and the header totals from the items.
constexpr vcl::TColor kCorFocado = vcl::clYellow;

// Today's date with no time part, for the date columns a type change stamps; the time goes
// separately into HORAPEDIDO.
win::DateTime Hoje() {
  auto agora = win::Clock::Current().Now();
  return {.year = agora.year, .month = agora.month, .day = agora.day};
}

}  // namespace

// Each handler is registered under the name the form's controls refer to, so a handler string must
// match its control's event name. Enter handlers record the value at entry (texto_dbedit18_,
// nome_entrada_, tipo_entrada_), which the matching exit or change handler uses, so only a real
// edit triggers the write-back.
void TForm1::RegistraEventosCabecalho() {
  RegisterHandler("BotAddItemClick", TNotifyEvent([this](TComponent&) { BotAddItemClick(); }));
  RegisterHandler("DBEdit18Enter", TNotifyEvent([this](TComponent&) {
                    Destaca("DBEdit18", true);
                    // A locked requisition goes to the password panel: its entry text is not
                    // recorded and the header is not touched.
                    if (PedidoBloqueado()) {
                      MostraPainelSenha();
                      return;
                    }
                    texto_dbedit18_ = DBComboBox("DBEdit18").Text();
                    // NomeAtendente keeps at most 30 characters (Utf8Left), while the box keeps
                    // the full text.
                    NomeAtendente = win::Utf8Left(texto_dbedit18_, 30);
                    EditaIgnorandoErro(DM2->PEDIDOS);
                  }));
  RegisterHandler("DBEdit18Click", TNotifyEvent([this](TComponent&) {
                    if (PedidoBloqueado()) MostraPainelSenha();
                  }));
  RegisterHandler("DBEdit18Exit", TNotifyEvent([this](TComponent&) { DBEdit18Exit(); }));
  RegisterHandler("DBEdit14Enter", TNotifyEvent([this](TComponent&) {
                    Destaca("DBEdit14", true);
                    if (PedidoBloqueado()) MostraPainelSenha();
                  }));
  RegisterHandler("DBEdit14Exit", TNotifyEvent([this](TComponent&) {
                    Destaca("DBEdit14", false);
                    if (PedidoBloqueado()) {
                      MostraPainelSenha();
                      return;
                    }
                    // When the configuration makes the attendant mandatory, leaving DBEdit14 with
                    // an empty attendant box sends the user back to that box.
                    if (Config().Valor("ATENDENTE OBRIGATORIO") == "Sim" && DBComboBox("DBEdit18").Text().empty())
                      VerificaAtendente();
                  }));
  RegisterHandler("DBEdit1Enter", TNotifyEvent([this](TComponent&) {
                    Destaca("DBEdit1", true);
                    if (PedidoBloqueado()) {
                      MostraPainelSenha();
                      return;
                    }
                    nome_entrada_ = DBEdit("DBEdit1").Text();
                  }));
  RegisterHandler("DBEdit1Exit", TNotifyEvent([this](TComponent&) {
                    Destaca("DBEdit1", false);
                    if (PedidoBloqueado()) {
                      MostraPainelSenha();
                      return;
                    }
                    // SolicitanteAlterado can already be true from elsewhere (DBComboBox5Change
                    // raises it), so the lookup runs when the name typed here changed or when that
                    // flag was raised.
                    if (DBEdit("DBEdit1").Text() != nome_entrada_) data::TelaPrincipal::SolicitanteAlterado = true;
                    if (data::TelaPrincipal::SolicitanteAlterado) Verifica_Solicitante();
                  }));
  RegisterHandler("DBEdit3Enter", TNotifyEvent([this](TComponent&) { Destaca("DBEdit3", true); }));
  RegisterHandler("DBEdit3Exit", TNotifyEvent([this](TComponent&) {
                    Destaca("DBEdit3", false);
                    auto& edit = DBEdit("DBEdit3");
                    // The patient's name is rewritten only when FormataNome changes it, so a name
                    // already formatted does not put the header into edit.
                    const std::string formatado = FormataNome(edit.Text());
                    if (formatado == edit.Text()) return;
                    auto& pedidos = DM2->PEDIDOS;
                    if (!pedidos.Active()) return;
                    EditaIgnorandoErro(pedidos);
                    pedidos.FieldByName("PACIENTE").SetAsString(formatado);
                  }));
  RegisterHandler("DBComboBox5Enter", TNotifyEvent([this](TComponent&) {
                    Destaca("DBComboBox5", true);
                    // An inactive header records an empty type; the exit handler then does
                    // nothing, because it checks the header first.
                    tipo_entrada_ = DM2->PEDIDOS.Active() ? DM2->PEDIDOS.FieldByName("TIPOPEDIDO").AsString() : "";
                  }));
  RegisterHandler("DBComboBox5Exit", TNotifyEvent([this](TComponent&) {
                    Destaca("DBComboBox5", false);
                    auto& itens = DM2->ITENS;
                    // Nothing happens unless the type on leaving differs from the one on entry;
                    // then the items are written by GravaEReabreEdicao.
                    if (!DM2->PEDIDOS.Active() || DM2->PEDIDOS.FieldByName("TIPOPEDIDO").AsString() == tipo_entrada_)
                      return;
                    if (itens.Active()) {
                      GravaEReabreEdicao(itens);
                    }
                  }));
  RegisterHandler("DBComboBox5Change", TNotifyEvent([this](TComponent&) { DBComboBox5Change(); }));
  RegisterHandler("DBNavigator2Click", vcl::TNavClickEvent([this](TComponent&, vcl::TNavigateBtn) {
                    // When the configuration requires the client's name and phone, any navigator
                    // button sends the focus to BitBtn7.
                    if (Config().Valor("OBRIGATORIO NOME/TELEFONE DO CLIENTE NO PEDIDO") == "Sim")
                      FocaSePossivel("BitBtn7");
                  }));
  RegisterHandler("BitBtn49Click", TNotifyEvent([this](TComponent&) {
                    // Buttons and fields are enabled again before PainelCrediario is hidden.
                    HabilitaBotoes();
                    HabilitaCampos();
                    Panel("PainelCrediario").Hide();
                  }));
  RegisterHandler("Vertodosospedidosabertosnomomento1Click",
                  TNotifyEvent([this](TComponent&) { VerTodosPedidosAbertos(); }));
  RegisterHandler("BitBtn41Click", TNotifyEvent([this](TComponent&) { FechaPedidosAbertos(); }));
  RegisterHandler("razerestepedidoparaminhareadetrabalho1Click",
                  TNotifyEvent([this](TComponent&) { TrazPedidoParaMinhaArea(); }));
}

void TForm1::Destaca(const std::string& nome, bool focado) {
  // Yellow marks the field with the focus; leaving it restores the normal window colour.
  Get<vcl::TControl>(nome).SetColor(focado ? kCorFocado : vcl::clWindow);
}

// True only when a non-empty header is marked printed in VETF, is not a quote ("Orçam") and
// LiberaAlteracao is unset; the configuration value "Nao bloquear" turns the lock off entirely.
// Example: a printed "Pedido" with LiberaAlteracao false is locked, while the same row typed
// "Orçam" is not.
bool TForm1::PedidoBloqueado() const {
  const auto& pedidos = DM2->PEDIDOS;
  if (!pedidos.Active() || pedidos.IsEmpty()) return false;
  if (Config().Valor("BLOQUEIO DA ALTERACAO DO PEDIDO APOS IMPRESSAO") == "Nao bloquear") return false;
  const bool impresso = data::VetfImpresso(pedidos.FieldByName("VETF").AsString());
  return impresso && pedidos.FieldByName("TIPOPEDIDO").AsString() != "Orçam" &&
         !LiberaAlteracao;
}

void TForm1::MostraPainelSenha() {
  // Moving the focus to the password box leaves the locked field, which asks again.
  if (Panel("PainelSenha").Visible()) return;
  Panel("PainelSenha").Show();
  FocaSePossivel("Edit1");
}

// While the item search is open, the check passes and sends the cursor to the product code, so it
// does not pull the user out of item entry. Otherwise an empty attendant box shows a message,
// takes the focus back and returns false.
bool TForm1::VerificaAtendente() {
  if (Panel("PainelPesqItem").Visible()) {
    FocaSePossivel("EditCodProd");
    return true;
  }
  if (!DBComboBox("DBEdit18").Text().empty()) return true;
  ShowMessage("ATENÇÃO: O nome do vendedor não foi informado.");
  FocaSePossivel("DBEdit18");
  return false;
}

void TForm1::BotAddItemClick() {
  // The limit comes from the first line of QdeMaxPed.txt in the program folder; without the file
  // it stays 5, and a line that is not a number also gives 5.
  int limite = 5;
  if (auto linha = win::ReadFirstLine(PastaPrograma + "QdeMaxPed.txt")) {
    try {
      limite = win::StrToInt(*linha);
    } catch (const win::EConvertError&) {
      limite = 5;
    }
  }
  auto& pedidos = DM2->PEDIDOS;
  // A new requisition not stored yet is the one to fill: no second, empty one behind it.
  if (pedidos.Active() && pedidos.State() == db::TDataSetState::dsInsert) {
    AbrePesquisaItem();
    return;
  }
  // Refusal needs more than limite rows. With the default of 5, a sixth open requisition is still
  // accepted and a seventh is refused, and the message names limite + 1, here 6.
  if (pedidos.Active() && pedidos.RecordCount() > limite) {
    ShowMessage("Não é permitido manter mais que " + std::to_string(limite + 1) +
                " pedidos abertos. Para abrir um novo pedido será necessário fechar um ou mais dos pedidos que "
                "encontram-se abertos no momento.");
    return;
  }
  // The lot query and the stock panel are closed before the new row is appended.
  DM->EstLote.Close();
  Panel("Painel_Estoque").Hide();
  if (!pedidos.Active()) pedidos.Open();
  pedidos.Append();
  // The data module's rules may refuse the new row; then there is nothing to fill.
  if (pedidos.State() != db::TDataSetState::dsInsert) return;
  // The first payment form of DM5->FormaPag becomes the new row's default; with an empty table,
  // FORMAPAGAMENTO stays as the append left it.
  auto& formas = DM5->FormaPag;
  if (!formas.Active()) formas.Open();
  formas.First();
  if (!formas.IsEmpty())
    pedidos.FieldByName("FORMAPAGAMENTO").SetAsString(formas.FieldByName("FORMAPAGTO").AsString());
  // The new row's screen refresh left the attendant's box, whose rule opened the item entry:
  // the cursor belongs in its search, not back in "Responsável".
  if (Panel("PainelPesqItem").Visible()) {
    AbrePesquisaItem();
    return;
  }
  // DBEdit18 is enabled before it takes the focus for the attendant's name, in case it was
  // disabled.
  DBComboBox("DBEdit18").SetEnabled(true);
  FocaSePossivel("DBEdit18");
}

void TForm1::DBEdit18Exit() {
  Destaca("DBEdit18", false);
  if (PedidoBloqueado()) {
    MostraPainelSenha();
    return;
  }
  // When the attendant changed, NomeAtendente takes the first 30 characters, while RECEBIDOPOR in
  // DM2->Padrao's single row and data::NomeAtendenteVendedor take the full text.
  const std::string texto = DBComboBox("DBEdit18").Text();
  if (texto != texto_dbedit18_) {
    NomeAtendente = win::Utf8Left(texto, 30);
    data::ModuloDados::AlteraLinhaUnica(
        DM2->Padrao, [&](db::TClientDataSet& padrao) { padrao.FieldByName("RECEBIDOPOR").SetAsString(texto); });
    // The data module writes this back into the defaults when the header is saved.
    data::NomeAtendenteVendedor = texto;
  }
  // A failed mandatory check has already moved the focus back to the box, so nothing moves it
  // again. Otherwise a requisition with items goes to ImprimirPedido and an empty one opens the
  // item search.
  if (Config().Valor("ATENDENTE OBRIGATORIO") == "Sim" && !VerificaAtendente()) return;
  if (DM2->ITENS.Active() && !DM2->ITENS.IsEmpty()) FocaSePossivel("ImprimirPedido");
  else AbrePesquisaItem();
}

void TForm1::DBComboBox5Change() {
  auto& pedidos = DM2->PEDIDOS;
  auto& itens = DM2->ITENS;
  if (!pedidos.Active() || pedidos.IsEmpty()) return;
  const std::string novo = DBComboBox("DBComboBox5").Text();
  // Qt reports a choice of the type the requisition already has: that is no change.
  if (novo == pedidos.FieldByName("TIPOPEDIDO").AsString()) return;
  // The header and then the items are posted, their pending updates applied and their rows reread,
  // and EditaIgnorandoErro is then applied to both, so the type change starts from stored rows.
  // SolicitanteAlterado is raised so the requester is looked up again on leaving DBEdit1.
  Grava(pedidos);
  pedidos.ApplyUpdates(-1);
  pedidos.Refresh();
  if (itens.Active()) {
    Grava(itens);
    itens.ApplyUpdates(-1);
    itens.Refresh();
    EditaIgnorandoErro(itens);
  }
  EditaIgnorandoErro(pedidos);
  data::TelaPrincipal::SolicitanteAlterado = true;

  // Any type beginning with "Cance" asks for confirmation. Answering no puts back the type the box
  // had on entry, in both the box and TIPOPEDIDO, and saves it.
  if (novo.rfind("Cance", 0) == 0 &&
      vcl::Dialogs::Current().AskYesNo("Tem certeza que deseja cancelar este pedido?") != vcl::ModalResult::Yes) {
    DBComboBox("DBComboBox5").SetText(tipo_entrada_);
    pedidos.FieldByName("TIPOPEDIDO").SetAsString(tipo_entrada_);
    GravaEReabreEdicao(pedidos);
    return;
  }
  pedidos.FieldByName("TIPOPEDIDO").SetAsString(novo);
  // With "Sim" configured, a type change restamps the order and delivery dates with today, the
  // order time and both cash-register fields, and sets the payment date only when it was empty.
  if (Config().Valor("ATUALIZAR DATAS SE FOR ALTER. O TIPO DO PEDIDO") == "Sim") {
    const auto agora = win::Clock::Current().Now();
    pedidos.FieldByName("DATAPEDIDO").SetAsDateTime(Hoje());
    pedidos.FieldByName("HORAPEDIDO").SetAsString(win::FormatDateTime("hh:nn:ss", agora));
    pedidos.FieldByName("DATAENTREGA").SetAsDateTime(Hoje());
    pedidos.FieldByName("CAIXA").SetAsString(data::CaixaAtual);
    pedidos.FieldByName("CAIXAQ").SetAsString(data::CaixaAtual);
    if (pedidos.FieldByName("DATAPAGAMENTO").IsNull()) pedidos.FieldByName("DATAPAGAMENTO").SetAsDateTime(Hoje());
  }
  const bool impresso = data::VetfImpresso(pedidos.FieldByName("VETF").AsString());
  // A confirmed requisition cannot become a quote. Leaving "Pedido" for a type starting with
  // "Orçam" while NPED is above 0, or while the row is printed, sets it back to "Pedido" and says
  // so. Example: with NPED 12, "Orçamento" reverts; with NPED 0 and no print, the quote stays.
  if (tipo_entrada_ == "Pedido" && novo.rfind("Orçam", 0) == 0 &&
      (pedidos.FieldByName("NPED").AsInteger() > 0 || impresso)) {
    pedidos.FieldByName("TIPOPEDIDO").SetAsString("Pedido");
    GravaEReabreEdicao(pedidos);
    DBComboBox("DBComboBox5").SetText("Pedido");
    ShowMessage("Este pedido já foi confirmado. Se preferir pode Cancelar o pedido.");
  }
  // Saves the final type, whichever branch set it; after the revert above, this is a second save.
  GravaEReabreEdicao(pedidos);
  try {
    FocaSePossivel("BitBtn7");
  } catch (const std::exception&) {
    // The focus is a convenience.
  }
}

// ---------------------------------------------------------------------------------------------
// Every user's open requisitions

void TForm1::VerTodosPedidosAbertos() {
  // The current statement of SQLDS_Pedidos is kept so that FechaPedidosAbertos can put it back;
  // the replacement lists every row of Pedidos, ordered by user, date and time.
  auto& consulta = DM2->SQLDataSet("SQLDS_Pedidos");
  comando_pedidos_ = consulta.CommandText;
  auto& pedidos = DM2->PEDIDOS;
  pedidos.Close();
  consulta.CommandText = "Select " + CamposPedidos + " from Pedidos order by VENDEDOR, DATAPEDIDO, HORAPEDIDO";
  pedidos.Open();
  Panel("Painel_Pedidos_Abertos").Show();
  FocaSePossivel("DBGrid4");
}

void TForm1::FechaPedidosAbertos() {
  auto& pedidos = DM2->PEDIDOS;
  // The selected row's station and number are read before closing, so the restored list can return
  // to the same requisition; an inactive list gives an empty station, and the locate is skipped.
  const std::string estacao = pedidos.Active() ? pedidos.FieldByName("ESTACAO").AsString() : "";
  const db::Value numero = pedidos.Active() ? pedidos.FieldByName("NPEDIDO").AsValue() : db::Value();
  pedidos.Close();
  // An empty comando_pedidos_ means the list was never replaced, so the current statement stays.
  if (!comando_pedidos_.empty()) DM2->SQLDataSet("SQLDS_Pedidos").CommandText = comando_pedidos_;
  pedidos.Open();
  if (!estacao.empty()) pedidos.Locate("ESTACAO;NPEDIDO", {db::Value(estacao), numero});
  Panel("Painel_Pedidos_Abertos").Hide();
}

void TForm1::TrazPedidoParaMinhaArea() {
  auto& pedidos = DM2->PEDIDOS;
  if (!pedidos.Active() || pedidos.IsEmpty()) return;
  // The user name is stored cut to the column's width, as the open-requisition list compares it.
  DM2->SQLConnection1.ExecuteDirect("update pedidos set vendedor = " + QuotedStr(win::Utf8Left(UsuarioAtual, 15)) +
                                    " where ESTACAO = " + QuotedStr(pedidos.FieldByName("ESTACAO").AsString()) +
                                    " and NPEDIDO = " + std::to_string(pedidos.FieldByName("NPEDIDO").AsInteger()));
  // Closing and reopening rereads the list, since the update went straight to the database rather
  // than through the dataset.
  pedidos.Close();
  pedidos.Open();
}

// ---------------------------------------------------------------------------------------------
// Restoring a requisition of the main database

void TForm1::RestauraPedido() {
  // Restores only when the work area has no row with the main row's station and number; when one
  // exists nothing changes, so restoring twice does not duplicate it.
  auto& central = DM->PEDIDOS;
  if (!central.Active() || central.IsEmpty()) return;
  const std::string estacao = central.FieldByName("ESTACAO").AsString();
  const int64_t numero = central.FieldByName("NPEDIDO").AsInteger();
  auto& consulta = DM2->SQLQuery1;
  consulta.Close();
  consulta.CommandText = "Select " + CamposPedidos + " from Pedidos where ESTACAO = " + QuotedStr(estacao) +
                         " and NPEDIDO = " + std::to_string(numero);
  consulta.Open();
  const bool existe = !consulta.IsEmpty();
  consulta.Close();
  if (existe) return;

  // Fields are copied by position, up to the shorter field list, so both datasets must list their
  // columns in the same order; a value a field refuses is skipped.
  auto copia = [](const db::TDataSet& de, db::TDataSet& para) {
    const size_t n = std::min(de.Fields().size(), para.Fields().size());
    for (size_t i = 0; i < n; ++i) {
      try {
        para.Fields()[i]->SetValue(de.Fields()[i]->AsValue());
      } catch (const std::exception&) {
        // A field that does not fit is left as the new row has it.
      }
    }
  };
  auto& pedidos = DM2->PEDIDOS;
  // The header row must be stored before any item. An append the data module refuses, or a failing
  // post, cancels the insert, shows the message and stops.
  try {
    if (!pedidos.Active()) pedidos.Open();
    pedidos.Append();
    if (pedidos.State() != db::TDataSetState::dsInsert) throw std::runtime_error("insert refused");
    copia(central, pedidos);
    // The restored requisition belongs to the current user, not to the VENDEDOR stored in the main
    // database.
    pedidos.FieldByName("VENDEDOR").SetAsString(UsuarioAtual);
    pedidos.Post();
  } catch (const std::exception&) {
    if (pedidos.State() == db::TDataSetState::dsInsert) pedidos.Cancel();
    ShowMessage("Erro na restauração do pedido");
    return;
  }
  try {
    // The new row's scroll had no key to load its lists with: they follow it now, so that the
    // copied rows are the ones the grid shows.
    const std::string numero_texto = std::to_string(numero);
    data::ModuloDados::Recarrega(DM2->ITENS, "Select " + CamposItens + " from ITENS where ESTACAO = " +
                                                 QuotedStr(estacao) + " and NPEDIDO = " + numero_texto +
                                                 " order by ESTACAO,NPEDIDO,ORDEM");
    data::ModuloDados::Recarrega(DM2->ENTREGAR, "Select " + CamposEntregar + " from ENTREGAR where ESTACAO = " +
                                                    QuotedStr(estacao) + " and PEDIDO = " + numero_texto);
    auto& itens = DM2->ITENS;
    auto& itens_central = DM->ITENS;
    // Every item of DM->ITENS is appended in its order; only the current row of DM->ENTREGAR is
    // copied, so at most one delivery row is restored.
    if (itens_central.Active() && !itens_central.IsEmpty()) {
      for (itens_central.First(); !itens_central.Eof(); itens_central.Next()) {
        itens.Append();
        copia(itens_central, itens);
        itens.Post();
      }
    }
    auto& entregar = DM->ENTREGAR;
    if (entregar.Active() && !entregar.IsEmpty()) {
      if (!DM2->ENTREGAR.Active()) DM2->ENTREGAR.Open();
      DM2->ENTREGAR.Append();
      copia(entregar, DM2->ENTREGAR);
      DM2->ENTREGAR.Post();
    }
  } catch (const std::exception&) {
    // A failing item or delivery row cancels its pending insert and shows the second message; the
    // header already stored stays, and the screen is refreshed either way.
    if (DM2->ITENS.State() == db::TDataSetState::dsInsert) DM2->ITENS.Cancel();
    if (DM2->ENTREGAR.State() == db::TDataSetState::dsInsert) DM2->ENTREGAR.Cancel();
    ShowMessage("Erro na restauração da fórmula do pedido.");
  }
  AtualizaTelaPedido();
}

// ---------------------------------------------------------------------------------------------
// The requesting unit

void TForm1::Verifica_Solicitante() {
  auto& pedidos = DM2->PEDIDOS;
  if (!pedidos.Active() || pedidos.IsEmpty()) return;
  const std::string r = DBEdit("DBEdit1").Text();
  auto grava_unidade = [&](const std::string* nome, const std::string& fone) {
    EditaIgnorandoErro(pedidos);
    if (nome) pedidos.FieldByName("NOME").SetAsString(*nome);
    pedidos.FieldByName("FONE").SetAsString(fone);
    GravaEReabreEdicao(pedidos);
  };
  // An empty requester writes no name and clears FONE, then enables buttons and fields.
  if (r.empty()) {
    HabilitaBotoes();
    HabilitaCampos();
    grava_unidade(nullptr, "");
    return;
  }
  auto& clientes = DM->CLIENTES;
  // The list holds only CLIENTES rows with TIPO = 5, ordered by name.
  auto abre_lista = [&] {
    clientes.Close();
    DM->SQLDataSet("SQLDS_Clientes").CommandText =
        "Select " + CamposClientes + " from CLIENTES WHERE TIPO = 5 order by NOME";
    clientes.Open();
  };
  abre_lista();
  clientes.SetIndexFieldNames("NOME");
  // FindNearest positions the list by the NOME index. An exact match whose next row has another
  // name is unique and is written with its phone. If the next row has the same name, a phone
  // differing in its first 15 characters makes the name ambiguous and sends it to the form; a
  // matching phone counts as one unit.
  clientes.FindNearest({db::Value(r)});
  bool ambigua = false;
  if (!clientes.Eof() && clientes.FieldByName("NOME").AsString() == r) {
    const std::string nome = clientes.FieldByName("NOME").AsString();
    const std::string fone = win::Utf8Left(clientes.FieldByName("FONE").AsString(), 15);
    const auto marca = clientes.GetBookmark();
    clientes.Next();
    const bool outra = clientes.Eof() || clientes.FieldByName("NOME").AsString() != r;
    ambigua = !outra && win::Utf8Left(clientes.FieldByName("FONE").AsString(), 15) != fone;
    clientes.GotoBookmark(marca);
    if (outra) {
      grava_unidade(&nome, clientes.FieldByName("FONE").AsString());
      clientes.Close();
      HabilitaBotoes();
      HabilitaCampos();
      return;
    }
  }
  // When the name is not ambiguous, the list is reopened and Locate looks for the exact name; a
  // hit is written, and a miss falls through to the health-unit form.
  if (!ambigua) {
    abre_lista();
    if (clientes.Locate("NOME", {db::Value(r)})) {
      const std::string nome = clientes.FieldByName("NOME").AsString();
      grava_unidade(&nome, clientes.FieldByName("FONE").AsString());
      clientes.Close();
      return;
    }
  }
  // The form is shown modally, with Default on BotCliEnter and Cancel on FechPedidos. Form3Aberto
  // points to it only while it is shown, and Limpa's destructor resets it to null even when
  // ShowModal throws.
  TForm3 form;
  form.Create();
  form.Button("BotCliEnter").Default = true;
  form.Button("FechPedidos").Cancel = true;
  Form3Aberto = &form;
  struct Limpa {
    TForm3*& ponteiro;
    ~Limpa() { ponteiro = nullptr; }
  } limpa{Form3Aberto};
  form.ShowModal();
  clientes.Close();
}

// ---------------------------------------------------------------------------------------------
// Totals

void TForm1::CalculaTotaisPedido() {
  using db::Decimal;
  auto& itens = DM2->ITENS;
  auto& pedidos = DM2->PEDIDOS;
  // An empty item list zeroes the four header totals and posts the header; an inactive list leaves
  // everything as it is.
  if (!itens.Active()) return;
  if (itens.IsEmpty()) {
    EditaIgnorandoErro(pedidos);
    for (const char* campo : {"PRECOTOTAL", "CUSTO", "DESCONTO", "DESCPERC"})
      pedidos.FieldByName(campo).SetValue(Decimal{0, 0});
    Grava(pedidos);
    return;
  }
  // The current item, in three posted steps whose failures are ignored.
  auto passo = [&](auto&& corpo) {
    try {
      EditaIgnorandoErro(itens);
      corpo();
    } catch (const std::exception&) {
      // A value that cannot be read leaves the rest of the step undone.
    }
    try {
      Grava(itens);
    } catch (const std::exception&) {
      if (itens.State() != db::TDataSetState::dsBrowse) itens.Cancel();
    }
  };
  auto campo = [&](const char* nome) -> db::TField& { return itens.FieldByName(nome); };
  // VALTOT = VALUNIT × QDE and CUSTOT = CUSTOUNITR × QDE, each rounded to its column's scale.
  // Example: QDE 3 and VALUNIT 2.50 give VALTOT 7.50.
  passo([&] {
    const Decimal q = campo("QDE").AsDecimal();
    campo("VALTOT").SetValue(db::Multiply(campo("VALUNIT").AsDecimal(), q, db::ScaleFor(campo("VALTOT"))));
    campo("CUSTOT").SetValue(db::Multiply(campo("CUSTOUNITR").AsDecimal(), q, db::ScaleFor(campo("CUSTOT"))));
  });
  // DESCDIN is DESCPERC percent of the VALTOT just posted: 10 on 7.50 gives 0.75.
  passo([&] {
    campo("DESCDIN").SetValue(
        db::Percent(campo("VALTOT").AsDecimal(), campo("DESCPERC").AsDecimal(), db::ScaleFor(campo("DESCDIN"))));
  });
  // VALFINAL = VALTOT − DESCDIN, 6.75 in the example above.
  passo([&] { campo("VALFINAL").SetValue(db::Subtract(campo("VALTOT").AsDecimal(), campo("DESCDIN").AsDecimal())); });

  // The catalogue discounts of the requisition's products, in one reading: the first catalogue
  // row of each description counts, as a lookup by description would find it.
  std::map<std::string, Decimal> descontos;
  {
    std::vector<std::string> descricoes;
    // Descriptions are sorted and deduplicated, then sent in groups of 200 per IN list: 450
    // distinct descriptions take three queries, of 200, 200 and 50.
    for (itens.First(); !itens.Eof(); itens.Next()) descricoes.push_back(campo("DESCRICAO").AsString());
    std::sort(descricoes.begin(), descricoes.end());
    descricoes.erase(std::unique(descricoes.begin(), descricoes.end()), descricoes.end());
    constexpr size_t kPorComando = 200;
    for (size_t inicio = 0; inicio < descricoes.size(); inicio += kPorComando) {
      std::string lista;
      for (size_t k = inicio; k < std::min(descricoes.size(), inicio + kPorComando); ++k)
        lista += (lista.empty() ? "" : ", ") + QuotedStr(descricoes[k]);
      auto cursor = DM->SQLConnection1.Query("Select COMPONENTE, DESCONTO from COMPONEN where COMPONENTE in (" +
                                             lista + ")");
      while (cursor->Next()) descontos.emplace((*cursor)[0].AsString(), (*cursor)[1].AsDecimal());
    }
  }

  // The sums run over every item. An unreadable VALTOT or DESCDIN leaves the method by exception,
  // while an unreadable CUSTOT only leaves that cost out.
  Decimal total{0, 0}, custo{0, 0}, desconto{0, 0};
  const auto marca = itens.GetBookmark();
  for (itens.First(); !itens.Eof(); itens.Next()) {
    const Decimal valtot = campo("VALTOT").AsDecimal();
    total = db::Add(total, valtot);
    try {
      custo = db::Add(custo, campo("CUSTOT").AsDecimal());
    } catch (const std::exception&) {
      // An unreadable cost leaves the cost sum as it was.
    }
    desconto = db::Add(desconto, campo("DESCDIN").AsDecimal());
    auto& preco_desc = campo("PRECO_DESC");
    Decimal preco = valtot;
    const auto achado = descontos.find(campo("DESCRICAO").AsString());
    // Only a catalogue discount above zero changes the price: VALTOT 7.50 with a discount of 20
    // gives PRECO_DESC 6.00, while no catalogue row or a discount of 0 gives VALTOT itself.
    if (achado != descontos.end() && db::Compare(achado->second, Decimal{0, 0}) > 0) {
      // VALTOT × (100 − discount) / 100: the same value, rounded once to the column's scale.
      preco = db::Percent(valtot, db::Subtract(Decimal{100, 0}, achado->second), db::ScaleFor(preco_desc));
    }
    // A row is written only when its value changes: writing the same value changes nothing.
    if (!preco_desc.IsNull() && preco_desc.AsDecimal() == preco_desc.Convert(db::Value(preco)).AsDecimal()) continue;
    EditaIgnorandoErro(itens);
    preco_desc.SetValue(preco);
    itens.Post();
  }
  DM->COMPONEN.Close();
  // The items return to the bookmarked row only while that bookmark is still valid.
  if (itens.BookmarkValid(marca)) itens.GotoBookmark(marca);
  EditaIgnorandoErro(pedidos);
  pedidos.FieldByName("PRECOTOTAL").SetValue(total);
  pedidos.FieldByName("CUSTO").SetValue(custo);
  pedidos.FieldByName("DESCONTO").SetValue(desconto);
  // DESCPERC is recomputed only for a positive total; a zero total leaves it as it was. Example at
  // scale 2: a discount of 1.50 over 20.00 gives 0.0750, then 7.50.
  if (db::Compare(total, Decimal{0, 0}) > 0) {
    auto& descperc = pedidos.FieldByName("DESCPERC");
    // The quotient first, two places finer, then the exact shift by 100: one rounding, and no
    // product of the discount sum that could pass the 18 digits.
    const int escala = db::ScaleFor(descperc);
    descperc.SetValue(db::Multiply(db::Divide(desconto, total, escala + 2), Decimal{100, 0}, escala));
  }
  // The header is posted once, at the end, with all three totals.
  pedidos.Post();
}

}  // namespace veldorin::screens
