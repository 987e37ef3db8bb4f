/*
 * Builds the DM4 module's datasets, all on the main-database connection. Convenios is defined in
 * full, with its columns from kCamposConvenio, sorted by CONVENIO and written back after each post
 * and delete. The other tables are built by TabelaReferencia from a dataset name, a table name and
 * key columns, with explicit write flags given to only some of them. The constructor prepares the
 * connection with the win1252 charset. DataModuleCreate closes the connection and repoints it at
 * the central server's address from the configuration.
 */
#include "data/TDM4.h"

#include "data/Campos.h"
#include "data/Conexoes.h"
#include "data/TabelasComuns.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {

TDM4* DM4 = nullptr;

std::vector<Tabela> TDM4::DefineTabelas() {
  auto& c = SQLConnection4;
  const unsigned gravacao = kAfterPost | kAfterDelete;
  std::vector<Tabela> t;
  t.push_back({.cds = "Convenios", .consulta = "SQLDS_Convenios", .provedor = "DSetP_Convenios",
               .fonte = "DS_Convenios", .conexao = &c, .tabela = "CONVENIO",
               .chaves = {"CODIGOCONVENIO"}, .colunas = kCamposConvenio, .fim = " order by CONVENIO",
               .escrita = gravacao});
  t.push_back(TabelaReferencia(c, "Incompat", "INCOMPAT", {"SUBSTANCIA", "CODIGO"}));
  t.push_back(TabelaReferencia(c, "ItensAss", "ITENSASS", {"SUBSTANCIA", "CODIGOCOMP"}));
  t.push_back(TabelaReferencia(c, "Sinonimos", "SINONIMO", {"APELIDO"}));
  // SinonPesq is a second dataset over the same SINONIMO table, keyed the same way as Sinonimos.
  t.push_back(TabelaReferencia(c, "SinonPesq", "SINONIMO", {"APELIDO"}));
  t.push_back(TabelaReferencia(c, "Fornecedor", "FORNECED", {"CODIGO"}, gravacao));
  // Each of the four scale tables uses one name for both its dataset and its table, and each is
  // keyed by CODIGO plus DINAMIZACAO.
  for (const char* escala : {"HCH", "HDH", "HLM", "HFC"})
    t.push_back(TabelaReferencia(c, escala, escala, {"CODIGO", "DINAMIZACAO"}));
  t.push_back(TabelaReferencia(c, "Capsulas", "CAPSULAS", {"VOLUME"}));
  // An empty key list gives the table no key columns.
  t.push_back(TabelaReferencia(c, "FaixaCap", "FAIXACAP", {}));
  t.push_back(TabelaReferencia(c, "PrecoFra", "PRECOFRA", {}));
  t.push_back(TabelaReferencia(c, "CorCap", "CORCAP", {}));
  t.push_back(TabelaReferencia(c, "ConvUnid", "CONVUNID", {"UNIDORIG", "UNIDDEST"}));
  t.push_back(TabelaReferencia(c, "UIxGr", "UIXGR", {"VITAMINA"}));
  t.push_back(TabelaReferencia(c, "GruposF", "GRUPOSF", {}));
  t.push_back(TabelaReferencia(c, "Uso", "USO", {}));
  t.push_back(TabelaReferencia(c, "Excipientes", "EXCIPIEN", {"EXCIPIENTE"}));
  t.push_back(TabelaReferencia(c, "ExcipCor", "EXCIPCOR", {}, gravacao));
  t.push_back(TabelaReferencia(c, "CondEsp", "CONDESP", {"SUBSTANCIA"}));
  t.push_back(TabelaReferencia(c, "CliEsp", "CLIESP", {"NOMECLIENTE", "FONECLIENTE", "COMPONENTE"}));
  // NFiscal and Compras write only after a post, with a five-column and a four-column key.
  t.push_back(TabelaReferencia(c, "NFiscal", "NFISCAL", {"ESTACAO", "CODIGO", "DATA", "NOTAFISCAL", "CODIGOFORNECEDOR"},
                               kAfterPost, 0));
  t.push_back(TabelaReferencia(c, "Compras", "COMPRAS", {"ESTACAO", "CODCOMPRA", "DATA", "NOTAFISCAL"}, kAfterPost, 0));
  t.push_back(TabelaReferencia(c, "TabEmb", "TABEMB", {"CODIGO"}));
  t.push_back(TabelaReferencia(c, "FormaFar", "FORMAFAR", {"FORMAFARMA"}));
  t.push_back(TabelaReferencia(c, "COMPNOMES", "COMPONEN", {"CODIGO"}));
  t.push_back(TabelaReferencia(c, "TabPoso", "TABPOSO", {"CODIGO"}, kAfterPost));
  return t;
}

TDM4::TDM4() : ModuloDados("DM4") {
  PreparaConexao(SQLConnection4, "VeldDados", "win1252", kCaminhoDados);
}

void TDM4::DataModuleCreate() {
  // Closes the connection first, so ApontaConexao changes its address while the connection is not
  // open.
  SQLConnection4.Close();
  ApontaConexao(SQLConnection4, startup::Config().Valor("IP DO SERVIDOR CENTRAL"), kCaminhoDados);
}

}  // namespace veldorin::data
