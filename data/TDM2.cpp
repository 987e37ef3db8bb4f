#include "data/TDM2.h"

#include "data/Campos.h"
#include "data/Conexoes.h"
#include "data/Sql.h"
#include "data/TabelasComuns.h"
#include "data/TelaPrincipal.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {

bool AvisoNaoImpressoMostrado = false;
bool PedidoAlterado = false;
TDM2* DM2 = nullptr;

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
               .conexao = &c, .tabela = "CONFIG", .colunas = kCamposConfig, .escrita = kAfterPost});
  t.push_back({.cds = "Padrao", .consulta = "SQLDS_Padrao", .provedor = "DSetP_Padrao", .fonte = "DS_Padrao",
               .conexao = &c, .tabela = "PADRAO", .colunas = kCamposPadrao, .escrita = kAfterPost});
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
    GravaEAtualiza(PEDIDOS);
    ENTREGAR.Close();
  };
  ENTREGAR.AfterPost = [this](db::TDataSet&) {
    PedidoAlterado = true;
    GravaEAtualiza(ENTREGAR);
  };
}

void TDM2::DataModuleCreate() {
  AvisoNaoImpressoMostrado = false;
  ApontaConexao(SQLConnection1, startup::Config().Valor("IP DO SERVIDOR CENTRAL"), kCaminhoInterfac);
}

void TDM2::PEDIDOSAfterScroll() {
  TelaPrincipal& tela = TelaPrincipal::Atual();
  const std::string estacao = PEDIDOS.FieldByName("ESTACAO").AsString();
  const bool tem_chave = !estacao.empty() && !PEDIDOS.FieldByName("NPEDIDO").IsNull();
  if (tem_chave) {
    const std::string numero = std::to_string(PEDIDOS.FieldByName("NPEDIDO").AsInteger());
    Recarrega(ITENS, "Select " + tela.CamposItens + " from ITENS where ESTACAO = " + QuotedStr(estacao) +
                         " and NPEDIDO = " + numero + " order by ESTACAO,NPEDIDO,ORDEM");
    Recarrega(ENTREGAR, "Select " + tela.CamposEntregar + " from ENTREGAR where ESTACAO = " +
                            QuotedStr(estacao) + " and PEDIDO = " + numero);
    tela.MostraNumeroPedido(estacao + "." + numero, true);
  } else {
    tela.MostraNumeroPedido("", false);
  }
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
  const std::string estacao = QuotedStr(PEDIDOS.FieldByName("ESTACAO").AsString());
  const std::string numero = std::to_string(PEDIDOS.FieldByName("NPEDIDO").AsInteger());
  ITENS.Close();
  ENTREGAR.Close();
  // By SQL, so the details go even when they were never loaded.
  SQLConnection1.ExecuteDirect("Delete from ITENS where ESTACAO = " + estacao + " and NPEDIDO = " + numero);
  SQLConnection1.ExecuteDirect("Delete from ENTREGAR where ESTACAO = " + estacao + " and PEDIDO = " + numero);
  ITENS.Open();
  ENTREGAR.Open();
  TelaPrincipal::Atual().RepintaDBGridItens();
}

}  // namespace veldorin::data
