/*
 * Turns user names, passwords and rights texts into their stored form, and checks a right against
 * a user. Each text is upper-cased where needed and taken as Windows-1252 bytes. Each byte at
 * 1-based position p is shifted by p + 1, mod 256, and the result is turned back into UTF-8 for
 * storage. A right at position p is granted when un-shifting its byte gives the code of the user
 * name's first letter.
 */
#include "screens/Credenciais.h"

#include <algorithm>

#include "platform/win/Cp1252.h"

namespace veldorin::screens {
namespace {

unsigned char PrimeiraLetra(std::string_view nome) {
  std::string bytes = win::Utf8ToCp1252(win::UpperCase(nome));
  // An empty name gives 0. A right then matches only a stored byte equal to p + 1.
  return bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]);
}

}  // namespace

std::string CodificaCredencial(std::string_view text) {
  std::string bytes = win::Utf8ToCp1252(win::UpperCase(text));
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((static_cast<unsigned char>(bytes[i]) + (i + 1) + 1) % 256);
  return win::Cp1252ToUtf8(bytes);
}

bool TemDireito(std::string_view acesso, std::string_view nome_usuario, int p) {
  std::string bytes = win::Utf8ToCp1252(acesso);
  if (p < 1 || static_cast<size_t>(p) > bytes.size()) return false;
  auto b = static_cast<unsigned char>(bytes[static_cast<size_t>(p) - 1]);
  // The subtraction is done in unsigned char, so it wraps like the encoding. A stored 1 at p = 1
  // gives 1 - 2 = 255.
  return static_cast<unsigned char>(b - (p + 1)) == PrimeiraLetra(nome_usuario);
}

std::string CodificaDireitos(std::string_view nome_usuario, const std::vector<int>& rights,
                             size_t length) {
  unsigned char first = PrimeiraLetra(nome_usuario);
  std::string bytes;
  for (size_t p = 1; p <= length; ++p) {
    auto on = static_cast<unsigned char>(first + p + 1);
    bool granted = std::find(rights.begin(), rights.end(), static_cast<int>(p)) != rights.end();
    bytes += static_cast<char>(granted ? on : (on == '0' ? '1' : '0'));
  }
  return win::Cp1252ToUtf8(bytes);
}

}  // namespace veldorin::screens
