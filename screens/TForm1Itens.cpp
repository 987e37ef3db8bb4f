// The items of the requisition on the main form: starting an item, the product lookups by bar
// code and by description with the choice list of lots, the item grid's cell rules with the
// quantity and lot checks, the discount cap and the agreement discount of a line, and the stock
// panel of an item's product.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "data/MarcaImpressao.h"
#include "data/Sql.h"
#include "data/TDM.h"
#include "data/TDM2.h"
#include "platform/db/DecimalMath.h"
#include "platform/db/SQLDataSet.h"
#include "platform/vcl/DBGrids.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/Cp1252.h"
#include "platform/win/SysUtils.h"
#include "screens/TForm1.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::screens {
namespace {

using data::DM;
using data::DM2;
using data::QuotedStr;
using db::TDataSetState;
using vcl::ShowMessage;


// The column list that every ESTLOTE read in this file selects, whether it is for the choice of a
// lot, the lot check or the stock panel.
constexpr const char* kColunasLote =
    "DESCRICAO, LOTE, FORNECEDOR, CODIGO, SALDOPREVISTO, SALDOCORRENTE, UNIDADE, CODIGOEAN, FABRICANTE, "
    "VALIDADE, SITUACAO, DENSIDADE, FATORCORRECAO, LABORATORIO, CONTROLADA, PRECOCUSTO, PRECOVENDA, "
    "ESTOQUECUSTO, ESTOQUEVENDA";
constexpr const char* kSemLote = "Não encontrei o lote especificado no estoque";
// Indices of the item grid's columns, compared with and passed to the grid's SelectedIndex.
constexpr int kColDescricao = 0, kColQde = 1, kColUnidade = 2, kColLote = 3;

// The current date and time from the platform clock, used for the validity filters of the lot
// queries.
win::DateTime Hoje() { return win::Clock::Current().Now(); }

// Upper case of the letters a to z only, as the search pattern is made.
std::string MaiusculasAscii(std::string texto) {
  // Only bytes from a to z change, so in "pó" the accented letter's bytes stay as they are and the
  // result is "Pó".
  for (char& c : texto)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return texto;
}

// The quantity rescaled to four decimal places, as text for the balance comparisons in the lot
// statements.
std::string Quantidade(const db::Decimal& q) { return q.Rescaled(4).ToString(); }

// Compares a quantity or percentage with a constant given as unscaled / 10^scale.
int Compara(const db::Decimal& v, int64_t unscaled, int scale) { return db::Compare(v, db::Decimal{unscaled, scale}); }

// The items of the current requisition. This is the only dataset whose rows this file edits.
db::TDataSet& Itens() { return DM2->ITENS; }

// Strictly positive at any scale, since zero and negative values have an unscaled part of zero or
// less.
bool Positivo(const db::Decimal& v) { return v.unscaled > 0; }

// The item's unit cost: the catalogue's cost per its unit divisor (the cost itself without one).
void PoeCustoUnitario(db::TField& campo, const db::Decimal& custo, const db::Decimal& divisor) {
  // For example, a cost of 12.00 with a divisor of 4 stores 3.00 at the field's scale, and a
  // divisor of zero stores 12.00 unchanged.
  campo.SetValue(db::IsZero(divisor) ? custo : db::Divide(custo, divisor, db::ScaleFor(campo)));
}

void EditaItem() {
  auto& itens = Itens();
  // Edit is entered only from browse, so a line that is already being inserted or edited stays as
  // it is and callers may call this repeatedly.
  if (itens.State() == TDataSetState::dsBrowse) itens.Edit();
}

// Why the line's value or cost at its quantity cannot be stored (its column's limit), or nothing.
std::optional<std::string> ValorForaDoLimite() {
  auto& itens = Itens();
  const db::Decimal qde = itens.FieldByName("QDE").AsDecimal();
  try {
    // Each total is its unit value times QDE at the total field's scale. The cost pair is tried
    // only after the value pair has gone through without an exception.
    for (auto [total, unitario] : {std::pair{"VALTOT", "VALUNIT"}, std::pair{"CUSTOT", "CUSTOUNITR"}}) {
      auto& campo = itens.FieldByName(total);
      campo.Convert(db::Multiply(itens.FieldByName(unitario).AsDecimal(), qde, db::ScaleFor(campo)));
    }
  } catch (const std::exception& e) {
    // The first exception from either Convert becomes the reason that is shown to the user.
    return e.what();
  }
  return std::nullopt;
}

}  // namespace

void TForm1::RegistraEventosItens() {
  using vcl::TKeyPressEvent;
  using vcl::TNotifyEvent;
  // Entering the code field clears it, so each search starts from empty text.
  RegisterHandler("EditCodProdEnter", TNotifyEvent([this](vcl::TComponent&) { Edit("EditCodProd").SetText(""); }));
  RegisterHandler("EditCodProdKeyPress",
                  TKeyPressEvent([this](vcl::TComponent&, char& k) { EditCodProdKeyPress(k); }));
  RegisterHandler("GradeOpComponentesKeyPress", TKeyPressEvent([this](vcl::TComponent&, char& k) {
                    // In the choice list, Enter accepts the highlighted lot and is consumed, while
                    // any printable key cancels the list. Control keys other than Enter are left
                    // to the grid.
                    if (k == '\r') {
                      k = 0;
                      Button("BotEnterOpComp").Click();
                    } else if (static_cast<unsigned char>(k) >= 32) {
                      Button("BotcancOpComp").Click();
                    }
                  }));
  RegisterHandler("BotEnterOpCompClick", TNotifyEvent([this](vcl::TComponent&) { BotEnterOpCompClick(); }));
  RegisterHandler("BotcancOpCompClick", TNotifyEvent([this](vcl::TComponent&) { BotcancOpCompClick(); }));
  RegisterHandler("DBGridItensEnter", TNotifyEvent([this](vcl::TComponent&) { DBGridItensEntra(); }));
  RegisterHandler("DBGridItensKeyPress",
                  TKeyPressEvent([this](vcl::TComponent&, char& k) { DBGridItensKeyPress(k); }));
  RegisterHandler("DBGridItensColEnter", TNotifyEvent([this](vcl::TComponent&) { DBGridItensColEnter(); }));
  RegisterHandler("DBGridItensColExit", TNotifyEvent([this](vcl::TComponent&) {
                    // While movendo_coluna_ is set, the column change comes from
                    // DBGridItensColEnter itself, and the exit rules must not run a second time
                    // for it.
                    if (!movendo_coluna_) SaidaColunaItem();
                  }));
  RegisterHandler("DBGridItensDblClick", TNotifyEvent([this](vcl::TComponent&) { AbreEstoqueItem(); }));
  RegisterHandler("BitBtn2Click", TNotifyEvent([this](vcl::TComponent&) { BitBtn2Click(); }));
  RegisterHandler("BitBtn6Click", TNotifyEvent([this](vcl::TComponent&) { BitBtn6Click(); }));
  RegisterHandler("DBGrid1DblClick", TNotifyEvent([this](vcl::TComponent&) { EscolheLoteDoEstoque(); }));
  // Enter in the stock panel's grid picks the lot, just as a double click does.
  RegisterHandler("DBGrid1KeyPress", TKeyPressEvent([this](vcl::TComponent&, char& k) {
                    if (k != '\r') return;
                    k = 0;
                    EscolheLoteDoEstoque();
                  }));
}

void TForm1::FocaOuNavegador(const std::string& nome) {
  auto& controle = Get<vcl::TWinControl>(nome);
  // The named control takes focus only when it can and the form is shown; otherwise focus falls
  // back to the navigator.
  if (controle.CanFocus() && IsShown()) controle.SetFocus();
  else FocaSePossivel("DBNavigator2");
}

// ---------------------------------------------------------------------------------------------
// Starting an item and the product lookups

void TForm1::AbrePesquisaItem() {
  // The flag is cleared on each call so that it reports only this attempt: it is true only when
  // the order was refused as a formula order.
  RecusaPedidoFormula = false;
  const std::string situacao = DM2->PEDIDOS.Active() ? DM2->PEDIDOS.FieldByName("SITENTREGA").AsString() : "";
  // A delivery situation that begins with 'M' marks a formula order, and its items are not entered
  // here. An inactive order or an empty situation goes on.
  if (!situacao.empty() && situacao[0] == 'M') {
    RecusaPedidoFormula = true;
    ShowMessage(
        "Este é um pedido de Fórmulas Manipuladas. Para abrir a venda de produtos prontos, tecle <ALT><A> ou dê "
        "um clique no botão \"Abrir Venda\".");
    return;
  }
  auto& painel = Panel("PainelPesqItem");
  painel.SetBounds(104, 85, 585, 176);
  painel.Show();
  // While the search panel is open, the buttons, the fields and the item grid are disabled.
  // EncerraPesquisaItem and the successful lookups turn them back on.
  DesabilitaBotoes();
  DesabilitaCampos();
  DBGrid("DBGridItens").SetEnabled(false);
  FocaSePossivel("EditCodProd");
}

void TForm1::EncerraPesquisaItem() {
  HabilitaBotoes();
  HabilitaCampos();
  Panel("PainelPesqItem").Hide();
  DBGrid("DBGridItens").SetEnabled(true);
  FocaSePossivel("DBGridItens");
}

void TForm1::EditCodProdKeyPress(char& key) {
  // Only Enter and Escape (27) act. Every other key goes on to the edit box.
  if (key != '\r' && key != 27) return;
  const bool esc = key == 27;
  key = 0;
  const std::string texto = Edit("EditCodProd").Text();
  // Escape or empty text ends the search and drops any pending change to the current line.
  if (texto.empty() || esc) {
    if (Itens().Active() && Itens().State() != TDataSetState::dsBrowse) Itens().Cancel();
    EncerraPesquisaItem();
    return;
  }
  // Text that begins with a digit is taken as a bar code.
  if (texto[0] >= '0' && texto[0] <= '9') {
    BuscaProdutoPorCodigo();
    return;
  }
  // The text is stored before the number check because BuscaProdutoPorDescricao reads
  // UltimaPesquisaItem and not the edit box. "abc" fails StrToInt and is searched for, while "-5"
  // converts and leaves the previous search in place.
  const std::string anterior = std::exchange(UltimaPesquisaItem, texto);
  try {
    win::StrToInt(texto);
    UltimaPesquisaItem = anterior;  // a signed number is no description
    return;
  } catch (const win::EConvertError&) {
  }
  BuscaProdutoPorDescricao();
  FocaSePossivel("GradeOpComponentes");
}

bool TForm1::RecusaProdutoRepetido(const std::string& codigo, const std::string& descricao) {
  auto& itens = Itens();
  if (!itens.Active()) return false;
  // FieldNo counts from 1, and DisplayValue takes a column index that counts from 0.
  const size_t cod = static_cast<size_t>(itens.FieldByName("CODPROD").FieldNo() - 1);
  const size_t desc = static_cast<size_t>(itens.FieldByName("DESCRICAO").FieldNo() - 1);
  // Only the rows the grid currently displays are compared. The first one with the same product
  // code shows the message and refuses the product.
  for (int linha = 0; linha < itens.DisplayRowCount(); ++linha) {
    if (itens.DisplayValue(linha, desc).AsString().empty()) continue;  // a blank line holds no product
    if (itens.DisplayValue(linha, cod).AsString() == codigo) {
      ShowMessage("O produto \"" + descricao + "\" já está nesta requisição.");
      return true;
    }
  }
  return false;
}

void TForm1::BuscaProdutoPorCodigo() {
  // At most 20 characters of the typed code are matched against the catalogue's DCB column.
  const std::string codigo = win::Utf8Left(Edit("EditCodProd").Text(), 20);
  auto& componen = DM->COMPONEN;
  componen.Close();
  DM->SQLDataSet("SQLDS_Componen").CommandText =
      "Select " + CamposComponen + " from COMPONEN where DCB = " + QuotedStr(codigo);
  componen.Open();
  struct Fecha {
    db::TClientDataSet& t;
    ~Fecha() { t.Close(); }
  } fecha{componen};
  // The DCB is compared again after the query, so a row that the database matched differently from
  // the exact text is not accepted.
  if (componen.IsEmpty() || componen.FieldByName("DCB").AsString() != codigo) {
    ShowMessage("Código " + codigo + " não encontrado no Cad. de Produtos.");
    FocaSePossivel("EditCodProd");
    return;
  }
  const std::string produto = componen.FieldByName("CODIGO").AsString();
  if (RecusaProdutoRepetido(produto, componen.FieldByName("COMPONENTE").AsString())) {
    FocaSePossivel("EditCodProd");
    return;
  }
  auto& itens = Itens();
  if (!itens.Active()) itens.Open();
  // The current line is reused when it holds no product yet, whether it is a pending insert or a
  // stored row with an empty description. In every other case a new line is appended.
  const bool tem_linha = itens.State() == TDataSetState::dsInsert || !itens.IsEmpty();
  if (tem_linha && itens.FieldByName("DESCRICAO").AsString().empty()) {
    EditaItem();
  } else {
    // A pending blank line is dropped, never written, before the new one.
    if (itens.State() == TDataSetState::dsInsert && itens.FieldByName("DESCRICAO").AsString().empty())
      itens.Cancel();
    itens.Append();
    // If Append did not reach the insert state, the method returns with the search panel still
    // open.
    if (itens.State() != TDataSetState::dsInsert) return;
  }
  itens.FieldByName("CODPROD").SetAsString(produto);
  itens.FieldByName("DESCRICAO").SetAsString(componen.FieldByName("COMPONENTE").AsString());
  try {
    // The catalogue's DESCONTO becomes the line's cap on discounts. A positive DENSIDADE marks
    // DESCPRO with "X" and becomes the starting percentage.
    itens.FieldByName("DESCMAX").SetValue(componen.FieldByName("DESCONTO").AsValue());
    if (Positivo(componen.FieldByName("DENSIDADE").AsDecimal())) {
      itens.FieldByName("DESCPRO").SetAsString("X");
      itens.FieldByName("DESCPERC").SetValue(componen.FieldByName("DENSIDADE").AsValue());
    }
  } catch (const std::exception&) {
    // The preset discount is optional.
  }
  itens.FieldByName("GRUPO").SetAsString(componen.FieldByName("GRUPO").AsString());
  const std::string unid_venda = componen.FieldByName("UNID_VENDA").AsString();
  // The sales unit is preferred, and UNID is used only when UNID_VENDA is empty.
  itens.FieldByName("UNIDADE").SetAsString(!unid_venda.empty() ? unid_venda : componen.FieldByName("UNID").AsString());
  PoeCustoUnitario(itens.FieldByName("CUSTOUNITR"), componen.FieldByName("CUSTOUNITR").AsDecimal(),
                   componen.FieldByName("DIVISORUNID").AsDecimal());
  itens.FieldByName("VALUNIT").SetValue(componen.FieldByName("PRECOR").AsValue());
  itens.FieldByName("LOJA").SetAsString("");
  // These steps are the same as in EncerraPesquisaItem, except that the focus falls back to the
  // navigator when the grid cannot take it.
  HabilitaBotoes();
  HabilitaCampos();
  Panel("PainelPesqItem").Hide();
  DBGrid("DBGridItens").SetEnabled(true);
  FocaOuNavegador("DBGridItens");
}

void TForm1::BuscaProdutoPorDescricao() {
  // The pattern is the first 40 characters of the stored search, with ASCII letters in upper case,
  // so it matches the upper-cased description in the LIKE.
  const std::string padrao = MaiusculasAscii(win::Utf8Left(UltimaPesquisaItem, 40));
  auto& estoq = DM->Estoq;
  estoq.Close();
  auto& consulta = DM->SQLDataSet("SQLDS_Estoq");
  // Only lots of products in group SUP are read, and only those whose description contains the
  // pattern, whose validity is after today and whose current balance is positive.
  const std::string condicoes = "Select " + CamposLotes +
                                " from ESTLOTE A, COMPONEN B where (A.CODIGO=B.CODIGO) AND (B.GRUPO = 'SUP') and "
                                "(Upper(A.DESCRICAO) LIKE " +
                                QuotedStr("%" + padrao + "%") + ") and (A.VALIDADE > " +
                                QuotedStr(win::FormatDateTime("yyyy-mm-dd", Hoje())) + ") and (A.SALDOCORRENTE > 0)";
  const std::string ordem = " order by A.DESCRICAO, A.VALIDADE";
  // The products the descriptions in memory propose narrow the statement to their lots (an
  // indexed read instead of every lot); without a proposal, or when the proposed lots give no
  // row, the statement reads every lot as written.
  std::optional<std::vector<std::string>> codigos;
  try {
    codigos = indice_lotes_.Codigos(DM->SQLConnection1, padrao);
  } catch (const std::exception&) {
    // A failure of the index counts as no proposal, and the whole statement is read.
    codigos.reset();
  }
  bool restrita = codigos && !codigos->empty();
  if (restrita) {
    std::string lista;
    // Each proposed code is quoted and the codes are joined with a comma and a space, as in "'10',
    // '22'".
    for (const auto& c : *codigos) lista += (lista.empty() ? "" : ", ") + QuotedStr(c);
    consulta.CommandText = condicoes + " and (A.CODIGO in (" + lista + "))" + ordem;
  } else {
    consulta.CommandText = condicoes + ordem;
  }
  try {
    estoq.Open();
    // If the restricted statement returns no row, it is run again without the IN list, so a
    // proposal that is out of date never hides lots that exist.
    if (restrita && estoq.IsEmpty()) {
      estoq.Close();
      consulta.CommandText = condicoes + ordem;
      estoq.Open();
    }
  } catch (const std::exception&) {
    // When the query fails, the failed statement is shown and the search panel stays open as it
    // was.
    ShowMessage("Erro tentando executar: " + consulta.CommandText);
    return;
  }
  if (estoq.IsEmpty()) {
    ShowMessage("Não foi encontrado nenhum produto com a descrição semelhante à solicitada.");
    FocaSePossivel("EditCodProd");
    estoq.Close();
    return;
  }
  // The buttons stay disabled until FechaEscolhaDeProdutos runs, whether the user accepts or
  // cancels.
  DesabilitaBotoes();
  MostraProdutosProximos();
}

void TForm1::MostraProdutosProximos() {
  auto& painel = Panel("PainelOpcoesDeComponentes");
  painel.SetBounds(8, 33, 792, 500);
  painel.Show();
  FocaSePossivel("GradeOpComponentes");
}

// ---------------------------------------------------------------------------------------------
// The choice list

// The choice list and the item search close; the screen is usable again.
void TForm1::FechaEscolhaDeProdutos() {
  // Estoq is closed here, so BotEnterOpCompClick must read the chosen row before it calls this
  // method.
  DM->Estoq.Close();
  HabilitaBotoes();
  HabilitaCampos();
  Panel("PainelOpcoesDeComponentes").Hide();
  DBGrid("DBGridItens").SetEnabled(true);
  Panel("PainelPesqItem").Hide();
  FocaSePossivel("DBGridItens");
}

void TForm1::BotcancOpCompClick() { FechaEscolhaDeProdutos(); }

void TForm1::BotEnterOpCompClick() {
  auto& itens = Itens();
  auto& estoq = DM->Estoq;
  if (!itens.Active()) itens.Open();
  // With no open or non-empty list there is nothing to add, and the list simply closes.
  if (estoq.Active() && !estoq.IsEmpty()) {
    // The chosen lot, read before the new line's own rules run.
    auto campo = [&](const char* nome) { return estoq.FieldByName(nome).AsValue(); };
    const std::string codigo = campo("CODIGO").AsString();
    const std::string descricao = campo("DESCRICAO").AsString();
    if (!RecusaProdutoRepetido(codigo, descricao)) {
      // The quantity of the line that is current before the append sets the minimum balance for
      // the exact lot. When the items are inactive, the minimum is zero.
      const db::Decimal qde =
          itens.State() == TDataSetState::dsInactive ? db::Decimal{0, 0} : itens.FieldByName("QDE").AsDecimal();
      auto& lote = DM->EstLote;
      // The exact lot that was chosen (its code, lot number and supplier) is looked up again with
      // the filters valid after today, in stock, and a balance at least that quantity. The newest
      // validity comes first.
      data::ModuloDados::Recarrega(
          lote, std::string("Select ") + kColunasLote + " from ESTLOTE where  CODIGO = " + QuotedStr(codigo) +
                    " and VALIDADE > " + QuotedStr(win::FormatDateTime("mm/dd/yy", Hoje())) +
                    " and SALDOCORRENTE >= " + Quantidade(qde) + " and SITUACAO = 'Estoque'" +
                    " and LOTE = " + QuotedStr(campo("LOTE").AsString()) +
                    " and FORNECEDOR = " + QuotedStr(campo("FORNECEDOR").AsString()) + " order by VALIDADE DESC");
      const bool do_lote = !lote.IsEmpty();
      // The supplier and the lot number come from the stock row when one was found, and from the
      // choice list otherwise.
      const std::string fornecedor = (do_lote ? lote.FieldByName("FORNECEDOR").AsValue() : campo("FORNECEDOR")).AsString();
      const std::string numero_lote = (do_lote ? lote.FieldByName("LOTE").AsValue() : campo("LOTE")).AsString();
      // Every value is copied out of Estoq before the append, because the new line's rules may
      // move or change the datasets.
      const db::Value desconto = campo("DESCONTO"), densidade = campo("DENSIDADE"), grupo = campo("GRUPO"),
                      unid = campo("UNID"), controlada = campo("CONTROLADA"), preco = campo("PRECOR");
      const db::Decimal divisor = campo("DIVISORUNID").AsDecimal(), custo = campo("CUSTOUNITR").AsDecimal();
      // A pending blank line is dropped, never written, before the new one.
      if (itens.State() == TDataSetState::dsInsert && itens.FieldByName("DESCRICAO").AsString().empty())
        itens.Cancel();
      itens.Append();
      if (itens.State() == TDataSetState::dsInsert) {
        itens.FieldByName("LOJA").SetAsString("");
        itens.FieldByName("CODPROD").SetAsString(codigo);
        itens.FieldByName("DESCRICAO").SetAsString(descricao);
        try {
          itens.FieldByName("DESCMAX").SetValue(desconto);
          if (Positivo(densidade.AsDecimal())) {
            itens.FieldByName("DESCPRO").SetAsString("X");
            itens.FieldByName("DESCPERC").SetValue(densidade);
          }
        } catch (const std::exception&) {
          // The preset discount is optional.
        }
        itens.FieldByName("GRUPO").SetValue(grupo);
        itens.FieldByName("UNIDADE").SetValue(unid);
        // On the new row, a supplier or lot number that is already set is kept. Only empty fields
        // are filled.
        if (itens.FieldByName("FABRICANTE").AsString().empty()) itens.FieldByName("FABRICANTE").SetAsString(fornecedor);
        if (itens.FieldByName("NUMLOTEMEDICAM").AsString().empty())
          itens.FieldByName("NUMLOTEMEDICAM").SetAsString(numero_lote);
        itens.FieldByName("CONTROLADA").SetValue(controlada);
        PoeCustoUnitario(itens.FieldByName("CUSTOUNITR"), custo, divisor);
        itens.FieldByName("VALUNIT").SetValue(preco);
      }
      lote.Close();
    }
  }
  // The list closes in every case, including a repeated product and an empty list.
  FechaEscolhaDeProdutos();
}

// ---------------------------------------------------------------------------------------------
// Blank lines and the item grid

void TForm1::ApagaItensEmBranco() {
  auto& itens = Itens();
  if (!itens.Active()) return;
  // The position is saved before the pending line is settled, so the user returns to it if that
  // row survives.
  const db::TBookmark marca = itens.GetBookmark();
  if (itens.State() != TDataSetState::dsBrowse) {
    if (itens.FieldByName("DESCRICAO").AsString().empty()) {
      itens.Cancel();  // a blank line is never written
    } else {
      try {
        // A line that cannot be posted is cancelled, and its typed changes are lost.
        itens.Post();
      } catch (const std::exception&) {
        itens.Cancel();
      }
    }
  }
  int apagados = 0;
  try {
    itens.First();
    // Delete moves to the next row itself, so Next is called only for rows that are kept. The walk
    // ends at the end of the set, at an exception, or when the counter reaches 3.
    while (!itens.Eof() && apagados < 3) {
      if (itens.FieldByName("DESCRICAO").AsString().empty()) {
        const bool unica = itens.RecordCount() == 1;
        itens.Edit();
        itens.Delete();
        if (unica) ++apagados;
      } else {
        itens.Next();
      }
    }
  } catch (const std::exception&) {
    // The walk ends; the rows left stay for the next pass.
  }
  // The saved row is returned to only when it still exists after the deletions.
  if (apagados < 3 && marca && itens.BookmarkValid(marca)) itens.GotoBookmark(marca);
}

void TForm1::DBGridItensEntra() {
  const auto& pedidos = DM2->PEDIDOS;
  if (pedidos.Active() && !pedidos.IsEmpty()) {
    const bool impresso = data::VetfImpresso(pedidos.FieldByName("VETF").AsString());
    // The order is locked when all of these hold: the configuration does not say "Nao bloquear",
    // the order is printed according to VETF, it is not an estimate ("Orçam"), and LiberaAlteracao
    // is false. In that case the password panel opens and nothing else happens.
    if (startup::Config().Valor("BLOQUEIO DA ALTERACAO DO PEDIDO APOS IMPRESSAO") != "Nao bloquear" &&
        impresso && pedidos.FieldByName("TIPOPEDIDO").AsString() != "Orçam" &&
        !LiberaAlteracao) {
      Panel("PainelSenha").Show();
      FocaSePossivel("Edit1");
      return;
    }
  }
  ApagaItensEmBranco();
  // A grid that was entered normally starts on the quantity column.
  DBGrid("DBGridItens").SetSelectedIndex(kColQde);
}

void TForm1::DBGridItensKeyPress(char& key) {
  auto& grade = DBGrid("DBGridItens");
  // "(" and "-" in the grid open the product search instead of typing into the cell.
  if (key == '(' || key == '-') {
    key = 0;
    AbrePesquisaItem();
    return;
  }
  // A line that holds no product has no quantity to correct: Enter on its quantity, or Escape,
  // drops the blank line and moves on, instead of asking for a quantity again and again.
  const bool sem_produto = !Itens().Active() || Itens().FieldByName("DESCRICAO").AsString().empty();
  if (sem_produto && (key == 27 || (key == '\r' && grade.SelectedIndex() == kColQde))) {
    key = 0;
    grade.SetEditorMode(false);
    if (Itens().Active() && Itens().State() == TDataSetState::dsInsert) Itens().Cancel();
    SelectNext(&grade, true, true);
    return;
  }
  if (key != '\r') return;
  key = 0;
  grade.SetEditorMode(false);  // the typed value first
  // Enter moves through the columns. Description and unit go to quantity, a valid quantity goes to
  // unit, and lot goes to description.
  switch (grade.SelectedIndex()) {
    case kColDescricao:
    case kColUnidade:
      FocaSePossivel("DBGridItens");
      grade.SetSelectedIndex(kColQde);
      break;
    case kColQde:
      FocaSePossivel("DBGridItens");
      // For example, a QDE of 0.005 is below 0.01, so the message is shown and the cursor stays on
      // the quantity.
      if (Itens().Active() && Compara(Itens().FieldByName("QDE").AsDecimal(), 1, 2) < 0) {
        ShowMessage("Quantidade deve ser igual ou superior a R$ 0.01. Favor corrigir.");
        grade.SetSelectedIndex(kColQde);
      } else {
        grade.SetSelectedIndex(kColUnidade);
      }
      break;
    case kColLote:
      FocaSePossivel("DBGridItens");
      grade.SetSelectedIndex(kColDescricao);
      break;
    default:
      break;
  }
}

void TForm1::DBGridItensColEnter() {
  if (movendo_coluna_) return;
  auto& grade = DBGrid("DBGridItens");
  // The column that SaidaColunaItem asked for is used once and then reset to -1. Without a
  // request, the column the user entered is used.
  int alvo = std::exchange(coluna_pendente_, -1);
  if (alvo < 0) alvo = grade.SelectedIndex();
  // The description column is never kept, and entering it moves to the quantity.
  if (alvo == kColDescricao) {
    FocaSePossivel("DBGridItens");
    alvo = kColQde;
  }
  if (alvo == grade.SelectedIndex()) return;
  // A move the rules make themselves runs no rules of its own.
  movendo_coluna_ = true;
  struct Fim {
    bool& f;
    ~Fim() { f = false; }
  } fim{movendo_coluna_};
  grade.SetSelectedIndex(alvo);
}

void TForm1::SaidaColunaItem() {
  auto& grade = DBGrid("DBGridItens");
  // Leaving any column closes the stock panel and its lots and turns the stock button back on.
  Button("BitBtn2").SetEnabled(true);
  DM->EstLote.Close();
  Panel("Painel_Estoque").Hide();
  auto& itens = Itens();
  // Columns other than quantity only choose where DBGridItensColEnter goes next, and only the
  // quantity runs the line's checks.
  switch (grade.SelectedIndex()) {
    case kColUnidade:
      coluna_pendente_ = kColDescricao;
      return;
    case kColDescricao:
      FocaOuNavegador("DBGridItens");
      coluna_pendente_ = kColQde;
      return;
    case kColLote:
      FocaOuNavegador("DBGridItens");
      coluna_pendente_ = kColDescricao;
      return;
    case kColQde:
      break;
    default:
      return;
  }
  // There is nothing to check without an open dataset or without a current row (a stored row or an
  // insert).
  if (!itens.Active() || (itens.IsEmpty() && itens.State() != TDataSetState::dsInsert)) return;
  if (Compara(itens.FieldByName("QDE").AsDecimal(), 1, 2) < 0) {
    ShowMessage("Quantidade deve ser igual ou superior a 0.01. Favor corrigir.");
    FocaOuNavegador("DBGridItens");
    coluna_pendente_ = kColQde;
    return;
  }
  const std::string descricao = itens.FieldByName("DESCRICAO").AsString();
  auto& componen = DM->COMPONEN;
  data::ModuloDados::Recarrega(componen,
                               "Select " + CamposComponen + " from COMPONEN where COMPONENTE = " + QuotedStr(descricao));
  // CONTROLADA is refreshed from the catalogue row whose description exactly equals the line's
  // description.
  if (!componen.IsEmpty() && componen.FieldByName("COMPONENTE").AsString() == descricao) {
    EditaItem();
    itens.FieldByName("CONTROLADA").SetValue(componen.FieldByName("CONTROLADA").AsValue());
  }
  componen.Close();
  // A quantity above one million is replaced with 0. For example, 2,000,000 becomes 0.
  if (Compara(itens.FieldByName("QDE").AsDecimal(), 1000000, 0) > 0) {
    EditaItem();
    itens.FieldByName("QDE").SetAsInteger(0);
  }
  // A quantity whose value the line cannot hold is refused here: the totals would drop it.
  if (auto recusa = ValorForaDoLimite()) {
    ShowMessage(*recusa);
    // Back to the quantity the line had before the typing (none on a line not saved yet).
    const bool nova = itens.State() == TDataSetState::dsInsert;
    EditaItem();
    itens.FieldByName("QDE").SetValue(nova ? db::Value() : itens.FieldByName("QDE").OldValue());
    FocaOuNavegador("DBGridItens");
    coluna_pendente_ = kColQde;
    return;
  }
  // The order here is: the lot check may change the lot and supplier, then the agreement discount
  // may set DESCPERC, and only then is the line posted.
  ConfereLoteItem();
  AplicaDescontoConvenio();
  // The line reaches the database before the totals are made from it.
  if (itens.State() != TDataSetState::dsBrowse) itens.Post();
  CalculaTotaisPedido();
}

void TForm1::ConfereLoteItem() {
  auto& itens = Itens();
  // The exact lot is the one whose product, supplier (FABRICANTE), lot number and location
  // (LABORATORIO) match the line, and all four are compared again after the query.
  const db::Decimal qde = itens.FieldByName("QDE").AsDecimal();
  Button("BitBtn2").SetEnabled(true);
  const std::string produto = itens.FieldByName("CODPROD").AsString();
  const std::string fornecedor = itens.FieldByName("FABRICANTE").AsString();
  const std::string numero = itens.FieldByName("NUMLOTEMEDICAM").AsString();
  const std::string local = itens.FieldByName("LABORATORIO").AsString();
  auto& lote = DM->EstLote;
  struct Fecha {
    db::TClientDataSet& t;
    ~Fecha() { t.Close(); }
  } fecha{lote};
  data::ModuloDados::Recarrega(lote, std::string("Select ") + kColunasLote + " from ESTLOTE where  CODIGO = " +
                                         QuotedStr(produto) + " and FORNECEDOR = " + QuotedStr(fornecedor) +
                                         " and LOTE = " + QuotedStr(numero) + " and LABORATORIO = " + QuotedStr(local));
  if (lote.IsEmpty() || lote.FieldByName("CODIGO").AsString() != produto ||
      lote.FieldByName("FORNECEDOR").AsString() != fornecedor || lote.FieldByName("LOTE").AsString() != numero ||
      lote.FieldByName("LABORATORIO").AsString() != local) {
    // When the line's lot is not found, only this message is shown. The line keeps its lot, and no
    // other lot is looked for.
    ShowMessage(kSemLote);
    return;
  }
  // The lot is kept when its balance covers the quantity. For example, a QDE of 5 against a
  // balance of 8 ends the check here.
  if (db::Compare(qde, lote.FieldByName("SALDOCORRENTE").AsDecimal()) <= 0) return;
  // Another lot of the product with enough stock: valid, in stock, at the item's location, the one
  // that expires first.
  data::ModuloDados::Recarrega(
      lote, std::string("Select ") + kColunasLote + " from ESTLOTE where  CODIGO = " + QuotedStr(produto) +
                " and SALDOCORRENTE >= " + Quantidade(qde) + " and VALIDADE > " +
                QuotedStr(win::FormatDateTime("yyyy-mm-dd", Hoje())) + " and SITUACAO = 'Estoque' and LABORATORIO = " +
                QuotedStr(local) + " order by VALIDADE");
  // When a QDE of 10 meets a balance of 8, the first lot in the answer with at least 10 replaces
  // the line's lot number and supplier. The line's location stays the same.
  if (!lote.IsEmpty() && lote.FieldByName("CODIGO").AsString() == produto &&
      db::Compare(lote.FieldByName("SALDOCORRENTE").AsDecimal(), qde) >= 0) {
    EditaItem();
    itens.FieldByName("NUMLOTEMEDICAM").SetAsString(lote.FieldByName("LOTE").AsString());
    itens.FieldByName("FABRICANTE").SetAsString(lote.FieldByName("FORNECEDOR").AsString());
  } else {
    ShowMessage("A quantidade existente no estoque é insificiente.");
  }
}

// ---------------------------------------------------------------------------------------------
// Discounts of a line

void TForm1::LimitaDesconto() {
  auto& itens = Itens();
  auto& perc = itens.FieldByName("DESCPERC");
  auto& maximo = itens.FieldByName("DESCMAX");
  auto& din = itens.FieldByName("DESCDIN");
  auto& final_ = itens.FieldByName("VALFINAL");
  const db::Decimal valtot = itens.FieldByName("VALTOT").AsDecimal();
  // A percentage above 100 is reset to 0 before the cap is checked, so for example 150 leads to no
  // discount at all.
  if (Compara(perc.AsDecimal(), 100, 0) > 0) {
    EditaItem();
    perc.SetAsInteger(0);
  }
  const db::Decimal dmax = maximo.AsDecimal();
  db::Decimal aplicado = perc.AsDecimal();
  // A percentage above DESCMAX is lowered to DESCMAX, and the cap is shown at two decimal places.
  // For example, 15 with a cap of 10 becomes 10.
  if (db::Compare(maximo.AsDecimal(), perc.AsDecimal()) < 0) {
    ShowMessage(itens.FieldByName("DESCRICAO").AsString() + "\r\nDesconto máximo permitido: " +
                dmax.Rescaled(2).ToString() + "%");
    EditaItem();
    perc.SetValue(dmax);
    aplicado = dmax;
  } else {
    EditaItem();
  }
  // The discount amount is recomputed from VALTOT and the applied percentage at DESCDIN's scale.
  // VALFINAL is VALTOT minus that amount.
  din.SetValue(db::Percent(valtot, aplicado, db::ScaleFor(din)));
  final_.SetValue(db::Subtract(valtot, din.AsDecimal()));
}

void TForm1::AplicaDescontoConvenio() {
  auto& itens = Itens();
  const std::string convenio = DM2->PEDIDOS.Active() ? DM2->PEDIDOS.FieldByName("CONVENIO").AsString() : "";
  // Without an agreement on the order, the line's discount is left untouched.
  if (convenio.empty()) return;
  // The class is the product's own, read from the catalogue by the item's code.
  auto& componen = DM->COMPONEN;
  data::ModuloDados::Recarrega(componen, "Select " + CamposComponen + " from COMPONEN where CODIGO = " +
                                             QuotedStr(itens.FieldByName("CODPROD").AsString()));
  // The class is the product's FAMILIA. A product that is not in the catalogue, or one without a
  // family, gets no agreement discount.
  const std::string classe = componen.IsEmpty() ? "" : componen.FieldByName("FAMILIA").AsString();
  componen.Close();
  if (classe.empty()) return;
  // The lookup states its own agreement and class: the health-unit form leaves the same query
  // pointed at whichever pair it read last.
  auto& descontos = DM->ClientDataSet("DescPCla");
  struct Fecha {
    db::TClientDataSet& t;
    ~Fecha() { t.Close(); }
  } fecha{descontos};
  data::ModuloDados::Recarrega(
      descontos, "Select CONVENIO, CLASSE, DESCONTO, CODCLASSE, CODCONVENIO from DESCPCLA where CONVENIO = " +
                     QuotedStr(convenio) + " and CLASSE = " + QuotedStr(classe));
  // Locate confirms the row for the exact pair. Without one, the line keeps its own discount.
  if (!descontos.Locate("CONVENIO;CLASSE", {db::Value(convenio), db::Value(classe)})) return;
  EditaItem();
  itens.FieldByName("DESCPERC").SetValue(descontos.FieldByName("DESCONTO").AsValue());
  // The agreement's percentage still goes through the product's cap and the recomputation of the
  // amounts.
  LimitaDesconto();
}

// ---------------------------------------------------------------------------------------------
// The stock panel

void TForm1::BitBtn2Click() {
  auto& itens = Itens();
  if (!itens.Active()) {
    // The two messages tell apart an items dataset that is not open from one that is open but has
    // no line.
    ShowMessage("(1) Ainda não foi incluido nenhum item neste pedido.");
    return;
  }
  if (itens.IsEmpty() && itens.State() != TDataSetState::dsInsert) {
    ShowMessage("(2) Ainda não foi incluido nenhum item neste pedido.");
    return;
  }
  // The button stays disabled while the panel is open. BitBtn6Click, SaidaColunaItem and
  // ConfereLoteItem turn it back on.
  Button("BitBtn2").SetEnabled(false);
  AbreEstoqueItem();
}

void TForm1::AbreEstoqueItem() {
  auto& itens = Itens();
  if (!itens.Active()) return;
  auto& lote = DM->EstLote;
  // Every lot of the line's product except those with the situation "Vencido" is read, ordered by
  // validity.
  data::ModuloDados::Recarrega(lote, std::string("Select ") + kColunasLote + " from ESTLOTE where CODIGO = " +
                                         QuotedStr(itens.FieldByName("CODPROD").AsString()) +
                                         " and SITUACAO <> 'Vencido' order by VALIDADE");
  if (lote.IsEmpty()) {
    ShowMessage("Não há nenhum lote de \r\n\"" + itens.FieldByName("DESCRICAO").AsString() +
                "\"\r\n registrado na tabela de posição atual do estoque.");
    lote.Close();
    return;
  }
  // The panel opens only when there is at least one lot. EscolheLoteDoEstoque acts on the lot
  // under the panel grid's cursor.
  auto& painel = Panel("Painel_Estoque");
  painel.SetBounds(5, 282, 784, 276);
  painel.Show();
  FocaSePossivel("DBGrid1");
}

void TForm1::EscolheLoteDoEstoque() {
  auto& itens = Itens();
  auto& lote = DM->EstLote;
  // A lot can be picked only from an open panel that has rows.
  if (!itens.Active() || !lote.Active() || lote.IsEmpty()) return;
  try {
    EditaItem();
  } catch (const std::exception&) {
    // A line that cannot be edited shows the error at the assignments below.
  }
  // These three values are the keys that ConfereLoteItem looks up, so the picked lot is the one
  // the next quantity check verifies. The panel stays open.
  itens.FieldByName("FABRICANTE").SetAsString(lote.FieldByName("FORNECEDOR").AsString());
  itens.FieldByName("NUMLOTEMEDICAM").SetAsString(lote.FieldByName("LOTE").AsString());
  itens.FieldByName("LABORATORIO").SetAsString(lote.FieldByName("LABORATORIO").AsString());
  FocaOuNavegador("DBGridItens");
}

void TForm1::BitBtn6Click() {
  Button("BitBtn2").SetEnabled(true);
  // Closing the panel also closes its lots, so a later pick in the panel's grid finds no active
  // lot and does nothing.
  DM->EstLote.Close();
  Panel("Painel_Estoque").Hide();
  HabilitaCampos();
}

}  // namespace veldorin::screens
