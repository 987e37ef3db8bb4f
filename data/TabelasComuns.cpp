/*
 * Builds the Tabela descriptions the data modules hand to their construction: each function fills
 * in the client dataset, query, provider and source names, the connection, the server table, its
 * key columns and its column list, and passes the write-through events and error limit straight
 * through. The order tables use fixed names, the same whichever connection is passed. The other
 * builders derive their names from the client dataset name with fixed prefixes. TabelaReferencia
 * composes its own select instead of taking a column list. No state is kept between calls.
 */
#include "data/TabelasComuns.h"

#include "data/Campos.h"

namespace veldorin::data {

Tabela TabelaPedidos(db::TSQLConnection& conexao, unsigned escrita, int maxErros) {
  Tabela t{.cds = "PEDIDOS", .consulta = "SQLDS_Pedidos", .provedor = "DSetP_Pedidos", .fonte = "DS_PEDIDOS",
           .conexao = &conexao, .tabela = "PEDIDOS", .chaves = {"ESTACAO", "NPEDIDO"}, .colunas = kCamposPedidos};
  // The header's limited select is kept apart from the column list, so one row is all that opening
  // the dataset fetches.
  t.inicio = "select First 1";  // one row until a rule or a screen filters it
  // The entries read as AddIndex's arguments: name, ';'-separated fields, options, descending
  // fields, case-insensitive fields. CONVDATA orders by CONVENIO then DATAPEDIDO, ignoring case on
  // CONVENIO alone. CONVDATADESC reverses both fields, because the option covers every field.
  // PACIENTE ignores case throughout.
  t.indices = {
      {"CONVDATA", "CONVENIO;DATAPEDIDO", {}, "", "CONVENIO"},
      {"CONVDATADESC", "CONVENIO;DATAPEDIDO", {.descending = true}, "", "CONVENIO"},
      {"NOMEDATADESC", "NOME;DATAPEDIDO", {.descending = true}, "", "NOME"},
      {"NOMENP", "NOME;NPEDIDO", {}, "", "NOME"},
      {"PACIENTE", "PACIENTE", {.caseInsensitive = true}},
      {"PK_PEDIDOS", "ESTACAO;NPEDIDO"},
  };
  t.escrita = escrita;
  // A limit of -1 has every row tried; with n >= 0, more than n failures undo the whole apply.
  t.maxErros = maxErros;
  return t;
}

// The keys identify an order line by station, order number and product code, with no client-side
// index.
Tabela TabelaItens(db::TSQLConnection& conexao, unsigned escrita, int maxErros) {
  return {.cds = "ITENS", .consulta = "SQLDS_Itens", .provedor = "DSetP_Itens", .fonte = "DS_ITENS",
          .conexao = &conexao, .tabela = "ITENS", .chaves = {"ESTACAO", "NPEDIDO", "CODPROD"},
          .colunas = kCamposItens, .escrita = escrita, .maxErros = maxErros};
}

Tabela TabelaEntregar(db::TSQLConnection& conexao, unsigned escrita, int maxErros) {
  return {.cds = "ENTREGAR", .consulta = "SQLDS_Entregar", .provedor = "DSetP_Entregar", .fonte = "DS_ENTREGAR",
          .conexao = &conexao, .tabela = "ENTREGAR", .chaves = {"ESTACAO", "PEDIDO"},
          .colunas = kCamposEntregar, .escrita = escrita, .maxErros = maxErros};
}

// PK_PEDIFORM repeats the full key, so a formula can be sought by station, order and formula
// number.
Tabela TabelaPediform(db::TSQLConnection& conexao, unsigned escrita, int maxErros) {
  return {.cds = "PEDIFORM", .consulta = "SQLDS_Pediform", .provedor = "DSetP_Pediform", .fonte = "DS_PEDIFORM",
          .conexao = &conexao, .tabela = "PEDIFORM", .chaves = {"ESTACAO", "NPEDIDO", "NFORMULA"},
          .colunas = kCamposPediform, .indices = {{"PK_PEDIFORM", "ESTACAO;NPEDIDO;NFORMULA"}},
          .ordem = "ESTACAO;NPEDIDO", .escrita = escrita, .maxErros = maxErros};
}

// OrdemN orders each formula's components by their Ordem column after the three leading key
// columns.
Tabela TabelaCompedid(db::TSQLConnection& conexao, unsigned escrita, int maxErros) {
  return {.cds = "COMPEDID", .consulta = "SQLDS_Compedid", .provedor = "DSetP_Compedid", .fonte = "DS_COMPEDID",
          .conexao = &conexao, .tabela = "COMPEDID", .chaves = {"ESTACAO", "NPEDIDO", "NFORMULA", "COMPONENTE"},
          .colunas = kCamposCompedid, .indices = {{"OrdemN", "Estacao;NPedido;NFormula;Ordem"}},
          .escrita = escrita, .maxErros = maxErros};
}

// No escrita or maxErros is given, so both keep Tabela's defaults. For cds "X" the names become
// SQLDS_X, DSP_X and DS_X, with the provider prefix DSP_ rather than DSetP_.
Tabela TabelaCompedidPesquisa(db::TSQLConnection& conexao, const std::string& cds) {
  return {.cds = cds, .consulta = "SQLDS_" + cds, .provedor = "DSP_" + cds, .fonte = "DS_" + cds,
          .conexao = &conexao, .tabela = "COMPEDID", .chaves = {"ESTACAO", "NPEDIDO", "NFORMULA", "COMPONENTE"},
          .colunas = kCamposCompedid};
}

Tabela TabelaEstLote(db::TSQLConnection& conexao, const std::string& cds, const std::string& fonte,
                     unsigned escrita, int maxErros) {
  // The source name comes from the caller rather than from cds.
  return {.cds = cds, .consulta = "SQLDS_" + cds, .provedor = "DSetP_" + cds, .fonte = fonte,
          .conexao = &conexao, .tabela = "ESTLOTE", .chaves = {"LOTE", "FORNECEDOR", "CODIGO", "LABORATORIO"},
          .colunas = kCamposEstLote, .escrita = escrita, .maxErros = maxErros};
}

// Example: tabela "T" with chaves {"ESTACAO", "CODIGO"} yields "select * from T order by ESTACAO,
// CODIGO". Empty chaves yield a plain "select * from T" with no order.
Tabela TabelaReferencia(db::TSQLConnection& conexao, const std::string& cds, const std::string& tabela,
                        std::vector<std::string> chaves, unsigned escrita, int maxErros) {
  std::string ordem;
  for (const auto& c : chaves) ordem += (ordem.empty() ? " order by " : ", ") + c;
  // The select is built from tabela and ordem, never from chaves, so moving chaves into the same
  // initializer does not affect it.
  return {.cds = cds, .consulta = "SQLDS_" + cds, .provedor = "DSetP_" + cds, .fonte = "DS_" + cds,
          .conexao = &conexao, .tabela = tabela, .chaves = std::move(chaves), .todasColunas = false,
          .select = "select * from " + tabela + ordem, .escrita = escrita, .maxErros = maxErros};
}

}  // namespace veldorin::data
