#include "screens/ValidaDocumentos.h"

#include <array>

namespace veldorin::screens {
namespace {

int Digito(int sum) {
  int r = sum % 11;
  return r < 2 ? 0 : 11 - r;
}

// Base digits, their two weight rows and the check characters after them. A character that is
// not a digit, even in a check position, makes the number invalid rather than raising.
template <size_t N>
bool Valida(std::string_view text, const std::array<int, N>& pesos1, const std::array<int, N>& pesos2) {
  if (text.empty()) return true;
  if (text.size() != N + 2) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  int s1 = 0, s2 = 0;
  for (size_t i = 0; i < N; ++i) {
    s1 += (text[i] - '0') * pesos1[i];
    s2 += (text[i] - '0') * pesos2[i];
  }
  int d1 = Digito(s1);
  int d2 = Digito(s2 + 2 * d1);
  return text[N] - '0' == d1 && text[N + 1] - '0' == d2;
}

}  // namespace

bool ValidaCNPJ(std::string_view text) {
  return Valida<12>(text, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3});
}

bool ValidaCPF(std::string_view text) {
  return Valida<9>(text, {10, 9, 8, 7, 6, 5, 4, 3, 2}, {11, 10, 9, 8, 7, 6, 5, 4, 3});
}

}  // namespace veldorin::screens
