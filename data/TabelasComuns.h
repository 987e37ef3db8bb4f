// Rows shared by several modules: the order tables (same columns in the main, interface and
// backup databases) with their client-side indexes.
#pragma once
#include "data/ModuloDados.h"

namespace veldorin::data {

// PEDIDOS, ITENS, ENTREGAR, PEDIFORM and COMPEDID on `conexao`, writing through after the
// given events with `maxErros`.
Tabela TabelaPedidos(db::TSQLConnection& conexao, unsigned escrita, int maxErros);
Tabela TabelaItens(db::TSQLConnection& conexao, unsigned escrita, int maxErros);
Tabela TabelaEntregar(db::TSQLConnection& conexao, unsigned escrita, int maxErros);
Tabela TabelaPediform(db::TSQLConnection& conexao, unsigned escrita, int maxErros);
Tabela TabelaCompedid(db::TSQLConnection& conexao, unsigned escrita, int maxErros);
// A search copy of COMPEDID under another client dataset name.
Tabela TabelaCompedidPesquisa(db::TSQLConnection& conexao, const std::string& cds);
// ESTLOTE under the given client dataset name.
Tabela TabelaEstLote(db::TSQLConnection& conexao, const std::string& cds, const std::string& fonte,
                     unsigned escrita, int maxErros);

// A reference table read as a whole ("select * from" it, ordered by its key), opened on demand.
Tabela TabelaReferencia(db::TSQLConnection& conexao, const std::string& cds, const std::string& tabela,
                        std::vector<std::string> chaves, unsigned escrita = 0, int maxErros = -1);

}  // namespace veldorin::data
