/*
 * Builds the DM3 module's datasets: the order tables (PEDIDOS, PEDIFORM, COMPEDID, ENTREGAR,
 * ITENS) on the order-backup connection and four pre-sale document tables on the Pelorinth
 * connection. The constructor prepares both connections and installs the handlers.
 * DataModuleCreate then repoints the backup connection at the address read from the configuration.
 */
#include "data/TDM3.h"

#include "data/Conexoes.h"
#include "data/TabelasComuns.h"
#include "platform/vcl/Dialogs.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {

TDM3* DM3 = nullptr;

std::vector<Tabela> TDM3::DefineTabelas() {
  auto& c = SQLConnection1;
  auto& p = Pelorinth;
  // Tables with these flags write on each post and delete and again before closing.
  const unsigned todos = kAfterPost | kAfterDelete | kBeforeClose;
  std::vector<Tabela> t;
  // PEDIDOS takes no kBeforeClose flag because the constructor's BeforeClose handler covers its
  // close.
  t.push_back(TabelaPedidos(c, kAfterPost | kAfterDelete, -1));  // BeforeClose is a rule below
  t.push_back(TabelaPediform(c, kAfterPost | kBeforeClose, -1));
  t.push_back(TabelaCompedid(c, todos, -1));
  t.push_back(TabelaEntregar(c, todos, -1));
  t.push_back(TabelaItens(c, todos, -1));
  auto dav = [&](std::string cds, std::string tabela, std::vector<std::string> chaves, std::string colunas) {
    // The dataset, query, provider and source names come from the dataset name, e.g. "CabDAV"
    // gives "SQLDS_CabDAV", "DSP_CabDAV" and "DS_CabDAV".
    t.push_back({.cds = cds, .consulta = "SQLDS_" + cds, .provedor = "DSP_" + cds, .fonte = "DS_" + cds,
                 .conexao = &p, .tabela = std::move(tabela), .chaves = std::move(chaves),
                 .colunas = std::move(colunas), .escrita = todos});
  };
  dav("CabDAV", "CABDAV", {"NUMDAV"},
      "NUMDAV, TITULODAV, DATADAV, CODIGOVENDEDOR, CODIGOCLIENTE, DESCONTO, ACRESCIMO, OBSERVACAO, "
      "NUMCUPOMEMITIDO, STATUS");
  dav("ItensDAV", "ITENSDAV", {"NUMDAV", "NUMITEM"},
      "NUMDAV, NUMITEM, DESCRPROD, QUANTIDADE, VALOR, TRIBUTACAO, REFERENCIA");
  dav("RelacaoDAV", "RELACAODAV", {"DAV"}, "DAV, VALDAV");
  dav("ClientesDAV", "CLIENTESDAV", {"CODIGOCLIENTE"},
      "CODIGOCLIENTE, RSOCIAL, NFANTAS, ENDERECO, BAIRRO, CIDADE, UF, CEP, CNPJCPF, IERG, TIPOPESSOA, CONTATO, "
      "TELEFONE, LIMITECRED, BLOQUEADO");
  return t;
}

TDM3::TDM3() : ModuloDados("DM3") {
  PreparaConexao(SQLConnection1, "BkpPed", "", kCaminhoBkpPed);
  PreparaConexao(Pelorinth, "VeldDados", "win1252", "c:\\veldorin\\dados\\veldorin.bd");

  // Calls GravaEAtualiza on PEDIDOS first, then closes the other four order tables with it.
  PEDIDOS.BeforeClose = [this](db::TDataSet&) {
    GravaEAtualiza(PEDIDOS);
    PEDIFORM.Close();
    COMPEDID.Close();
    ITENS.Close();
    ENTREGAR.Close();
  };
  auto mostra = [](db::TDataSet&, const db::EDatabaseError& e, db::TDataAction&) { vcl::ShowMessage(e.what()); };
  PEDIDOS.OnPostError = mostra;
  ITENS.OnPostError = mostra;
  // A reconcile error on PEDIFORM is shown twice: first its own text, then the fixed word
  // "EDatabaseError".
  PEDIFORM.OnReconcileError = [](db::TClientDataSet&, const db::EDatabaseError& e, db::TUpdateKind,
                                 db::TReconcileAction&) {
    vcl::ShowMessage(e.what());
    vcl::ShowMessage("EDatabaseError");
  };
}

void TDM3::DataModuleCreate() {
  ApontaConexao(SQLConnection1, startup::Config().Valor("IP DO BACKUP DO BD LOCAL (BKPPED)"),
                kCaminhoBkpPed);
}

}  // namespace veldorin::data
