// The printed mark of a requisition: the second character of its `VETF` flags is "1" once the
// requisition was printed or closed. Read and written by character, never by byte.
#pragma once
#include <string>
#include <string_view>

namespace veldorin::data {

// True when the second character of the flags is "1".
bool VetfImpresso(std::string_view vetf);

// The flags with the printed mark set: the first character (a space when the flags are empty),
// "1", then the flags from their third character on.
std::string VetfMarcadoImpresso(std::string_view vetf);

}  // namespace veldorin::data
