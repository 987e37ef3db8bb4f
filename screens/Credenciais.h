// The stored credential form that the pharmacy system's programs share for USUARIOS, and the
// rights encoding of ACESSO. The form itself is not documented by the other programs; we assume
// the rights column's shift for both: each character of the upper-cased text, as a
// Windows-1252 code c at position p (from 1), is stored as the byte (c + p + 1) mod 256.
// A site whose other programs write another form adjusts CodificaCredencial alone.
// Texts are UTF-8; bytes that are not Windows-1252 characters travel as U+0081 etc.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace veldorin::screens {

// The stored form of a user name or password (upper-cased first).
std::string CodificaCredencial(std::string_view text);

// Whether right p (from 1) is granted: the byte at p minus (p + 1), mod 256, equals the code of
// the first letter of the upper-cased user name.
bool TemDireito(std::string_view acesso, std::string_view nome_usuario, int p);

// An ACESSO text granting exactly `rights` to the user, `length` positions long; positions not
// granted hold '0' (or '1' where '0' would grant).
std::string CodificaDireitos(std::string_view nome_usuario, const std::vector<int>& rights,
                             size_t length = 20);

}  // namespace veldorin::screens
