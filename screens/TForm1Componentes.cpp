/*
 * Builds the main form's component table as one flat list of ComponentSpec records, ordered so
 * that each panel or popup menu appears before the children that name it in their parent field.
 * ComponentesTForm1 copies the data-source pointers from FontesTForm1 into the data-aware
 * controls, and two local helpers supply the column lists that are long or shared between grids.
 * Events are pairs of event name and handler name, and those handler names must match what TForm1
 * registers, as RegistraEventosFechamento does for "BitBtn5Click" or "RelPedEnter". PainelPedidos
 * is the only top-level panel not marked visible = false; handlers such as BotImprimeClick show
 * the others.
 */
#include "screens/TForm1Componentes.h"

#include <string>

namespace veldorin::screens {
namespace {

using K = vcl::TComponentKind;
using vcl::ComponentSpec;
using vcl::TColumnSpec;

// Background of Painel_Estoque, the stock panel of an item's product; declared here as a named
// constant next to the vcl colors (clBtnFace, clYellow) that the other panels use.
constexpr vcl::TColor clMoneyGreen = 0xC0DCC0;
// Background of PainelLogin, the user-identification panel; like clMoneyGreen it is used by one
// panel only.
constexpr vcl::TColor clInfoBk = 0xE1FFFF;

// The lot grid shows every lot column under its own name.
std::vector<TColumnSpec> ColunasLote() {
  // Each column wide enough for its title and its values (13-digit codes, dates, amounts).
  const std::pair<const char*, int> campos[] = {
      {"DESCRICAO", 250},    {"LOTE", 90},           {"FORNECEDOR", 120},  {"CODIGO", 125},
      {"SALDOPREVISTO", 135}, {"SALDOCORRENTE", 140}, {"UNIDADE", 90},      {"CODIGOEAN", 125},
      {"FABRICANTE", 120},   {"VALIDADE", 95},       {"SITUACAO", 90},     {"DENSIDADE", 95},
      {"FATORCORRECAO", 140}, {"LABORATORIO", 120},  {"CONTROLADA", 115},  {"PRECOCUSTO", 115},
      {"PRECOVENDA", 115},   {"ESTOQUECUSTO", 130},  {"ESTOQUEVENDA", 135}};
  // One column per entry of campos, in the array's order, so DBGrid1 shows them left to right as
  // listed; reordering the array reorders the grid's columns.
  std::vector<TColumnSpec> colunas;
  // Each title is the raw field name with no friendlier caption, and every column is read-only, in
  // step with DBGrid1's own readOnly flag on the stock panel.
  for (auto [campo, largura] : campos)
    colunas.push_back({.field = campo, .title = campo, .width = largura, .readOnly = true});
  // Nineteen columns whose widths add up to 2345, against DBGrid1's width of 764. The first five
  // add up to 720 (DESCRICAO 250, LOTE 90, FORNECEDOR 120, CODIGO 125, SALDOPREVISTO 135), so they
  // fit that width and the rest lie past it.
  return colunas;
}

// Shared by GradePesqPedido3 and GradePesqPaciente3, which have the same bounds and the same
// source, pedidosCentral. The second grid starts hidden, so the two overlay each other and show
// the same columns whichever one is visible. Each call builds a new vector, so each grid gets its
// own list. The widths 30+60+230+200+110+80 add up to 710, which fits within the grids' 772 width.
std::vector<TColumnSpec> ColunasPedidosCentral() {
  // Positional TColumnSpec values: field, title, width and read-only flag, the order in which
  // ColunasLote names them with designated initializers. Unlike the lot grid, these titles are
  // short captions rather than field names, and ESTACAO is narrowed to 30 under "Est.".
  return {{"ESTACAO", "Est.", 30, true},     {"NPEDIDO", "Número", 60, true},
          {"NOME", "Setor", 230, true},      {"PACIENTE", "Solicitante", 200, true},
          {"FONE", "Telefone", 110, true},   {"DATAPEDIDO", "Data", 80, true}};
}

}  // namespace

// Builds and returns a new vector on each call and reads fontes only during the call. A pointer
// left null in fontes is copied as it is, which leaves that control unbound. pedidos feeds the
// header editors, DBNavigator2 and the open-requisitions grid DBGrid4; itens feeds DBGridItens;
// estoq feeds the product choice grid; estLote feeds the stock panel's two DBTexts and DBGrid1;
// pedidosCentral and itensCentral feed the search panel's grids.
std::vector<ComponentSpec> ComponentesTForm1(const FontesTForm1& f) {
  // Top-level panels have distinct tab orders from 0 to 11, and children count their tab orders
  // within their parent; RelPed comes after its panel's four buttons. Some values repeat in
  // TForm1Fechamento: BotImprimeClick sets PainelImprime to 2,2,790,560 again, and BitBtn5Click
  // sets Painel_Aguarde_2 to 6,36,783,68, so changing one side alone makes them disagree. RelPed's
  // 50 empty lines equal kLinhasMemo, and Tamanho's "10" equals RelPed's font size, which
  // MudaTamanhoPreview keeps in step. Label222 and Label239 have no caption because the close
  // writes it. DBGridItensEnter handles both OnEnter and OnCellClick.
  return {
      // The requisition panel and its header.
      {.name = "PopupMenu1", .kind = K::PopupMenu},
      {.name = "Vertodosospedidosabertosnomomento1", .kind = K::MenuItem, .parent = "PopupMenu1",
       .caption = "Ver todos os pedidos abertos no momento",
       .events = {{"OnClick", "Vertodosospedidosabertosnomomento1Click"}}},
      {.name = "PainelPedidos", .kind = K::Panel, .bounds = {0, 0, 800, 576}, .tabOrder = 0,
       .events = {{"OnDblClick", "PainelPedidosDblClick"}}, .color = vcl::clBtnFace, .popupMenu = "PopupMenu1"},
      {.name = "Label23", .kind = K::Label, .parent = "PainelPedidos", .bounds = {10, 8, 95, 22},
       .caption = "Requisição:", .visible = false, .fontSize = 12},
      {.name = "LabelNumPedido", .kind = K::Label, .parent = "PainelPedidos", .bounds = {108, 8, 140, 22},
       .visible = false, .fontSize = 12},
      {.name = "LQdePed", .kind = K::Label, .parent = "PainelPedidos", .bounds = {560, 8, 230, 22},
       .caption = "Qde Pedidos abertos: 0"},
      {.name = "LabelTipo", .kind = K::Label, .parent = "PainelPedidos", .bounds = {10, 36, 100, 16},
       .caption = "Tipo"},
      {.name = "DBComboBox5", .kind = K::DBComboBox, .parent = "PainelPedidos", .bounds = {10, 54, 100, 24},
       .tabOrder = 0, .dataSource = f.pedidos, .dataField = "TIPOPEDIDO",
       .events = {{"OnKeyDown", "DBComboBox5KeyDown"}, {"OnKeyPress", "DBComboBox5KeyPress"},
                  {"OnEnter", "DBComboBox5Enter"}, {"OnExit", "DBComboBox5Exit"}, {"OnChange", "DBComboBox5Change"}},
       .items = {"Requis", "Cancel"}, .dropDownList = true},
      {.name = "Label1", .kind = K::Label, .parent = "PainelPedidos", .bounds = {120, 36, 250, 16},
       .caption = "Setor", .events = {{"OnClick", "Label1Click"}}},
      {.name = "DBEdit1", .kind = K::DBEdit, .parent = "PainelPedidos", .bounds = {120, 54, 250, 24},
       .tabOrder = 1, .dataSource = f.pedidos, .dataField = "NOME",
       .events = {{"OnKeyPress", "DBEdit1KeyPress"}, {"OnEnter", "DBEdit1Enter"}, {"OnExit", "DBEdit1Exit"}}},
      {.name = "Button1", .kind = K::Button, .parent = "PainelPedidos", .bounds = {372, 54, 24, 24},
       .caption = "...", .tabOrder = 2, .events = {{"OnClick", "Button1Click"}}, .tabStop = false},
      {.name = "LabelSolicitante", .kind = K::Label, .parent = "PainelPedidos", .bounds = {405, 36, 220, 16},
       .caption = "Solicitante"},
      {.name = "DBEdit3", .kind = K::DBEdit, .parent = "PainelPedidos", .bounds = {405, 54, 220, 24},
       .tabOrder = 3, .dataSource = f.pedidos, .dataField = "PACIENTE",
       .events = {{"OnKeyPress", "DBEdit3KeyPress"}, {"OnEnter", "DBEdit3Enter"}, {"OnExit", "DBEdit3Exit"}}},
      {.name = "LabelData", .kind = K::Label, .parent = "PainelPedidos", .bounds = {635, 36, 90, 16},
       .caption = "Data"},
      {.name = "DBEdit14", .kind = K::DBEdit, .parent = "PainelPedidos", .bounds = {635, 54, 90, 24},
       .tabOrder = 4, .dataSource = f.pedidos, .dataField = "DATAPEDIDO",
       .events = {{"OnKeyPress", "DBEdit14KeyPress"}, {"OnEnter", "DBEdit14Enter"}, {"OnExit", "DBEdit14Exit"}},
       .readOnly = true},
      {.name = "LabelResponsavel", .kind = K::Label, .parent = "PainelPedidos", .bounds = {10, 84, 250, 16},
       .caption = "Responsável"},
      {.name = "DBEdit18", .kind = K::DBComboBox, .parent = "PainelPedidos", .bounds = {10, 102, 250, 24},
       .tabOrder = 5, .dataSource = f.pedidos, .dataField = "RECEBIDOPOR",
       .events = {{"OnEnter", "DBEdit18Enter"}, {"OnKeyPress", "DBEdit18KeyPress"}, {"OnExit", "DBEdit18Exit"},
                  {"OnClick", "DBEdit18Click"}}},
      {.name = "DBGridItens", .kind = K::DBGrid, .parent = "PainelPedidos", .bounds = {10, 136, 780, 300},
       .tabOrder = 6, .dataSource = f.itens,
       .events = {{"OnKeyPress", "DBGridItensKeyPress"}, {"OnEnter", "DBGridItensEnter"},
                  {"OnCellClick", "DBGridItensEnter"}, {"OnColEnter", "DBGridItensColEnter"},
                  {"OnColExit", "DBGridItensColExit"}, {"OnDblClick", "DBGridItensDblClick"}},
       .columns = {{"DESCRICAO", "Medicamento", 340, false},
                   {"QDE", "Quant.", 66, false},
                   {"UNIDADE", "Unid", 64, false},
                   {"NUMLOTEMEDICAM", "Lote", 140, false},
                   {"LABORATORIO", "Local", 155, false}}},
      {.name = "DBNavigator2", .kind = K::DBNavigator, .parent = "PainelPedidos", .bounds = {10, 444, 240, 28},
       .tabOrder = 7, .dataSource = f.pedidos, .events = {{"OnClick", "DBNavigator2Click"}}},
      {.name = "BotAddItem", .kind = K::Button, .parent = "PainelPedidos", .bounds = {10, 482, 190, 34},
       .caption = "&Abrir Requisição", .tabOrder = 8, .events = {{"OnClick", "BotAddItemClick"}}},
      {.name = "BitBtn5", .kind = K::Button, .parent = "PainelPedidos", .bounds = {205, 482, 190, 34},
       .caption = "&Fechar Requisição", .tabOrder = 9, .events = {{"OnClick", "BitBtn5Click"}}},
      {.name = "ImprimirPedido", .kind = K::Button, .parent = "PainelPedidos", .bounds = {400, 482, 190, 34},
       .caption = "&Imprimir Requisição", .tabOrder = 10, .events = {{"OnClick", "ImprimirPedidoClick"}}},
      {.name = "BotImprime", .kind = K::Button, .parent = "PainelPedidos", .bounds = {595, 482, 195, 34},
       .caption = "Visualizar Impressão", .tabOrder = 11, .events = {{"OnClick", "BotImprimeClick"}}},
      {.name = "BitBtn7", .kind = K::Button, .parent = "PainelPedidos", .bounds = {10, 524, 190, 34},
       .caption = "Pes&quisar Requisições", .tabOrder = 12, .events = {{"OnClick", "BitBtn7Click"}}},
      {.name = "BitBtn2", .kind = K::Button, .parent = "PainelPedidos", .bounds = {205, 524, 190, 34},
       .caption = "Consultar &Estoque", .tabOrder = 13, .events = {{"OnClick", "BitBtn2Click"}}},
      {.name = "FechPedidos", .kind = K::Button, .parent = "PainelPedidos", .bounds = {595, 524, 195, 34},
       .caption = "Sai&r", .tabOrder = 14, .events = {{"OnClick", "FechPedidosClick"}}},

      // Login.
      {.name = "PainelLogin", .kind = K::Panel, .bounds = {216, 173, 331, 130}, .tabOrder = 1,
       .visible = false, .color = clInfoBk},
      {.name = "LabelIdentificacao", .kind = K::Label, .parent = "PainelLogin", .bounds = {8, 6, 315, 18},
       .caption = "Identificação do Usuário", .fontSize = 11},
      {.name = "LabelNome", .kind = K::Label, .parent = "PainelLogin", .bounds = {12, 34, 60, 18},
       .caption = "Nome:"},
      {.name = "EditNome", .kind = K::Edit, .parent = "PainelLogin", .bounds = {80, 31, 235, 24}, .tabOrder = 0,
       .events = {{"OnKeyPress", "EditNomeKeyPress"}, {"OnExit", "EditNomeExit"}}},
      {.name = "LabelSenhaU", .kind = K::Label, .parent = "PainelLogin", .bounds = {12, 64, 60, 18},
       .caption = "Senha:"},
      {.name = "EditSenhaU", .kind = K::Edit, .parent = "PainelLogin", .bounds = {80, 61, 235, 24},
       .tabOrder = 1, .events = {{"OnKeyPress", "EditSenhaUKeyPress"}}},
      {.name = "BotOkSenha", .kind = K::Button, .parent = "PainelLogin", .bounds = {80, 94, 110, 28},
       .caption = "OK", .tabOrder = 2, .events = {{"OnClick", "BotOkSenhaClick"}}},
      {.name = "BotCancSenha", .kind = K::Button, .parent = "PainelLogin", .bounds = {205, 94, 110, 28},
       .caption = "Cancela", .tabOrder = 3, .events = {{"OnClick", "BotCancSenhaClick"}}},

      // Unlocking a printed requisition.
      {.name = "PainelSenha", .kind = K::Panel, .bounds = {10, 75, 203, 41}, .tabOrder = 2, .visible = false,
       .color = vcl::clYellow},
      {.name = "LabelSenha", .kind = K::Label, .parent = "PainelSenha", .bounds = {8, 12, 55, 18},
       .caption = "Senha"},
      {.name = "Edit1", .kind = K::Edit, .parent = "PainelSenha", .bounds = {66, 8, 128, 24}, .tabOrder = 0,
       .events = {{"OnEnter", "Edit1Enter"}, {"OnKeyPress", "Edit1KeyPress"}}},

      // Item entry and the product choice list.
      {.name = "PainelPesqItem", .kind = K::Panel, .bounds = {104, 85, 585, 176}, .tabOrder = 3, .visible = false,
       .color = vcl::clBtnFace},
      {.name = "LabelPesqItem", .kind = K::Label, .parent = "PainelPesqItem", .bounds = {10, 8, 565, 20},
       .caption = "Identificação do Suprimento", .fontSize = 11},
      {.name = "LabelCodProd", .kind = K::Label, .parent = "PainelPesqItem", .bounds = {20, 60, 545, 18},
       .caption = "Código de Barras ou Descrição do Produto"},
      {.name = "EditCodProd", .kind = K::Edit, .parent = "PainelPesqItem", .bounds = {20, 82, 545, 26},
       .tabOrder = 0, .events = {{"OnEnter", "EditCodProdEnter"}, {"OnKeyPress", "EditCodProdKeyPress"}}},
      // Inside the window with a margin on both sides; the grid's columns fit its width, so the
      // supplier that tells two lots apart is in sight. The manufacturer, a name of the same
      // size, shares its width with it.
      {.name = "PainelOpcoesDeComponentes", .kind = K::Panel, .bounds = {8, 33, 792, 500}, .tabOrder = 4,
       .visible = false, .color = vcl::clBtnFace},
      {.name = "LabelOpcoes", .kind = K::Label, .parent = "PainelOpcoesDeComponentes",
       .bounds = {8, 6, 776, 20}, .caption = "Produtos mais próximos", .fontSize = 11},
      {.name = "LabelDicaOpcoes", .kind = K::Label, .parent = "PainelOpcoesDeComponentes",
       .bounds = {8, 30, 776, 18}, .caption = "Selecione o produto desejado e tecle <ENTER>"},
      {.name = "GradeOpComponentes", .kind = K::DBGrid, .parent = "PainelOpcoesDeComponentes",
       .bounds = {8, 52, 776, 390}, .tabOrder = 0, .dataSource = f.estoq,
       .events = {{"OnKeyPress", "GradeOpComponentesKeyPress"}}, .readOnly = true,
       .columns = {{"DESCRICAO", "Produto", 300, true},
                   {"SALDOCORRENTE", "Estoque", 70, true},
                   {"UNID", "Unid", 40, true},
                   {"VALIDADE", "Validade", 84, true},
                   {"LOTE", "Lote", 64, true},
                   {"FABRICANTE", "Fabricante", 96, true},
                   {"FORNECEDOR", "Fornecedor", 96, true}}},
      {.name = "BotEnterOpComp", .kind = K::Button, .parent = "PainelOpcoesDeComponentes",
       .bounds = {8, 452, 70, 34}, .caption = "Enter", .tabOrder = 1,
       .events = {{"OnClick", "BotEnterOpCompClick"}}, .isDefault = true},
      {.name = "LabelConfirma", .kind = K::Label, .parent = "PainelOpcoesDeComponentes",
       .bounds = {84, 460, 80, 18}, .caption = "Confirma"},
      {.name = "BotcancOpComp", .kind = K::Button, .parent = "PainelOpcoesDeComponentes",
       .bounds = {178, 452, 70, 34}, .caption = "Esc", .tabOrder = 2,
       .events = {{"OnClick", "BotcancOpCompClick"}}, .isCancel = true},
      {.name = "LabelCancela", .kind = K::Label, .parent = "PainelOpcoesDeComponentes",
       .bounds = {254, 460, 80, 18}, .caption = "Cancela"},

      // Stock of an item's product.
      {.name = "Painel_Estoque", .kind = K::Panel, .bounds = {5, 282, 784, 276}, .tabOrder = 5, .visible = false,
       .color = clMoneyGreen},
      {.name = "DBText3", .kind = K::DBText, .parent = "Painel_Estoque", .bounds = {10, 8, 500, 20},
       .dataSource = f.estLote, .dataField = "DESCRICAO"},
      {.name = "DBText4", .kind = K::DBText, .parent = "Painel_Estoque", .bounds = {520, 8, 120, 20},
       .dataSource = f.estLote, .dataField = "CODIGO"},
      {.name = "DBGrid1", .kind = K::DBGrid, .parent = "Painel_Estoque", .bounds = {10, 32, 764, 196},
       .tabOrder = 0, .dataSource = f.estLote,
       .events = {{"OnDblClick", "DBGrid1DblClick"}, {"OnKeyPress", "DBGrid1KeyPress"}}, .readOnly = true,
       .columns = ColunasLote()},
      {.name = "BitBtn6", .kind = K::Button, .parent = "Painel_Estoque", .bounds = {574, 234, 200, 34},
       .caption = "Fechar Tela &Estoque", .tabOrder = 1, .events = {{"OnClick", "BitBtn6Click"}},
       .isCancel = true},

      // Search of the requisitions of the main database.
      {.name = "PainelPesqPedido3", .kind = K::Panel, .bounds = {2, 2, 788, 561}, .tabOrder = 6, .visible = false,
       .color = vcl::clBtnFace},
      {.name = "LabelTituloPesqPedido3", .kind = K::Label, .parent = "PainelPesqPedido3",
       .bounds = {531, 60, 252, 24}, .caption = "Pesquisa de Pedidos", .fontSize = 11},
      {.name = "LabelNomePedido3", .kind = K::Label, .parent = "PainelPesqPedido3", .bounds = {11, 10, 250, 16},
       .caption = "Setor"},
      {.name = "EditNomePedido3", .kind = K::Edit, .parent = "PainelPesqPedido3", .bounds = {11, 28, 250, 24},
       .tabOrder = 0,
       .events = {{"OnKeyPress", "EditNomePedido3KeyPress"}, {"OnKeyDown", "EditNomePedido3KeyDown"},
                  {"OnEnter", "EditNomePedido3Enter"}, {"OnExit", "EditNomePedido3Exit"}}},
      {.name = "LabelNomePaciente", .kind = K::Label, .parent = "PainelPesqPedido3",
       .bounds = {271, 10, 250, 16}, .caption = "Solicitante"},
      {.name = "EditNomePaciente", .kind = K::Edit, .parent = "PainelPesqPedido3", .bounds = {271, 28, 250, 24},
       .tabOrder = 1,
       .events = {{"OnKeyPress", "EditNomePacienteKeyPress"}, {"OnKeyDown", "EditNomePacienteKeyDown"},
                  {"OnEnter", "EditNomePacienteEnter"}, {"OnExit", "EditNomePacienteExit"}}},
      {.name = "LabelCodPedido3", .kind = K::Label, .parent = "PainelPesqPedido3", .bounds = {531, 10, 120, 16},
       .caption = "Nº Requisição"},
      {.name = "EditCodPedido3", .kind = K::Edit, .parent = "PainelPesqPedido3", .bounds = {531, 28, 120, 24},
       .tabOrder = 2,
       .events = {{"OnKeyPress", "EditCodPedido3KeyPress"}, {"OnKeyDown", "EditCodPedido3KeyDown"},
                  {"OnEnter", "EditCodPedido3Enter"}, {"OnExit", "EditCodPedido3Exit"}}},
      {.name = "LabelPesquisando", .kind = K::Label, .parent = "PainelPesqPedido3", .bounds = {11, 64, 130, 16},
       .caption = "Pesquisando últimos"},
      {.name = "Edit7", .kind = K::Edit, .parent = "PainelPesqPedido3", .bounds = {145, 60, 50, 24},
       .tabOrder = 3,
       .events = {{"OnKeyPress", "Edit7KeyPress"}, {"OnKeyDown", "Edit7KeyDown"}, {"OnExit", "Edit7Exit"}}},
      {.name = "LabelDias", .kind = K::Label, .parent = "PainelPesqPedido3", .bounds = {200, 64, 40, 16},
       .caption = "dias"},
      {.name = "GradePesqPedido3", .kind = K::DBGrid, .parent = "PainelPesqPedido3",
       .bounds = {11, 177, 772, 262}, .tabOrder = 4, .dataSource = f.pedidosCentral,
       .events = {{"OnKeyPress", "GradePesqPedido3KeyPress"}, {"OnDblClick", "GradePesqPedido3DblClick"}},
       .readOnly = true, .columns = ColunasPedidosCentral()},
      {.name = "GradePesqPaciente3", .kind = K::DBGrid, .parent = "PainelPesqPedido3",
       .bounds = {11, 177, 772, 262}, .tabOrder = 5, .dataSource = f.pedidosCentral,
       .events = {{"OnKeyPress", "GradePesqPaciente3KeyPress"}}, .visible = false, .readOnly = true,
       .columns = ColunasPedidosCentral()},
      {.name = "DBGridItens3", .kind = K::DBGrid, .parent = "PainelPesqPedido3", .bounds = {11, 92, 772, 80},
       .tabOrder = 6, .dataSource = f.itensCentral, .readOnly = true,
       .columns = {{"DESCRICAO", "Medicamento", 340, true},
                   {"QDE", "Quant.", 66, true},
                   {"UNIDADE", "Unid", 64, true}}},
      {.name = "BitBtn39", .kind = K::Button, .parent = "PainelPesqPedido3", .bounds = {11, 450, 250, 34},
       .caption = "< Esc> Abandonar / Voltar", .tabOrder = 7, .events = {{"OnClick", "BitBtn39Click"}},
       .isCancel = true},
      {.name = "BotSairPesqPedido3", .kind = K::Button, .parent = "PainelPesqPedido3",
       .bounds = {533, 450, 250, 34}, .caption = "OK - Fechar", .tabOrder = 8,
       .events = {{"OnClick", "BotSairPesqPedido3Click"}}},
      {.name = "Painel_Aguarde", .kind = K::Panel, .bounds = {168, 96, 389, 89}, .caption = "Procurando Pedido. Aguarde...",
       .tabOrder = 7, .visible = false, .color = vcl::clYellow, .fontSize = 12},

      // Every user's open requisitions.
      {.name = "PopupMenu2", .kind = K::PopupMenu},
      {.name = "razerestepedidoparaminhareadetrabalho1", .kind = K::MenuItem, .parent = "PopupMenu2",
       .caption = "Trazer este pedido para minha área de trabalho",
       .events = {{"OnClick", "razerestepedidoparaminhareadetrabalho1Click"}}},
      {.name = "Painel_Pedidos_Abertos", .kind = K::Panel, .bounds = {2, 2, 788, 561}, .tabOrder = 8,
       .visible = false, .popupMenu = "PopupMenu2"},
      {.name = "DBGrid4", .kind = K::DBGrid, .parent = "Painel_Pedidos_Abertos", .bounds = {11, 10, 766, 490},
       .tabOrder = 0, .dataSource = f.pedidos, .readOnly = true,
       .columns = {{"VENDEDOR", "Usuário", 120, true},
                   {"ESTACAO", "Est.", 30, true},
                   {"NPEDIDO", "Número", 60, true},
                   {"NOME", "Setor", 230, true},
                   {"PACIENTE", "Solicitante", 180, true},
                   {"DATAPEDIDO", "Data", 80, true}},
       .popupMenu = "PopupMenu2"},
      {.name = "BitBtn41", .kind = K::Button, .parent = "Painel_Pedidos_Abertos", .bounds = {627, 514, 150, 34},
       .caption = "Fechar", .tabOrder = 1, .events = {{"OnClick", "BitBtn41Click"}}},

      // Credit panel.
      {.name = "PainelCrediario", .kind = K::Panel, .bounds = {200, 150, 400, 200}, .tabOrder = 9,
       .visible = false},
      {.name = "BitBtn49", .kind = K::Button, .parent = "PainelCrediario", .bounds = {240, 156, 150, 34},
       .caption = "Fechar", .tabOrder = 0, .events = {{"OnClick", "BitBtn49Click"}}},

      // Preview of the requisition text.
      {.name = "PainelImprime", .kind = K::Panel, .bounds = {2, 2, 790, 560}, .tabOrder = 10, .visible = false,
       .color = vcl::clBtnFace},
      {.name = "RelPed", .kind = K::Memo, .parent = "PainelImprime", .bounds = {10, 10, 770, 496}, .tabOrder = 4,
       .events = {{"OnEnter", "RelPedEnter"}}, .readOnly = true, .fontSize = 10,
       .items = std::vector<std::string>(50, ""), .fontName = "Courier New"},
      {.name = "BitBtn25", .kind = K::Button, .parent = "PainelImprime", .bounds = {10, 516, 34, 34},
       .caption = "-", .tabOrder = 0, .events = {{"OnClick", "BitBtn25Click"}}},
      {.name = "Tamanho", .kind = K::Label, .parent = "PainelImprime", .bounds = {50, 524, 30, 18},
       .caption = "10"},
      {.name = "BitBtn26", .kind = K::Button, .parent = "PainelImprime", .bounds = {84, 516, 34, 34},
       .caption = "+", .tabOrder = 1, .events = {{"OnClick", "BitBtn26Click"}}},
      {.name = "BotImprPedido", .kind = K::Button, .parent = "PainelImprime", .bounds = {470, 516, 150, 34},
       .caption = "I&mprimir", .tabOrder = 2, .events = {{"OnClick", "BotImprPedidoClick"}}},
      {.name = "BitBtn22", .kind = K::Button, .parent = "PainelImprime", .bounds = {630, 516, 150, 34},
       .caption = "Voltar", .tabOrder = 3, .events = {{"OnClick", "BitBtn22Click"}}},

      // Progress of closing a requisition.
      {.name = "Painel_Aguarde_2", .kind = K::Panel, .bounds = {6, 36, 783, 68}, .tabOrder = 11, .visible = false,
       .color = vcl::clYellow},
      {.name = "Label222", .kind = K::Label, .parent = "Painel_Aguarde_2", .bounds = {10, 8, 763, 22},
       .fontSize = 11},
      {.name = "Label239", .kind = K::Label, .parent = "Painel_Aguarde_2", .bounds = {10, 38, 763, 20}},

      {.name = "Timer1", .kind = K::Timer, .events = {{"OnTimer", "Timer1Timer"}}, .enabled = false,
       .interval = 200},
      {.name = "ColorDialog1", .kind = K::ColorDialog},
  };
}

}  // namespace veldorin::screens
