// Check digits of Brazilian taxpayer numbers, by the registers' modulo-11 rule: CNPJ (company,
// 14 digits) and CPF (person, 11 digits). The text is taken as typed: punctuation makes it
// invalid by length. An empty text is valid; callers that require a number test for that.
#pragma once
#include <string_view>

namespace veldorin::screens {

bool ValidaCNPJ(std::string_view text);
bool ValidaCPF(std::string_view text);

}  // namespace veldorin::screens
