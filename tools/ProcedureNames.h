// The name rule of procedures in our debug data, also the rule that tests compare addr2line's
// names by. From a demangled C++ name: the last parameter list and what follows it (cv and ref
// qualifiers, "[clone ...]") are dropped (an enclosing function's, in the scope of a lambda, stays),
// so is a leading return type; the rest splits at its last
// "::" outside brackets into the qualifier ("ns::Class") and the procedure ("Method"); each part
// is cut to 127 bytes.
#pragma once
#include <string>
#include <utility>

namespace veldorin::tools {

// {qualifier, procedure}; the qualifier is empty for a free name.
std::pair<std::string, std::string> SplitProcedureName(const std::string& demangled);

}  // namespace veldorin::tools
