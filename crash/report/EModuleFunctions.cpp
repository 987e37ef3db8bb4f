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

std::string TModuleFunctions::NearestFunction(std::uint64_t offset) const {
  std::call_once(read_, [this] { functions_ = ReadElfDynamicFunctions(fileName_); });
  auto it = std::upper_bound(functions_.begin(), functions_.end(), offset,
                             [](std::uint64_t o, const TElfFunction& f) { return o < f.Offset; });
  if (it == functions_.begin()) return "";
  const std::uint64_t start = std::prev(it)->Offset;
  const std::string* best = nullptr;
  for (auto k = it; k != functions_.begin() && std::prev(k)->Offset == start; --k)
    if (!best || Plainer(std::prev(k)->Name, *best)) best = &std::prev(k)->Name;
  return Demangled(*best);
}

}  // namespace veldorin::crash
