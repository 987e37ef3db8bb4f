#include "data/TDM2.h"

#include <algorithm>
#include <utility>

#include "data/Campos.h"
#include "data/Conexoes.h"
#include "data/FormataNome.h"
#include "data/MarcaImpressao.h"
#include "data/Sql.h"
#include "data/TabelasComuns.h"
#include "data/TelaPrincipal.h"
#include "data/TravaPedido.h"
#include "data/TDM.h"
#include "data/TDM5.h"
#include "platform/db/DecimalMath.h"
#include "platform/db/ScopedTransaction.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/Cp1252.h"
#include "platform/win/Paths.h"
#include "platform/win/SysUtils.h"
#include "platform/win/TextFile.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {

bool AvisoNaoImpressoMostrado = false;
bool PedidoAlterado = false;
std::string MarcadorLimite = "0";
bool ParadaNaoImpresso = false;
std::string EstacaoNaoImpressa;
int64_t NumeroNaoImpresso = 0;
std::string NomeAtendenteVendedor;
std::string CaixaAtual;
std::string HoraCaixa;
std::string CaixaProposto;
bool ItemEmEdicao = false;
bool UnidadeSelecionada = false;
int32_t CorOutrosTipos = clBtnFace;
TDM2* DM2 = nullptr;

namespace {

bool NaoImpresso(db::TDataSet& pedidos) {
  const std::string tipo = pedidos.FieldByName("TIPOPEDIDO").AsString();
  return startup::Config().Valor("IMPRESSAO OBRIGATORIA DA REQUISICAO") == "Sim" &&
         !VetfImpresso(pedidos.FieldByName("VETF").AsString()) && (tipo == "Pedido" || tipo == "Repos");
}

std::string TextoNaoImpresso(db::TDataSet& pedidos, const char* marca) {
  return "ATENÇÃO: O pedido " + pedidos.FieldByName("ESTACAO").AsString() + "." +
         std::to_string(pedidos.FieldByName("NPEDIDO").AsInteger()) + " NÃO FOI IMPRESSO AINDA (" + marca + ").";
}

// The carried-over file on the server's share, for the current station.
std::string ArquivoPedidoAnt() {
  const auto& config = startup::Config();
  return "\\\\" + config.Valor("IP DO SERVIDOR CENTRAL") + "\\" +
         config.Valor("NOME DO COMPARTILHAMENTO DA PASTA VELDORIN") + "\\Interfac" +
         TelaPrincipal::Atual().EstacaoAtual + "\\PedidoAnt.txt";
}

constexpr const char* kItensDescartados = "Não foi possível gravar os itens da requisição; a alteração foi descartada:\r";

constexpr const char* kColunasPedidoAnt[] = {"NOME", "CRM", "MEDICO", "CONSELHOPROFISSIONAL", "UFCONSELHO"};

std::string Agora(const char* formato) { return win::FormatDateTime(formato, win::Clock::Current().Now()); }

// The number a station's requisitions (or item lines) reached in one database; a failing read
// counts as 0.
int64_t MaiorNumero(db::TSQLDataSet& query, const std::string& estacao, const char* tabela = "PEDIDOS") {
  try {
    query.Close();
    query.CommandText =
        std::string("Select Max(NPEDIDO) as MaiorCod from ") + tabela + " where ESTACAO = " + QuotedStr(estacao);
    query.Open();
    int64_t n = query.FieldByName("MaiorCod").AsInteger();
    query.Close();
    return n;
  } catch (const std::exception&) {
    query.Close();
    return 0;
  }
}

// The requester is saved in the form the header field's exit gives it, whichever road saves it
// (the window closed with the field still focused, a new requisition, the close).
void FormataSolicitante(db::TDataSet& pedidos) {
  db::TField& solicitante = pedidos.FieldByName("PACIENTE");
  const std::string texto = solicitante.AsString();
  const std::string formatado = FormataNome(texto);
  if (formatado != texto) solicitante.SetAsString(formatado);
}

}  // namespace

std::vector<Tabela> TDM2::DefineTabelas() {
  auto& c = SQLConnection1;
  const unsigned todos = kAfterPost | kAfterDelete | kBeforeClose;
  std::vector<Tabela> t;
  t.push_back(TabelaPedidos(c, todos, -1));
  t.back().releitura = Releitura::Registro;  // after a post only the current record is re-read
  t.push_back(TabelaItens(c, todos, -1));
  t.push_back(TabelaEntregar(c, todos, -1));
  Tabela itens2 = TabelaItens(c, 0, -1);
  itens2.cds = "Itens2";
  itens2.consulta = "SQLDS_Itens2";
  itens2.provedor = "DSP_Itens2";
  itens2.fonte = "DS_Itens2";
  itens2.ordem = "ESTACAO;NPEDIDO";
  t.push_back(itens2);
  t.push_back(TabelaCompedidPesquisa(c, "COMPEDID_PESQ"));
  t.push_back(TabelaCompedidPesquisa(c, "cds_CompedidP"));
  t.push_back(TabelaEstLote(c, "EstLote", "DS_EstLote", 0, -1));
  Tabela lote2{.cds = "EstLote2", .fonte = "DS_EstLote2", .conexao = &c, .tabela = "ESTLOTE",
               .ordem = "DESCRICAO;VALIDADE", .provedorDe = "EstLote"};
  t.push_back(lote2);
  t.push_back({.cds = "Config", .consulta = "SQLDS_Config", .provedor = "DSetP_Config", .fonte = "DS_Config",
               .conexao = &c, .tabela = "CONFIG", .colunas = kCamposConfig, .escrita = kAfterPost,
               .linhaUnica = true});
  t.push_back({.cds = "Padrao", .consulta = "SQLDS_Padrao", .provedor = "DSetP_Padrao", .fonte = "DS_Padrao",
               .conexao = &c, .tabela = "PADRAO", .colunas = kCamposPadrao, .escrita = kAfterPost,
               .linhaUnica = true});
  t.push_back({.cds = "Cores", .consulta = "SQLDS_Cores", .provedor = "DSetP_Cores", .fonte = "DS_Cores",
               .conexao = &c, .tabela = "CORES", .colunas = kCamposCores, .escrita = kAfterPost});
  t.push_back({.cds = "Formulas", .consulta = "SQLDS_Formulas", .provedor = "DSetP_Formulas",
               .fonte = "DS_Formulas", .conexao = &c, .tabela = "FORMULAS", .chaves = {"CODIGOFORM"},
               .colunas = "CODIGOFORM, NOMEFORMULA"});
  t.push_back({.cds = "CompForm", .consulta = "SQLDS_CompForm", .provedor = "DSetP_CompForm",
               .fonte = "DS_CompForm", .conexao = &c, .tabela = "COMPFORM", .chaves = {"CODIGOCF"},
               .colunas = kCamposCompForm});
  return t;
}

TDM2::TDM2() : ModuloDados("DM2") {
  PreparaConexao(SQLConnection1, "Interfac", "win1252", kCaminhoInterfac);

  PEDIDOS.AfterScroll = [this](db::TDataSet&) { PEDIDOSAfterScroll(); };
  PEDIDOS.BeforeDelete = [this](db::TDataSet&) { PEDIDOSBeforeDelete(); };
  // The post error shows nothing of its own; the error itself still reaches the caller.
  PEDIDOS.OnPostError = [](db::TDataSet&, const db::EDatabaseError&, db::TDataAction&) {};
  PEDIDOS.BeforeClose = [this](db::TDataSet&) {
    // The whole list is re-read: its current requisition may have been closed at another station.
    GravaEAtualiza(PEDIDOS, -1, Releitura::Tudo);
    ENTREGAR.Close();
  };
  PEDIDOS.BeforeInsert = [this](db::TDataSet&) { PEDIDOSBeforeInsert(); };
  PEDIDOS.AfterInsert = [this](db::TDataSet&) {
    try {
      PEDIDOSAfterInsert();
    } catch (...) {
      // A new requisition whose defaults could not be made is not left half-made.
      if (PEDIDOS.State() == db::TDataSetState::dsInsert) PEDIDOS.Cancel();
      throw;
    }
  };
  PEDIDOS.BeforePost = [this](db::TDataSet&) {
    if (!renumerando_) gravando_nova_ = PEDIDOS.State() == db::TDataSetState::dsInsert;
    FormataSolicitante(PEDIDOS);
  };
  PEDIDOS.AfterPost = [this](db::TDataSet&) { PEDIDOSAfterPost(); };
  PEDIDOS.BeforeCancel = [this](db::TDataSet&) { PEDIDOSBeforeCancel(); };
  PEDIDOS.AfterCancel = [this](db::TDataSet&) { PEDIDOSAfterCancel(); };
  PEDIDOS.AfterOpen = [this](db::TDataSet&) { PEDIDOSAfterOpen(); };
  PEDIDOS.BeforeScroll = [this](db::TDataSet&) { PEDIDOSBeforeScroll(); };
  PEDIDOS.AfterDelete = [this](db::TDataSet&) { PEDIDOSAfterDelete(); };
  ITENS.BeforeInsert = [this](db::TDataSet&) { ITENSBeforeInsert(); };
  ITENS.AfterInsert = [this](db::TDataSet&) { ITENSAfterInsert(); };
  ITENS.BeforeEdit = [](db::TDataSet&) { ItemEmEdicao = true; };
  ITENS.BeforePost = [this](db::TDataSet&) { ITENSBeforePost(); };
  ITENS.AfterPost = [this](db::TDataSet&) { ITENSAfterPost(); };
  ITENS.AfterDelete = [this](db::TDataSet&) { ITENSAfterDelete(); };
  ITENS.BeforeClose = [this](db::TDataSet&) { ITENSBeforeClose(); };
  ITENS.AfterScroll = [this](db::TDataSet&) { ITENSAfterScroll(); };
  ENTREGAR.BeforeInsert = [this](db::TDataSet&) { GravaPedidoNovo(); };
  ENTREGAR.AfterPost = [this](db::TDataSet&) {
    PedidoAlterado = true;
    GravaEAtualiza(ENTREGAR);
  };
}

void TDM2::DataModuleCreate() {
  AvisoNaoImpressoMostrado = false;
  ApontaConexao(SQLConnection1, startup::Config().Valor("IP DO SERVIDOR CENTRAL"), kCaminhoInterfac);
}

void TDM2::CarregaDetalhes() {
  TelaPrincipal& tela = TelaPrincipal::Atual();
  const std::string estacao = PEDIDOS.FieldByName("ESTACAO").AsString();
  if (estacao.empty() || PEDIDOS.FieldByName("NPEDIDO").IsNull()) {
    // No requisition, no lines: never those of one that was current before.
    Recarrega(ITENS, "Select " + tela.CamposItens + " from ITENS where 1 = 0");
    Recarrega(ENTREGAR, "Select " + tela.CamposEntregar + " from ENTREGAR where 1 = 0");
    tela.MostraNumeroPedido("", false);
    return;
  }
  const std::string numero = std::to_string(PEDIDOS.FieldByName("NPEDIDO").AsInteger());
  // A new requisition owns its number only once stored: until then it has no lines, whatever
  // another desk stored under that number meanwhile.
  const std::string proprios = PEDIDOS.State() == db::TDataSetState::dsInsert ? " and 1 = 0" : "";
  Recarrega(ITENS, "Select " + tela.CamposItens + " from ITENS where ESTACAO = " + QuotedStr(estacao) +
                       " and NPEDIDO = " + numero + proprios + " order by ESTACAO,NPEDIDO,ORDEM");
  Recarrega(ENTREGAR, "Select " + tela.CamposEntregar + " from ENTREGAR where ESTACAO = " + QuotedStr(estacao) +
                          " and PEDIDO = " + numero + proprios);
  tela.MostraNumeroPedido(estacao + "." + numero, true);
}

void TDM2::GravaPedidoNovo() {
  if (PEDIDOS.Active() && PEDIDOS.State() == db::TDataSetState::dsInsert) PEDIDOS.Post();
}

void TDM2::PEDIDOSAfterScroll() {
  TelaPrincipal& tela = TelaPrincipal::Atual();
  CarregaDetalhes();
  if (PEDIDOS.RecordCount() > 0) {
    tela.AtualizaTelaPedido();
    if (PEDIDOS.FieldByName("IMPORTADO").AsString() == "T")
      tela.DesabilitaCampos();
    else
      tela.HabilitaCampos();
    try {
      tela.FocaBitBtn7();
    } catch (const std::exception&) {
      // A button that cannot take the focus (hidden or disabled) changes nothing here.
    }
  }
}

void TDM2::PEDIDOSBeforeDelete() {
  excluido_ = Chave{PEDIDOS.FieldByName("ESTACAO").AsString(), PEDIDOS.FieldByName("NPEDIDO").AsInteger()};
  ITENS.Close();
  ENTREGAR.Close();
}

void TDM2::PEDIDOSBeforeInsert() {
  TelaPrincipal& tela = TelaPrincipal::Atual();
  recusa_insercao_ = false;
  const std::string arquivo = startup::Config().PastaPrograma() + "qdemaxped.txt";
  int limite;
  if (auto linha = win::ReadFirstLine(arquivo)) {
    MarcadorLimite = win::Utf8Left(*linha, 8);
    limite = win::StrToInt(MarcadorLimite);
  } else {
    win::WriteTextLines(arquivo, {"1000"});
    limite = 3;  // the first insertion after the file was made uses 3, as the other programs do
  }
  if (limite <= PEDIDOS.RecordCount() && !tela.PainelPesqPedido3Visivel()) {
    vcl::ShowMessage(
        "Foi atingida a quantidade máxima permitida de pedidos abertos. Favor fechar um ou mais pedidos "
        "antes de prosseguir.");
    MarcadorLimite = "99999";
    recusa_insercao_ = true;
    return;
  }
  MarcadorLimite = "0";
  ParadaNaoImpresso = false;
  if (PEDIDOS.RecordCount() > 0 && NaoImpresso(PEDIDOS)) {
    vcl::ShowMessage(TextoNaoImpresso(PEDIDOS, "5"));
    ParadaNaoImpresso = true;
    recusa_insercao_ = true;
  }
}

void TDM2::PEDIDOSAfterInsert() {
  TelaPrincipal& tela = TelaPrincipal::Atual();
  const auto& config = startup::Config();
  if (MarcadorLimite == "99999" || recusa_insercao_ || ParadaNaoImpresso) {
    // The not-printed refusal stands even when the scroll rule cleared the stop flag meanwhile.
    if (MarcadorLimite != "99999") ParadaNaoImpresso = true;
    MarcadorLimite = "0";
    recusa_insercao_ = false;
    PEDIDOS.Cancel();
    return;
  }
  auto campo = [this](const char* nome) -> db::TField& { return PEDIDOS.FieldByName(nome); };
  campo("SITENTREGA").SetAsString("P0");
  campo("IMPORTADO").SetAsString("S");
  PedidoAlterado = true;
  if (!win::FileExists(config.PastaPrograma() + "salta.db")) campo("RECEBIDOPOR").SetAsString(tela.NomeUsuario);
  campo("LABORATORIO").SetAsString(config.Valor("LABORATORIO PADRAO"));
  try {
    auto linhas = win::ReadTextLines(ArquivoPedidoAnt());
    for (size_t i = 0; i < std::size(kColunasPedidoAnt); ++i)
      campo(kColunasPedidoAnt[i]).SetAsString(i < linhas.size() ? linhas[i] : "");
  } catch (const std::exception&) {
    // No share or no file: the new requisition starts without a health unit or prescriber.
  }
  if (!tela.PainelPedidosVisivel()) return;
  campo("VENDEDOR").SetAsString(tela.NomeUsuario);
  if (tela.CapacidadeDiaria != 100000) DM->VerificaCapacidadeEntrega();
  campo("ESTACAO").SetAsString(tela.EstacaoAtual);

  ReabreLinhaUnica(Padrao);
  if (Padrao.RecordCount() > 0) {
    const std::string usuario = win::Utf8Left(tela.NomeUsuario, 20);
    DM5->TabVend.Open();
    for (DM5->TabVend.First(); !DM5->TabVend.Eof(); DM5->TabVend.Next()) {
      const std::string vendedor = DM5->TabVend.FieldByName("VENDEDOR").AsString();
      if (win::UpperCase(vendedor) != usuario) continue;
      AlteraLinhaUnica(Padrao, [&](db::TClientDataSet& p) { p.FieldByName("RECEBIDOPOR").SetAsString(vendedor); });
      ReabreLinhaUnica(Padrao);
      NomeAtendenteVendedor = vendedor;
      campo("RECEBIDOPOR").SetAsString(vendedor);
    }
    if (campo("RECEBIDOPOR").AsString().empty() && !tela.NomeUsuario.empty())
      vcl::ShowMessage("O usuário " + tela.NomeUsuario +
                       " não consta na tabela de vendedores do VELDORIN. Favor fazer a sua inclusão.");
    campo("RECEBIDOPOR").SetAsString(Padrao.FieldByName("RECEBIDOPOR").AsString());
    campo("ENTREGUEPOR").SetAsString(Padrao.FieldByName("ENTREGUEPOR").AsString());
    campo("DATAPEDIDO").SetAsString(Padrao.FieldByName("DATAPEDIDO").AsString());
    campo("HORAPEDIDO").SetAsString(Agora("hh:nn:ss"));
    campo("DATAENTREGA").SetAsString(Padrao.FieldByName("DATAENTREGA").AsString());
    const db::TField& hora = Padrao.FieldByName("HORAENTREGA");
    campo("HORAENTREGA").SetAsString(hora.IsNull() ? "" : win::FormatDateTime("hh:nn", hora.AsDateTime()));
    campo("TIPOPEDIDO").SetAsString(Padrao.FieldByName("TIPOPEDIDO").AsString());
  }
  Padrao.Close();

  campo("NPEDIDO").SetAsInteger(ProximoNumero(tela.EstacaoAtual));
  tela.HabilitaBotoes();
  tela.HabilitaCampos();
  if (config.Valor("MOSTRAR CAMPOS DO CAIXA NA TELA DE PEDIDOS") == "Sim") CaixaPorHorario();
}

std::string TDM2::CaixaDaEstacao() {
  ReabreLinhaUnica(Config);
  std::string caixa = Config.IsEmpty() ? std::string() : Config.FieldByName("CAIXA").AsString();
  Config.Close();
  return caixa;
}

void TDM2::CaixaPorHorario() {
  db::TClientDataSet& caixas = DM5->TabCaixa;
  db::TSQLDataSet& consulta = DM5->SQLDataSet("SQLDS_TabCaixa");
  const std::string agora = Agora("hh:nn");
  auto horario = [&]() {
    const db::TField& f = caixas.FieldByName("HORARIO");
    return f.IsNull() ? std::string() : win::FormatDateTime("hh:nn", f.AsDateTime());
  };
  auto ordena = [&](const char* ordem) {
    caixas.Close();
    consulta.CommandText = std::string("select CAIXA, HORARIO from TABCAIXA order by ") + ordem;
    caixas.Open();
  };
  ordena("CAIXA");
  bool mantido = false;  // the user chose to keep the current cashier out of its schedule
  if (caixas.Locate("CAIXA", {CaixaAtual})) {
    if (horario() >= agora) {
      HoraCaixa = horario();
    } else {
      ordena("HORARIO");
      for (caixas.First(); !caixas.Eof(); caixas.Next()) {
        if (horario() >= agora) {
          HoraCaixa = horario();
          break;
        }
        HoraCaixa = agora;
      }
      ordena("CAIXA");
    }
    for (caixas.First(); !caixas.Eof(); caixas.Next()) {
      const std::string h = horario();
      if (h <= HoraCaixa && h >= agora) {
        HoraCaixa = h;
        CaixaProposto = caixas.FieldByName("CAIXA").AsString();
      }
    }
    if (!CaixaProposto.empty() && CaixaProposto != CaixaAtual) {
      const auto resposta = vcl::Dialogs::Current().AskYesNo(
          "O caixa está fora do horário previsto na tabela de Operadores de Caixa. Deseja criar o pedido com "
          "esse mesmo Caixa?");
      if (resposta == vcl::ModalResult::No) {
        CaixaAtual = CaixaProposto;
        AlteraLinhaUnica(Config, [](db::TClientDataSet& c) { c.FieldByName("CAIXA").SetAsString(CaixaAtual); });
      } else if (caixas.Locate("CAIXA", {CaixaAtual})) {
        // Yes keeps the current cashier, and the requisition stores it, although its own
        // schedule time (which stays in force) has passed.
        HoraCaixa = horario();
        mantido = true;
      }
    }
  }
  if (!mantido && caixas.Locate("CAIXA", {CaixaAtual}) && horario() != HoraCaixa) CaixaAtual.clear();
  if (!CaixaAtual.empty() && (mantido || HoraCaixa >= agora)) {
    PEDIDOS.FieldByName("CAIXA").SetAsString(CaixaAtual);
    PEDIDOS.FieldByName("CAIXAQ").SetAsString(CaixaAtual);
  }
  caixas.Close();
  consulta.CommandText = "select CAIXA, HORARIO from TABCAIXA order by CAIXA";
}

void TDM2::PEDIDOSAfterPost() {
  if (renumerando_) return;
  const bool nova = std::exchange(gravando_nova_, false);
  TelaPrincipal& tela = TelaPrincipal::Atual();
  // Another session of the work area may have stored the same number meanwhile: the new
  // requisition then takes the next free number and is applied again.
  for (int tentativa = 1;; ++tentativa) {
    try {
      PEDIDOS.ApplyUpdates(-1);
      break;
    } catch (const db::EDatabaseError& e) {
      if (!e.IsKeyViolation() || tentativa >= 20) throw;
      const std::string estacao = PEDIDOS.FieldByName("ESTACAO").AsString();
      renumerando_ = true;
      try {
        PEDIDOS.Edit();
        PEDIDOS.FieldByName("NPEDIDO").SetAsInteger(ProximoNumero(estacao));
        PEDIDOS.Post();
      } catch (...) {
        renumerando_ = false;
        throw;
      }
      renumerando_ = false;
    }
  }
  PEDIDOS.RefreshRecord();
  // Stored, the new requisition owns its number: the screen shows it and the lists follow it.
  if (nova) CarregaDetalhes();
  try {
    std::vector<std::string> linhas;
    for (const char* coluna : kColunasPedidoAnt) linhas.push_back(PEDIDOS.FieldByName(coluna).AsString());
    win::WriteTextLines(ArquivoPedidoAnt(), linhas);
  } catch (const std::exception&) {
    vcl::ShowMessage(
        "Não foi possível salvar a Unidade de Saúde e o Profissional de Saúde para o próximo pedido.");
  }
  PedidoAlterado = true;
  if (UnidadeSelecionada) return;
  if (PEDIDOS.FieldByName("ESTACAO").AsString() == tela.EstacaoAtual) {
    AlteraLinhaUnica(Padrao, [this](db::TClientDataSet& p) {
      if (!NomeAtendenteVendedor.empty()) {
        p.FieldByName("RECEBIDOPOR").SetAsString(NomeAtendenteVendedor);
      } else {
        NomeAtendenteVendedor = PEDIDOS.FieldByName("ENTREGUEPOR").AsString();
        p.FieldByName("ENTREGUEPOR").SetAsString(NomeAtendenteVendedor);
      }
      p.FieldByName("HORAENTREGA").SetValue(PEDIDOS.FieldByName("HORAENTREGA").AsValue());
    });
    ReabreLinhaUnica(Config);
    const std::string tipo = PEDIDOS.FieldByName("TIPOPEDIDO").AsString();
    auto& settings = startup::Config();
    if (tipo == "Orçam") {
      settings.SetCorDeFundo(clBtnFace);
    } else if (tipo == "Pedido") {
      settings.SetCorDeFundo(static_cast<int32_t>(Config.FieldByName("CORFUNDO").AsInteger()));
      CorOutrosTipos = static_cast<int32_t>(Config.FieldByName("COR").AsInteger());
    } else {
      settings.SetCorDeFundo(CorOutrosTipos);
    }
    Config.Close();
  }
  ItemEmEdicao = false;
}

int64_t TDM2::ProximoNumero(const std::string& estacao) {
  // Item lines count too: lines written for a header that was never saved (the program ended
  // meanwhile) must not turn up in the next requisition.
  return std::max({MaiorNumero(SQLQuery1, estacao), MaiorNumero(DM->SQLQuery1, estacao),
                   MaiorNumero(SQLQuery1, estacao, "ITENS")}) +
         1;
}

void TDM2::PEDIDOSBeforeCancel() {
  cancelado_.reset();
  if (PEDIDOS.State() != db::TDataSetState::dsInsert || PEDIDOS.FieldByName("NPEDIDO").IsNull()) return;
  cancelado_ = Chave{PEDIDOS.FieldByName("ESTACAO").AsString(), PEDIDOS.FieldByName("NPEDIDO").AsInteger()};
}

void TDM2::PEDIDOSAfterCancel() {
  if (cancelado_) RemoveDetalhesDaInsercaoCancelada(*std::exchange(cancelado_, std::nullopt));
  if (PEDIDOS.IsEmpty() || PEDIDOS.FieldByName("NPEDIDO").AsInteger() != 0) return;
  try {
    PEDIDOS.Delete();
  } catch (const std::exception&) {
    // A new row that was never numbered has nothing on the server to remove.
  }
}

bool TDM2::ExistePedido(const std::string& estacao, int64_t numero) {
  auto existe = SQLConnection1.Query("select count(*) from PEDIDOS where ESTACAO = ? and NPEDIDO = ?",
                                     std::vector<db::Value>{estacao, numero});
  return existe->Next() && (*existe)[0].AsInteger() > 0;
}

void TDM2::RemoveDetalhesDaInsercaoCancelada(const Chave& chave) {
  // Lines are written through while their header is still unsaved; a header that never reached
  // the database takes them with it.
  if (ExistePedido(chave.estacao, chave.numero)) return;
  const std::vector<db::Value> parametros{chave.estacao, chave.numero};
  if (ITENS.State() != db::TDataSetState::dsBrowse && ITENS.State() != db::TDataSetState::dsInactive) ITENS.Cancel();
  const bool itens_abertos = ITENS.Active(), entregar_aberto = ENTREGAR.Active();
  ITENS.Close();
  ENTREGAR.Close();
  SQLConnection1.ExecuteDirect("delete from ITENS where ESTACAO = ? and NPEDIDO = ?", parametros);
  SQLConnection1.ExecuteDirect("delete from ENTREGAR where ESTACAO = ? and PEDIDO = ?", parametros);
  if (!PEDIDOS.IsEmpty()) {
    PEDIDOSAfterScroll();  // the details of the requisition now current
  } else {
    if (itens_abertos) ITENS.Open();
    if (entregar_aberto) ENTREGAR.Open();
  }
  TelaPrincipal::Atual().RepintaDBGridItens();
}

void TDM2::PEDIDOSAfterOpen() {
  TelaPrincipal& tela = TelaPrincipal::Atual();
  if (PEDIDOS.RecordCount() > 0) tela.AtualizaTelaPedido();
  if (PEDIDOS.FieldByName("IMPORTADO").AsString() == "T") tela.DesabilitaCampos();
  else tela.HabilitaCampos();
}

void TDM2::PEDIDOSBeforeScroll() {
  TelaPrincipal& tela = TelaPrincipal::Atual();
  // Lines not yet written go before the header moves on. With the server out of reach the header
  // stays where it is, so the lines typed are neither dropped nor shown under another requisition.
  try {
    GravaItensPendentes();
  } catch (const EPedidoOcupado& e) {
    if (ITENS.ChangeCount() > 0) {
      vcl::ShowMessage(e.Message() + "\rOs itens digitados foram mantidos nesta requisição.");
      throw win::EAbort();
    }
  } catch (const db::EDatabaseError& e) {
    if (e.IsConnectionLost() && ITENS.ChangeCount() > 0) {
      vcl::ShowMessage(
          "O servidor de banco de dados não responde; os itens digitados foram mantidos nesta requisição. "
          "Tente novamente quando a conexão voltar.\r" + e.Message());
      throw win::EAbort();
    }
    // Anything else is the close's to deal with, when the lines are reloaded.
  }
  ParadaNaoImpresso = false;
  if (PEDIDOS.RecordCount() > 0 && NaoImpresso(PEDIDOS) && !AvisoNaoImpressoMostrado) {
    EstacaoNaoImpressa = PEDIDOS.FieldByName("ESTACAO").AsString();
    NumeroNaoImpresso = PEDIDOS.FieldByName("NPEDIDO").AsInteger();
    vcl::ShowMessage(TextoNaoImpresso(PEDIDOS, "3"));
    ParadaNaoImpresso = true;
    AvisoNaoImpressoMostrado = true;
  }
  if (tela.PainelPedidosVisivel()) {
    const std::string tipo = PEDIDOS.FieldByName("TIPOPEDIDO").AsString();
    if (tipo == "Pedido" || tipo == "Repos") tela.LiberaAlteracao = false;
    tela.SolicitanteAlterado = false;
  }
}

void TDM2::PEDIDOSAfterDelete() {
  // The details go by SQL, so those never loaded go too, in the header's own transaction: a
  // header the database refuses to delete keeps its items and delivery row.
  const std::optional<Chave> chave = std::exchange(excluido_, std::nullopt);
  try {
    db::ScopedTransaction transacao(SQLConnection1);
    if (chave) {
      const std::vector<db::Value> parametros{chave->estacao, chave->numero};
      SQLConnection1.ExecuteDirect("Delete from ITENS where ESTACAO = ? and NPEDIDO = ?", parametros);
      SQLConnection1.ExecuteDirect("Delete from ENTREGAR where ESTACAO = ? and PEDIDO = ?", parametros);
    }
    PEDIDOS.ApplyUpdates(0);
    transacao.Commit();
  } catch (...) {
    PEDIDOS.CancelUpdates();  // the header is back on screen, as it is on the server
    if (!PEDIDOS.IsEmpty()) PEDIDOSAfterScroll();
    throw;
  }
  ITENS.Open();
  ENTREGAR.Open();
  TelaPrincipal::Atual().RepintaDBGridItens();
  PEDIDOS.Refresh();
  if (PEDIDOS.RecordCount() > 0) TelaPrincipal::Atual().AtualizaTelaPedido();
}

void TDM2::ITENSBeforeInsert() {
  TelaPrincipal& tela = TelaPrincipal::Atual();
  GravaPedidoNovo();
  ItemEmEdicao = true;
  if (ITENS.RecordCount() > 0 && PEDIDOS.Active()) {
    std::string colunas = tela.CamposItens;
    if (colunas.empty()) {
      vcl::ShowMessage("ERRO: A variavel CamposItens está vazia na rotina Itens.BeforeInsert em UDM2.Linha1776");
      colunas = "*";
    }
    Recarrega(ITENS, "Select " + colunas + " from ITENS where ESTACAO = " +
                         QuotedStr(PEDIDOS.FieldByName("ESTACAO").AsString()) + " and NPEDIDO = " +
                         QuotedStr(std::to_string(PEDIDOS.FieldByName("NPEDIDO").AsInteger())) +
                         " order by Estacao, NPedido, Ordem");
  }
  if (ITENS.RecordCount() > 0) {
    ITENS.Last();
    proxima_ordem_ = static_cast<int>(ITENS.FieldByName("ORDEM").AsInteger()) + 1;
  } else {
    proxima_ordem_ = 1;
  }
  if (!tela.PainelPesqPedido3Visivel()) tela.AbrePesquisaItem();
}

void TDM2::ITENSAfterInsert() {
  TelaPrincipal& tela = TelaPrincipal::Atual();
  PedidoAlterado = true;
  if (tela.RecusaPedidoFormula) {
    tela.ApagaItensEmBranco();
    return;
  }
  // Lines always belong to the header in view; with no header open the caller keys them.
  if (PEDIDOS.Active()) {
    ITENS.FieldByName("ESTACAO").SetAsString(PEDIDOS.FieldByName("ESTACAO").AsString());
    ITENS.FieldByName("NPEDIDO").SetValue(PEDIDOS.FieldByName("NPEDIDO").AsValue());
  }
  ITENS.FieldByName("CODPROD").SetAsString("0000000000000");  // placeholder until a product is chosen
  ITENS.FieldByName("ORDEM").SetAsInteger(proxima_ordem_);
  ITENS.FieldByName("QDE").SetAsInteger(1);
  ITENS.FieldByName("LABORATORIO").SetAsString("Almoxarifado");
}

void TDM2::ITENSBeforePost() {
  // The item screen turns a quantity above 1,000,000 into 0 when its cell is left; a line saved
  // by any other road keeps the same limit, so no such quantity reaches the stock.
  db::TField& qde = ITENS.FieldByName("QDE");
  if (!qde.IsNull() && db::Compare(qde.AsDecimal(), db::Decimal{1000000, 0}) > 0) qde.SetAsInteger(0);
}

void TDM2::GravaItens(Releitura releitura) {
  if (!ITENS.Active()) return;
  // A new header is stored before its first line (ITENSBeforeInsert); until then there is no
  // row to lock.
  if (ITENS.ChangeCount() > 0 && PEDIDOS.Active() && !PEDIDOS.IsEmpty() &&
      PEDIDOS.State() != db::TDataSetState::dsInsert && !PEDIDOS.FieldByName("NPEDIDO").IsNull()) {
    const std::string estacao = PEDIDOS.FieldByName("ESTACAO").AsString();
    const int64_t numero = PEDIDOS.FieldByName("NPEDIDO").AsInteger();
    TravaPedido trava(SQLConnection1, estacao, numero);
    if (!trava.Existe())
      throw EPedidoAusente(TextoPedidoAusente(estacao, numero) + " O item não foi gravado.");
    const int erros = ITENS.ApplyUpdates(-1);
    trava.Libera();
    if (erros > 0) return;
  }
  GravaEAtualiza(ITENS, -1, releitura);
}

void TDM2::GravaItensDaEdicao() {
  try {
    GravaItens(Releitura::Tudo);
  } catch (const EPedidoAusente& e) {
    vcl::ShowMessage(e.Message());
    ITENS.CancelUpdates();
  } catch (const EPedidoOcupado& e) {
    vcl::ShowMessage(e.Message() + "\rO item digitado continua na tela e será gravado na próxima alteração.");
  }
}

void TDM2::ITENSAfterPost() {
  GravaItensDaEdicao();
  PedidoAlterado = true;
}

void TDM2::ITENSAfterDelete() {
  GravaItensDaEdicao();
  TelaPrincipal::Atual().CalculaTotaisPedido();
}

void TDM2::GravaItensPendentes() {
  if (!ITENS.Active()) return;
  try {
    GravaItens(Releitura::Nada);
  } catch (const db::EDatabaseError& e) {
    // A line that waited too long for another desk is kept, as one the server did not answer.
    if (ITENS.ChangeCount() == 0 || e.IsConnectionLost() || dynamic_cast<const EPedidoOcupado*>(&e)) throw;
    // A line the database refused would fail every later write: it is told and dropped.
    vcl::ShowMessage(kItensDescartados + e.Message());
    ITENS.CancelUpdates();
  }
}

void TDM2::ITENSBeforeClose() {
  // The close always goes on: the lines on screen must never outlive their requisition. A change
  // the database refused is dropped with the close, and the clerk is told which.
  try {
    GravaItens(Releitura::Tudo);
  } catch (const db::EDatabaseError& e) {
    if (ITENS.ChangeCount() == 0) return;  // written; only the re-read before closing failed
    vcl::ShowMessage(kItensDescartados + e.Message());
  }
}

void TDM2::ITENSAfterScroll() {
  TelaPrincipal& tela = TelaPrincipal::Atual();
  if (!tela.DBGridItensFocado() || !tela.PainelEstoqueVisivel()) return;
  Recarrega(DM->EstLote,
            "Select DESCRICAO, LOTE, FORNECEDOR, CODIGO, SALDOPREVISTO, SALDOCORRENTE, UNIDADE, CODIGOEAN, "
            "FABRICANTE, VALIDADE, SITUACAO, DENSIDADE, FATORCORRECAO, LABORATORIO, CONTROLADA, PRECOCUSTO, "
            "PRECOVENDA, ESTOQUECUSTO, ESTOQUEVENDA from ESTLOTE where CODIGO = " +
                QuotedStr(ITENS.FieldByName("CODPROD").AsString()) + " and SITUACAO = 'Estoque' order by VALIDADE");
}

}  // namespace veldorin::data
