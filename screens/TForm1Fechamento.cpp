// The main form's requisition text and closing: the preview with its font-size buttons, the
// health unit's identification check, the printed mark, and the close command over the atomic
// transfer into the main database.
#include <algorithm>
#include <exception>

#include "data/Fechamento.h"
#include "data/MarcaImpressao.h"
#include "data/MontaRequisicao.h"
#include "data/Sql.h"
#include "data/TDM.h"
#include "data/TDM2.h"
#include "data/TDM5.h"
#include "data/TravaPedido.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/Cp1252.h"
#include "platform/win/Paths.h"
#include "platform/win/SysUtils.h"
#include "screens/TForm1.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::screens {
namespace {

using data::DM;
using data::DM2;
using data::DM5;
using data::QuotedStr;
using startup::Config;
using vcl::ShowMessage;

const char* const kSemPedido = "Primeiro crie um novo pedido, depois volte aqui e tente novamente.";
const char* const kSemIdentificacao =
    "Favor identificar o cliente corretamente (Nome e CPF/CNPJ são obrigatórios)";
constexpr int kLinhasMemo = 50;  // the preview memo's own empty lines

std::string Campo(const char* nome) { return DM2->PEDIDOS.FieldByName(nome).AsString(); }
std::string Numero() { return std::to_string(DM2->PEDIDOS.FieldByName("NPEDIDO").AsInteger()); }

// The main connection's database, the value of its "Database=" line.
std::string BancoPrincipal() {
  const auto& params = DM->SQLConnection1.Params;
  return params.size() > 1 && params[1].size() > 9 ? params[1].substr(9) : std::string();
}

}  // namespace

void TForm1::RegistraEventosFechamento() {
  using vcl::TKeyEvent;
  using vcl::TKeyPressEvent;
  using vcl::TNotifyEvent;
  auto clique = [this](const char* nome, std::function<void()> f) {
    RegisterHandler(nome, TNotifyEvent([f = std::move(f)](vcl::TComponent&) { f(); }));
  };
  clique("BotImprimeClick", [this] { BotImprimeClick(); });
  clique("ImprimirPedidoClick", [this] { ImprimirPedidoClick(); });
  clique("BotImprPedidoClick", [this] {
    if (IdentificacaoValida()) Panel("PainelImprime").Hide();
  });
  clique("BitBtn22Click", [this] {
    Panel("PainelImprime").Hide();
    HabilitaCampos();
  });
  clique("BitBtn25Click", [this] { MudaTamanhoPreview(-1); });
  clique("BitBtn26Click", [this] { MudaTamanhoPreview(+1); });
  clique("RelPedEnter", [this] { Button("BitBtn22").SetFocus(); });
  // One click closes one requisition: a second click made meanwhile would close the next one.
  clique("BitBtn5Click", [this] { WithoutUserInput([this] { BitBtn5Click(); }); });

  clique("BitBtn7Click", [this] { BitBtn7Click(); });
  clique("EditNomePedido3Enter", [this] { EntraCampoPesquisa("EditNomePedido3"); });
  clique("EditNomePacienteEnter", [this] { EntraCampoPesquisa("EditNomePaciente"); });
  clique("EditCodPedido3Enter", [this] { EntraCampoPesquisa("EditCodPedido3"); });
  for (const char* campo : {"EditNomePedido3", "EditNomePaciente", "EditCodPedido3"}) {
    const std::string nome = campo;
    clique((nome + "Exit").c_str(), [this, nome] { campo_pesquisa_ = nome; });
    RegisterHandler(nome + "KeyDown", TKeyEvent([this, nome](vcl::TComponent&, int& key, vcl::TShiftState) {
                      SetasPesquisa(nome, key);
                    }));
  }
  auto enter = [this](const char* nome, std::function<void()> f) {
    RegisterHandler(nome, TKeyPressEvent([f = std::move(f)](vcl::TComponent&, char& key) {
                      if (key != '\r') return;
                      key = 0;
                      f();
                    }));
  };
  enter("EditNomePedido3KeyPress", [this] { PesquisaPorSetor(); });
  enter("EditNomePacienteKeyPress", [this] { PesquisaPorSolicitante(); });
  enter("EditCodPedido3KeyPress", [this] { PesquisaPorNumero(); });
  enter("Edit7KeyPress", [this] { VoltaCampoPesquisa(); });
  RegisterHandler("Edit7KeyDown", TKeyEvent([this](vcl::TComponent&, int& key, vcl::TShiftState) {
                    if (key >= vcl::VK_LEFT && key <= vcl::VK_DOWN) VoltaCampoPesquisa();
                  }));
  clique("Edit7Exit", [this] { VoltaCampoPesquisa(); });
  enter("GradePesqPedido3KeyPress", [this] { EnterNaGradePesquisa("GradePesqPedido3"); });
  enter("GradePesqPaciente3KeyPress", [this] { EnterNaGradePesquisa("GradePesqPaciente3"); });
  clique("GradePesqPedido3DblClick", [this] { PesquisaMesmoSetorEFone(); });
  clique("BitBtn39Click", [this] { SaiPesquisa(); });
  clique("BotSairPesqPedido3Click", [this] { OkPesquisa(); });
}

std::string TForm1::EstacaoDoPedidoAtual() {
  std::string estacao;
  try {
    estacao = win::Utf8Left(DM2->PEDIDOS.FieldByName("ESTACAO").AsString(), 2);
  } catch (const std::exception&) {
    estacao.clear();
  }
  if (estacao.empty()) ShowMessage(kSemPedido);
  return estacao;
}

// ---------------------------------------------------------------------------------------------
// Preview and printed mark

void TForm1::BotImprimeClick() {
  Button("BitBtn2").SetEnabled(true);
  DM->EstLote.Close();
  Panel("Painel_Estoque").Hide();
  if (EstacaoDoPedidoAtual().empty()) return;
  auto& painel = Panel("PainelImprime");
  painel.SetBounds(2, 2, 790, 560);
  painel.Show();
  Button("BotImprPedido").Show();
  // The work area's folder belongs to the installation; a missing one is made rather than failing.
  win::ForceDirectories(PastaTrabalho());
  LinhasRequisicao = MontaRequisicao(*DM2, *DM5);
  // The whole text, then the blank lines that follow it; no line of an earlier, longer text stays.
  std::vector<std::string> linhas{"  "};
  linhas.insert(linhas.end(), LinhasRequisicao.begin(), LinhasRequisicao.end());
  linhas.resize(std::max<size_t>(kLinhasMemo, linhas.size() + 6));
  Memo("RelPed").SetLines(linhas);
}

void TForm1::MudaTamanhoPreview(int passo) {
  auto& memo = Memo("RelPed");
  memo.SetFontSize(std::max(1, memo.FontSize() + passo));
  Label("Tamanho").SetCaption(std::to_string(memo.FontSize()));
}

bool TForm1::IdentificacaoValida() {
  auto& clientes = DM->CLIENTES;
  const std::string nome = Campo("NOME");
  clientes.Close();
  DM->SQLDataSet("SQLDS_Clientes").CommandText = "select " + CamposClientes +
                                                 " from CLIENTES where TIPO = 5 AND NOME = " + QuotedStr(nome) +
                                                 " order by NOME, FONE";
  clientes.Open();
  std::string cpf;
  if (clientes.Locate("NOME;FONE", {db::Value(nome), DM2->PEDIDOS.FieldByName("FONE").AsValue()}))
    cpf = clientes.FieldByName("CPF").AsString();
  clientes.Close();
  if ((nome.empty() || cpf.empty()) && Config().Valor("DAV/ECF ATIVO") == "Sim") {
    ShowMessage(kSemIdentificacao);
    return false;
  }
  return true;
}

void TForm1::MarcaImpresso() {
  auto& pedidos = DM2->PEDIDOS;
  const std::string vetf = pedidos.FieldByName("VETF").AsString();
  pedidos.Edit();
  pedidos.FieldByName("VETF").SetAsString(data::VetfMarcadoImpresso(vetf));
  pedidos.Post();
}

void TForm1::ImprimirPedidoClick() {
  if (!IdentificacaoValida()) return;
  Button("BitBtn2").SetEnabled(true);
  DM->EstLote.Close();
  Panel("Painel_Estoque").Hide();
  if (EstacaoDoPedidoAtual().empty()) return;
  const std::string tipo = Campo("TIPOPEDIDO");
  if (tipo != "Orçam" && tipo != "Cancel" && DM2->ITENS.Active() && DM2->ITENS.RecordCount() > 0 &&
      (tipo == "Pedido" || tipo == "Repos")) {
    LiberaAlteracao = false;
    MarcaImpresso();
  }
  if (!IdentificacaoValida()) return;
  if (DM2->PEDIDOS.Active()) DM2->PEDIDOS.ApplyUpdates(0);
  if (DM2->ITENS.Active()) DM2->ITENS.ApplyUpdates(0);
  try {
    auto& sair = Button("FechPedidos");
    if (sair.Visible() && sair.CanFocus()) sair.SetFocus();
  } catch (const std::exception&) {
    // Only a courtesy to the user.
  }
}

// ---------------------------------------------------------------------------------------------
// Closing

void TForm1::MostraEtapaFechamento(const std::string& texto) {
  Label("Label239").SetCaption(texto);
  Panel("Painel_Aguarde_2").Repaint();
  // The screen keeps drawing between the steps; the user's input waits until the close ends.
  if (auto* app = vcl::TApplication::Instance()) app->ProcessMessages(false);
}

void TForm1::BitBtn5Click() {
  // What was typed and not left goes into the requisition that is closed; while another desk
  // holds the requisition it stays typed, and nothing is closed.
  try {
    GravaEdicoesPendentes();
  } catch (const data::EPedidoOcupado& e) {
    ShowMessage(e.Message() + "\rOs itens digitados foram mantidos nesta requisição.");
    return;
  }
  const std::string estacao = EstacaoDoPedidoAtual();
  if (estacao.empty()) return;
  // A requisition not stored yet takes its number now: the close names and sends that one.
  DM2->GravaPedidoNovo();
  auto& pedidos = DM2->PEDIDOS;
  if (Campo("SITENTREGA").substr(0, 1) == "M") {
    ShowMessage("Este é um pedido de fórmulas manipuladas e não pode ser fechado aqui no módulos de venda de "
                "produtos prontos.");
    return;
  }
  const std::string tipo = Campo("TIPOPEDIDO");
  if (tipo == "Requis") Button("BitBtn2").SetEnabled(true);
  const std::string numero = Numero();
  const std::string requisicao = estacao + "." + numero;
  const int64_t n = pedidos.FieldByName("NPEDIDO").AsInteger();
  // Another desk on this work area closed or deleted it: nothing is left here to close, and the
  // desk moves on to the requisitions still open.
  auto ausente = [&] {
    ShowMessage(data::TextoPedidoAusente(estacao, n));
    CarregaPedidosAbertos();
    // Not through the screen's refresh: on an empty list its edit would start a new requisition.
    Label("LQdePed").SetCaption("Qde Pedidos abertos: " + std::to_string(pedidos.RecordCount()));
  };
  if (!DM2->ExistePedido(estacao, n)) return ausente();

  auto& central = DM->PEDIDOS;
  central.Close();
  DM->SQLDataSet("SQLDS_Pedidos").CommandText = "select " + CamposPedidos + " from PEDIDOS where ESTACAO = " +
                                                QuotedStr(estacao) + " and NPEDIDO = " + QuotedStr(numero);
  try {
    central.Open();
  } catch (const std::exception&) {
    ShowMessage("Não foi possível acessar o Banco de Dados\r\n\"" + BancoPrincipal() +
                "\" neste momento.\r\nTente fechar esta requisição novamente mais tarde.");
    return;
  }
  const bool existe = !central.IsEmpty();
  central.Close();
  auto& aguarde = Panel("Painel_Aguarde_2");
  if (existe && vcl::Dialogs::Current().AskYesNo("ATENÇÃO: Já existe a requisição " + requisicao +
                                                 " no banco de dados. Deseja substituí-lo?") != vcl::ModalResult::Yes) {
    aguarde.Hide();
    // Removed under the header's lock: another desk may be closing or removing it meanwhile.
    bool removida = false;
    try {
      data::TravaPedido trava(DM2->SQLConnection1, estacao, n);
      if (trava.Existe()) pedidos.Delete();
      trava.Libera();
      removida = trava.Existe();
    } catch (const data::EPedidoOcupado& e) {
      ShowMessage(e.Message());
      return;
    }
    if (!removida) ausente();
    return;
  }

  // The items as stored, whatever the grid's state.
  data::ModuloDados::Recarrega(DM2->ITENS, "Select " + CamposItens + " from ITENS where ESTACAO = " +
                                                QuotedStr(estacao) + " and NPEDIDO = " + QuotedStr(numero) +
                                                " order by Estacao, NPedido, Ordem");
  // A quantity below the least one (a negative one would raise the lot's balance) never reaches
  // the stock.
  if (!QuantidadesValidas(DM2->ITENS)) return;

  DM->EstLote.Close();
  Panel("Painel_Estoque").Hide();
  LiberaAlteracao = false;
  // The printed mark is written under the header's lock: another desk may have closed the
  // requisition since the question.
  try {
    data::TravaPedido trava(DM2->SQLConnection1, estacao, n);
    if (!trava.Existe()) return ausente();
    MarcaImpresso();
    trava.Libera();
  } catch (const data::EPedidoOcupado& e) {
    ShowMessage(e.Message());
    return;
  }
  // The close tests the first flag of `VETF`, not the printed mark: it has just set the mark, so
  // the mark could never stop it; the first flag is the close's own rule.
  if (Config().Valor("IMPRESSAO OBRIGATORIA DA REQUISICAO") == "Sim" && Campo("VETF").substr(0, 1) == "1" &&
      (tipo == "Pedido" || tipo == "Repos")) {
    ShowMessage("ATENÇÃO: A requisição " + requisicao + " NÃO FOI IMPRESSA AINDA (6).");
    return;
  }
  try {
    Button("BotAddItem").SetEnabled(true);
  } catch (const std::exception&) {
    // The close does not depend on it.
  }

  // The transfer counter goes up in the main database's copy alone, within the transfer: the
  // work-area row keeps its count until the transfer commits, even if the program dies meanwhile.
  Label("Label222").SetCaption("Fechando a requisição " + requisicao + ". Aguarde...");
  aguarde.SetBounds(6, 36, 783, 68);
  aguarde.Show();
  // An error past this point must not leave the screen covered.
  struct Esconde {
    vcl::TPanel& painel;
    ~Esconde() { painel.Hide(); }
  } esconde{aguarde};
  MostraEtapaFechamento("");
  const data::ResultadoFechamento resultado =
      data::FechaRequisicao(*DM, *DM2, [this](const std::string& etapa) { MostraEtapaFechamento(etapa); });
  for (auto* t : {&DM->PEDIDOS, &DM->ITENS, &DM->ENTREGAR}) t->Close();
  aguarde.Hide();
  if (resultado.ausente) return ausente();
  for (const auto& mensagem : resultado.mensagens)
    ShowMessage(resultado.gravado ? mensagem
                                  : "IMPORTANTE: Não foi possível salvar a requisição no banco de dados local\r\nClasse: " +
                                        resultado.classeErro + "\r\nErro: " + mensagem);
  FocaSePossivel("BotAddItem");
}

}  // namespace veldorin::screens
