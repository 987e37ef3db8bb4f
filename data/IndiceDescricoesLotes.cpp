/*
 * Answers the description search from a cached list of lot descriptions and codes. All of ESTLOTE
 * is read again only when nothing was read yet or the last reading is older than the maximum age.
 */
#include "data/IndiceDescricoesLotes.h"

#include <algorithm>

namespace veldorin::data {

std::optional<std::vector<std::string>> IndiceDescricoesLotes::Codigos(db::TSQLConnection& conexao,
                                                                      const std::string& padrao) {
  if (padrao.find_first_of("%_") != std::string::npos) return std::nullopt;
  const auto agora = std::chrono::steady_clock::now();
  if (!lido_ || agora - *lido_ > idade_maxima_) {
    std::vector<Entrada> novas;
    auto cursor = conexao.Query("select distinct Upper(DESCRICAO), CODIGO from ESTLOTE");
    while (cursor->Next()) novas.push_back({(*cursor)[0].AsString(), (*cursor)[1].AsString()});
    entradas_ = std::move(novas);
    lido_ = agora;
  }
  std::vector<std::string> codigos;
  for (const auto& e : entradas_) {
    // This is a case-sensitive substring test against upper-cased descriptions, and an empty
    // pattern matches every entry.
    if (e.descricao.find(padrao) == std::string::npos) continue;
    codigos.push_back(e.codigo);
  }
  // A product with several lot descriptions is listed once.
  std::sort(codigos.begin(), codigos.end());
  codigos.erase(std::unique(codigos.begin(), codigos.end()), codigos.end());
  if (codigos.size() > kMaximoDeCodigos) return std::nullopt;
  return codigos;
}

}  // namespace veldorin::data
