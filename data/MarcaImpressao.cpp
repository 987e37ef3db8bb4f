/*
 * Reads and rewrites the printed mark by UTF-8 character positions, so a multi-byte first flag
 * still leaves the mark in the second character.
 */
#include "data/MarcaImpressao.h"

#include "platform/win/Cp1252.h"

namespace veldorin::data {

bool VetfImpresso(std::string_view vetf) { return win::Utf8Copy(vetf, 2, 1) == "1"; }

std::string VetfMarcadoImpresso(std::string_view vetf) {
  const std::string primeiro = vetf.empty() ? std::string(" ") : win::Utf8Left(vetf, 1);
  return primeiro + "1" + win::Utf8Copy(vetf, 3, vetf.size());
}

}  // namespace veldorin::data
