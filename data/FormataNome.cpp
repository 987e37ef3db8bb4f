/*
 * Reshapes a typed name for the requisition header. It splits on spaces alone and drops empty
 * words. It capitalises each word by its ASCII letters and keeps particles in lower case. It then
 * keeps the first two words and the last one, plus the third when the second is a particle. Other
 * middle words become initials, and middle particles are dropped.
 */
#include "data/FormataNome.h"

#include <utility>
#include <vector>

namespace veldorin::data {
namespace {

// Case changes touch a to z only: accented letters stay as typed.
char Maiuscula(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Minusculas(std::string s) {
  for (char& c : s) c = Minuscula(c);
  return s;
}

bool Particula(const std::string& palavra) {
  const std::string p = Minusculas(palavra);
  return p == "de" || p == "da" || p == "do" || p == "das" || p == "dos";
}

}  // namespace

std::string FormataNome(const std::string& texto) {
  std::vector<std::string> palavras;
  std::string atual;
  for (char c : texto) {
    if (c == ' ') {
      if (!atual.empty()) palavras.push_back(std::exchange(atual, {}));
    } else {
      atual += c;
    }
  }
  if (!atual.empty()) palavras.push_back(atual);
  // Words past the twentieth are dropped before any rule applies, so the twentieth word becomes
  // the last and is kept whole.
  if (palavras.size() > 20) palavras.resize(20);
  if (palavras.empty()) return {};

  bool segunda_particula = false;
  for (size_t i = 0; i < palavras.size(); ++i) {
    auto& p = palavras[i];
    if (Particula(p)) {
      p = Minusculas(p);
      if (i == 1) segunda_particula = true;
    } else {
      p = Minusculas(p);
      p[0] = Maiuscula(p[0]);
    }
  }
  std::vector<std::string> resultado;
  for (size_t i = 0; i < palavras.size(); ++i) {
    const auto& p = palavras[i];
    // Example: "MARIA DA SILVA SANTOS COSTA" keeps Maria, da and Silva (because a particle was
    // second), shortens Santos to "S." and keeps Costa, giving "Maria da Silva S. Costa".
    if (i < 2 || i + 1 == palavras.size() || (i == 2 && segunda_particula)) {
      resultado.push_back(p);
    } else if (!Particula(p)) {
      // The first character of a UTF-8 word may take several bytes.
      size_t n = 1;
      while (n < p.size() && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) ++n;
      resultado.push_back(p.substr(0, n) + ".");
    }
  }
  std::string saida;
  for (const auto& p : resultado) saida += (saida.empty() ? "" : " ") + p;
  return saida;
}

}  // namespace veldorin::data
