// The functions list of a library without our debug data, judged by readelf's dynamic symbol
// table: an address gets an exported name only when it lies inside that function's bytes.
#include <cxxabi.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "crash/report/EModuleFunctions.h"
#include "tests/support/Command.h"

namespace veldorin::crash {
namespace {

using test::RunCommand;
using test::ShellQuote;

struct TSymbol {
  std::uint64_t Start = 0, Size = 0;
  std::string Name;
};

std::string Demangle(const std::string& name) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                         &std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

// The defined functions of the library's dynamic symbol table as readelf lists them. The
// libraries here are linked at 0, so a value is also the offset from the load address.
std::vector<TSymbol> DynamicFunctions(const std::string& file) {
  std::vector<TSymbol> out;
  std::istringstream in(RunCommand("readelf -W --dyn-syms " + ShellQuote(file)).out);
  for (std::string row; std::getline(in, row);) {
    std::istringstream cells(row);
    std::string number, value, size, type, bind, visibility, section, name;
    if (!(cells >> number >> value >> size >> type >> bind >> visibility >> section >> name)) continue;
    if ((type != "FUNC" && type != "IFUNC") || section == "UND") continue;
    name = name.substr(0, name.find('@'));
    out.push_back({std::stoull(value, nullptr, 16), std::stoull(size, nullptr, 0), Demangle(name)});
  }
  return out;
}

std::string LibraryOf(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 && info.dli_fname ? info.dli_fname : "";
}

// At the first and last byte of every exported function, and at the byte after it, the list
// gives one of the names that cover the address, or none when no export covers it (the nearest
// export below ends long before: the C library's internal variants, its start code, Qt's
// static routines).
TEST(ModuleFunctions, NameOnlyTheAddressesInsideAnExportedFunction) {
  struct TCase {
    const char* Name;
    std::string File;
  };
  const TCase cases[] = {
      {"C library", LibraryOf(reinterpret_cast<const void*>(&std::strlen))},
      {"Qt core", "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(std::filesystem::exists(c.File)) << c.File;
    const std::vector<TSymbol> symbols = DynamicFunctions(c.File);
    ASSERT_GT(symbols.size(), 100u);
    std::vector<TSymbol> byStart = symbols;
    std::sort(byStart.begin(), byStart.end(), [](const TSymbol& a, const TSymbol& b) { return a.Start < b.Start; });
    std::uint64_t longest = 0;
    for (const TSymbol& s : symbols) longest = std::max(longest, s.Size);
    const TModuleFunctions functions(c.File);
    int uncovered = 0, errors = 0;
    for (const TSymbol& s : symbols) {
      if (s.Size == 0) continue;
      for (const std::uint64_t probe : {s.Start, s.Start + s.Size - 1, s.Start + s.Size}) {
        std::set<std::string> covering;
        const std::uint64_t from = probe >= longest ? probe - longest : 0;
        auto o = std::lower_bound(byStart.begin(), byStart.end(), from,
                                  [](const TSymbol& a, std::uint64_t v) { return a.Start < v; });
        for (; o != byStart.end() && o->Start <= probe; ++o)
          if (probe - o->Start < o->Size) covering.insert(o->Name);
        const std::string named = functions.FunctionAt(probe);
        if (covering.empty()) ++uncovered;
        const bool right = covering.empty() ? named.empty() : covering.count(named) == 1;
        if (!right && ++errors <= 5)
          ADD_FAILURE() << std::hex << "0x" << probe << " named \"" << named << "\", covered by "
                        << covering.size() << " exports";
      }
    }
    EXPECT_EQ(errors, 0);
    // The table has gaps to probe: addresses that no export covers.
    EXPECT_GT(uncovered, 10);
  }
}

}  // namespace
}  // namespace veldorin::crash
