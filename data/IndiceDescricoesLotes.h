// The lots' descriptions kept in memory so that the description search need not read every lot:
// the distinct (code, description as the database upper-cases it) pairs of ESTLOTE, read once and
// again when older than the given age. It only proposes product codes; the search itself still
// runs in the database with all its conditions, so a proposed row is always exact. A product
// whose lots appeared after the reading is missed only while other products match: when none
// match, the caller asks the database directly. GUI thread only.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/SQLConnection.h"

namespace veldorin::data {

class IndiceDescricoesLotes final {
 public:
  explicit IndiceDescricoesLotes(std::chrono::seconds idadeMaxima = std::chrono::minutes(10))
      : idade_maxima_(idadeMaxima) {}

  // The codes whose upper-cased lot description contains `padrao` (compared as the database's
  // LIKE '%padrao%' compares); nullopt when the index cannot answer: a pattern with LIKE's
  // wildcards, or more codes than one statement should list.
  std::optional<std::vector<std::string>> Codigos(db::TSQLConnection& conexao, const std::string& padrao);
  // The next question reads the lots again.
  void Esquece() { lido_.reset(); }

  static constexpr size_t kMaximoDeCodigos = 400;

 private:
  struct Entrada {
    std::string descricao;  // upper-cased by the database
    std::string codigo;
  };
  std::chrono::seconds idade_maxima_;
  std::optional<std::chrono::steady_clock::time_point> lido_;
  std::vector<Entrada> entradas_;
};

}  // namespace veldorin::data
