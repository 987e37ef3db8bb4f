// A module's exported functions; see EModuleFunctions.h.
#include "crash/report/EModuleFunctions.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace veldorin::crash {
namespace {

std::string Demangled(const std::string& name) {
  if (!name.starts_with("_Z")) return name;
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                         &std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

// An alias the library exports for its own use ("__libc_malloc" beside "malloc") comes after.
bool Plainer(const std::string& a, const std::string& b) {
  const auto underscores = [](const std::string& s) { return s.find_first_not_of('_'); };
  if (underscores(a) != underscores(b)) return underscores(a) < underscores(b);
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

std::string TModuleFunctions::FunctionAt(std::uint64_t offset) const {
  std::call_once(read_, [this] {
    functions_ = ReadElfDynamicFunctions(fileName_);
    for (const TElfFunction& f : functions_) longest_ = std::max(longest_, f.Size);
  });
  auto it = std::upper_bound(functions_.begin(), functions_.end(), offset,
                             [](std::uint64_t o, const TElfFunction& f) { return o < f.Offset; });
  // A name only for an address inside the function: the nearest export below may end long
  // before it (a static routine, an internal variant of the library's own).
  const TElfFunction* best = nullptr;
  for (; it != functions_.begin() && offset - std::prev(it)->Offset < longest_; --it) {
    const TElfFunction& f = *std::prev(it);
    if (offset - f.Offset >= f.Size) continue;
    if (best && f.Offset < best->Offset) break;
    if (!best || Plainer(f.Name, best->Name)) best = &f;
  }
  return best ? Demangled(best->Name) : std::string();
}

}  // namespace veldorin::crash
