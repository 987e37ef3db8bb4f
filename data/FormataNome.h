// The name formatter of the requisition header and searches: trimmed, single blanks, words
// capitalised, particles in lower case, middle words shortened to their initial.
#pragma once
#include <string>

namespace veldorin::data {

std::string FormataNome(const std::string& texto);

}  // namespace veldorin::data
