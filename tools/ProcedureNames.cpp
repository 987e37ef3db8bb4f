// The procedure-name rule; see ProcedureNames.h.
#include "tools/ProcedureNames.h"

#include <string_view>

namespace veldorin::tools {
namespace {

constexpr std::string_view kAnonymous = "(anonymous namespace)";
constexpr char kAnonymousMark = '\x01';

// Calls f(index, depth) for every character; "operator" symbols do not count as brackets.
template <class F>
void Walk(const std::string& s, F f) {
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 8, "operator") == 0) {
      std::size_t j = i + 8;
      while (j < s.size() && std::string_view("<>=!+-*/%&|^~[]()->,").find(s[j]) != std::string_view::npos &&
             !(s[j] == '(' && j + 1 < s.size() && s[j + 1] != ')'))
        ++j;
      for (; i < j; ++i) f(i, -1);  // an operator's symbol is part of the name
      --i;
      continue;
    }
    const char c = s[i];
    if (c == ')' || c == '>' || c == ']' || c == '}') --depth;
    f(i, depth);
    if (c == '(' || c == '<' || c == '[' || c == '{') ++depth;
  }
}

}  // namespace

std::pair<std::string, std::string> SplitProcedureName(const std::string& demangled) {
  std::string s = demangled;
  for (std::size_t at; (at = s.find(kAnonymous)) != std::string::npos;) s.replace(at, kAnonymous.size(), 1, kAnonymousMark);
  if (const auto clone = s.find(" [clone"); clone != std::string::npos) s.erase(clone);
  // The parameter list: the last top-level "(...)" after which only qualifiers follow. An earlier
  // one belongs to the scope (a lambda inside "Outer::f(int) const") and stays in the name.
  std::size_t params = std::string::npos;
  {
    std::size_t open = std::string::npos;
    Walk(s, [&](std::size_t i, int depth) {
      if (depth == 0 && s[i] == '(') open = i;
      if (depth == 0 && s[i] == ')' && open != std::string::npos) {
        std::string_view rest = std::string_view(s).substr(i + 1);
        bool qualifiers = true;
        for (std::size_t at = 0; at < rest.size();) {
          if (rest[at] == ' ' || rest[at] == '&') {
            ++at;
            continue;
          }
          bool known = false;
          for (std::string_view word : {"const", "volatile", "noexcept"})
            if (rest.substr(at, word.size()) == word) {
              at += word.size();
              known = true;
              break;
            }
          if (!known) {
            qualifiers = false;
            break;
          }
        }
        if (qualifiers) params = open;
      }
    });
  }
  if (params != std::string::npos && params > 0) s.erase(params);
  // A leading return type ends at the last top-level space before the scope's first "(".
  std::size_t firstParen = std::string::npos;
  Walk(s, [&](std::size_t i, int depth) {
    if (depth == 0 && s[i] == '(' && firstParen == std::string::npos) firstParen = i;
  });
  std::size_t space = std::string::npos;
  Walk(s, [&](std::size_t i, int depth) {
    if (depth == 0 && s[i] == ' ' && i < firstParen && !(i >= 8 && s.compare(i - 8, 8, "operator") == 0)) space = i;
  });
  if (space != std::string::npos) s.erase(0, space + 1);
  std::size_t split = std::string::npos;
  Walk(s, [&](std::size_t i, int depth) {
    if (depth == 0 && s[i] == ':' && i + 1 < s.size() && s[i + 1] == ':') split = i;
  });
  std::string qualifier = split == std::string::npos ? "" : s.substr(0, split);
  std::string name = split == std::string::npos ? s : s.substr(split + 2);
  auto restore = [](std::string& t) {
    for (std::size_t at; (at = t.find(kAnonymousMark)) != std::string::npos;) t.replace(at, 1, kAnonymous);
    if (t.size() > 127) t.resize(127);
  };
  restore(qualifier);
  restore(name);
  return {qualifier, name};
}

}  // namespace veldorin::tools
