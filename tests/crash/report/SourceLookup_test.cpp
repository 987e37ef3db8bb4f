// Source lookup over the debug data the build step stores, judged by addr2line (binutils' own
// DWARF reader). Names compare under the procedure-name rule of tools/ProcedureNames.h.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "crash/report/ESourceInfo.h"
#include "tests/support/Command.h"
#include "tools/ProcedureNames.h"

namespace veldorin::crash {
namespace {

using test::RunCommand;
using test::ShellQuote;

constexpr std::uintptr_t kBase = 0x7f0000000000;  // where the module is pretended to be

struct FunctionRange {
  std::uint64_t Start, Size;
};

std::vector<FunctionRange> Functions(const std::string& file) {
  std::vector<FunctionRange> out;
  std::istringstream in(RunCommand("nm -S --defined-only " + ShellQuote(file)).out);
  std::string row;
  while (std::getline(in, row)) {
    unsigned long long start = 0, size = 0;
    char type = 0;
    if (std::sscanf(row.c_str(), "%llx %llx %c", &start, &size, &type) == 3 && size > 0 &&
        (type == 't' || type == 'T' || type == 'W' || type == 'w')) {
      out.push_back({start, size});
    }
  }
  return out;
}

struct Frame {
  std::string Function, File;
  int Line = 0;
};

// addr2line's frames per address (innermost first; one frame without -i).
std::map<std::uint64_t, std::vector<Frame>> Addr2Line(const std::string& file, const std::vector<std::uint64_t>& addresses,
                                                      bool inlines) {
  std::string input;
  for (auto a : addresses) input += "0x" + (std::ostringstream() << std::hex << a).str() + "\n";
  const auto result = RunCommand("addr2line -a -f -C " + std::string(inlines ? "-i " : "") + "-e " + ShellQuote(file), input);
  std::map<std::uint64_t, std::vector<Frame>> out;
  std::istringstream in(result.out);
  std::string row;
  std::uint64_t current = 0;
  while (std::getline(in, row)) {
    if (row.starts_with("0x")) {
      current = std::stoull(row, nullptr, 16);
      continue;
    }
    Frame f;
    f.Function = row;
    std::string where;
    std::getline(in, where);
    where = where.substr(0, where.find(" (discriminator"));
    const auto colon = where.rfind(':');
    f.File = std::filesystem::path(where.substr(0, colon)).filename().string();
    f.Line = std::atoi(where.c_str() + colon + 1);
    out[current].push_back(f);
  }
  return out;
}

std::string RuleName(const std::string& demangled) {
  const auto [qualifier, name] = tools::SplitProcedureName(demangled);
  return qualifier.empty() ? name : qualifier + "." + name;
}

std::string OurName(const TZorvakSourceInfo& info) {
  return info.ClassName.empty() ? info.ProcedureName : info.ClassName + "." + info.ProcedureName;
}

class SourceLookupTest : public ::testing::TestWithParam<const char*> {};

std::vector<std::uint64_t> StartsAndSamples(const std::vector<FunctionRange>& functions) {
  std::vector<std::uint64_t> addresses;
  for (const auto& f : functions) {
    addresses.push_back(f.Start);
  }
  std::mt19937 rng(2026);
  for (int i = 0; i < 1000; ++i) {
    const auto& f = functions[rng() % functions.size()];
    addresses.push_back(f.Start + rng() % f.Size);
  }
  return addresses;
}

TEST(SourceLookup, AtO0UnitProcedureAndLineEqualAddr2Line) {
  const std::string file = LOOKUP_TARGET_O0;
  TModuleRegistry registry;
  registry.RegisterModule(kBase, file, true, 1u << 30);
  ASSERT_TRUE(registry.GetModuleInfoByHandle(kBase)->DataValid);
  const auto addresses = StartsAndSamples(Functions(file));
  // Even at -O0 the library's always-inline helpers are inlined: the procedure is the outermost
  // frame, unit and line are the innermost one's (the line table's).
  const auto reference = Addr2Line(file, addresses, true);
  int compared = 0, wrong = 0, unitOnly = 0;
  for (auto a : addresses) {
    const Frame& f = reference.at(a).front();
    const Frame& outer = reference.at(a).back();
    if (f.Function == "??" || f.File == "??") continue;  // start-up code without debug data
    TZorvakSourceInfo info;
    GetSourceInfo(kBase + a, 1, info, false, 0, registry);
    ++compared;
    // addr2line names the compilation unit's file for a header's out-of-line copy that opens a
    // section of its own, where the line table (and objdump's decoding of it) names the header;
    // such a unit difference alone is counted apart.
    const bool sameButUnit = OurName(info) == RuleName(outer.Function) && info.Line == f.Line;
    if (sameButUnit && info.UnitName != f.File && f.File == "lookup_target.cpp") {
      ++unitOnly;
      continue;
    }
    const bool same = info.UnitName == f.File && sameButUnit;
    if (!same && ++wrong <= 10) {
      ADD_FAILURE() << std::hex << a << std::dec << ": ours " << info.UnitName << " " << OurName(info) << " " << info.Line
                    << ", addr2line " << f.File << " " << RuleName(outer.Function) << " " << f.Line;
    }
    if (same) {
      EXPECT_EQ(info.Kind, TSourceInfoKind::Line);
    }
  }
  EXPECT_GT(compared, 1000);
  EXPECT_EQ(wrong, 0) << "of " << compared;
  EXPECT_LT(unitOnly * 100, compared) << "unit differences";
}

TEST(SourceLookup, AtO2ProcedureIsTheOutermostInlineFrame) {
  const std::string file = LOOKUP_TARGET_O2;
  TModuleRegistry registry;
  registry.RegisterModule(kBase, file, true, 1u << 30);
  const auto addresses = StartsAndSamples(Functions(file));
  const auto reference = Addr2Line(file, addresses, true);
  int compared = 0, wrong = 0;
  for (auto a : addresses) {
    const Frame& outer = reference.at(a).back();
    if (outer.Function == "??" || outer.File == "??") continue;  // start-up code without debug data
    TZorvakSourceInfo info;
    GetSourceInfo(kBase + a, 1, info, false, 0, registry);
    ++compared;
    if (OurName(info) != RuleName(outer.Function) && ++wrong <= 10) {
      ADD_FAILURE() << std::hex << a << std::dec << ": ours " << OurName(info) << ", addr2line " << RuleName(outer.Function);
    }
  }
  EXPECT_GT(compared, 900);
  EXPECT_EQ(wrong, 0) << "of " << compared;
}

TEST(SourceLookup, AddressOutsideEveryModuleHasKindZero) {
  TModuleRegistry registry;
  TZorvakSourceInfo info;
  GetSourceInfo(0x1234, 7, info, true, 2, registry);
  EXPECT_EQ(info.Kind, TSourceInfoKind::NoModule);
  EXPECT_EQ(info.ThreadId, 7u);
  EXPECT_EQ(info.StartFlag, 1);
  EXPECT_EQ(info.ThreadCategory, 2);
}

TEST(SourceLookup, ModuleWithoutDebugDataGivesModuleOnly) {
  TModuleRegistry registry;
  registry.RegisterModule(kBase, "/bin/true", true, 1 << 20);
  TZorvakSourceInfo info;
  GetSourceInfo(kBase + 0x2000, 1, info, false, 0, registry);
  EXPECT_EQ(info.Kind, TSourceInfoKind::ModuleOnly);
  EXPECT_NE(info.Module, nullptr);
  EXPECT_EQ(info.Line, 0);
}

}  // namespace
}  // namespace veldorin::crash

namespace veldorin::crash {
namespace {

// The line offset counts lines from the procedure's first line: 0 at its first instruction,
// framed (-O0) or not (-O2), and addr2line's line minus the first line inside it.
TEST(SourceLookup, LineOffsetAgainstAddr2Line) {
  for (const std::string file : {LOOKUP_TARGET_O0, LOOKUP_TARGET_O2}) {
    TModuleRegistry registry;
    registry.RegisterModule(kBase, file, true, 1u << 30);
    const auto functions = Functions(file);
    std::vector<std::uint64_t> addresses;
    for (const auto& f : functions)
      for (std::uint64_t k = 0; k < f.Size; k += 4) addresses.push_back(f.Start + k);
    const auto reference = Addr2Line(file, addresses, false);
    int starts = 0, inner = 0;
    for (const auto& f : functions) {
      const Frame& first = reference.at(f.Start).front();
      if (first.File == "??" || first.Line == 0) continue;
      TZorvakSourceInfo atStart;
      GetSourceInfo(kBase + f.Start, 1, atStart, false, 0, registry);
      if (atStart.Kind != TSourceInfoKind::Line || atStart.Line != first.Line) continue;
      ++starts;
      EXPECT_EQ(atStart.LineOffset, 0) << file << " " << first.Function;
      // Inside the routine, while the line table stays in its file and routine.
      for (std::uint64_t k = 4; k < f.Size; k += 4) {
        const Frame& here = reference.at(f.Start + k).front();
        if (here.File != first.File || here.Function != first.Function) break;
        TZorvakSourceInfo info;
        GetSourceInfo(kBase + f.Start + k, 1, info, false, 0, registry);
        if (info.UnitName != atStart.UnitName || info.ProcedureName != atStart.ProcedureName) break;
        ++inner;
        EXPECT_EQ(info.LineOffset, std::max(0, here.Line - first.Line)) << file << " " << first.Function << "+" << k;
      }
    }
    EXPECT_GT(starts, 3) << file;
    EXPECT_GT(inner, 10) << file;
  }
}

// Offsets count from the routine's first line also after code of another file (inlined header
// code) inside it; a routine for which addr2line knows no line (the start code) gets none.
TEST(SourceLookup, OffsetsCountFromTheRoutinesFirstLineAcrossOtherFiles) {
  for (const std::string file : {LOOKUP_TARGET_O0, LOOKUP_TARGET_O2}) {
    TModuleRegistry registry;
    registry.RegisterModule(kBase, file, true, 1u << 30);
    const auto functions = Functions(file);
    std::vector<std::uint64_t> addresses;
    for (const auto& f : functions)
      for (std::uint64_t k = 0; k < f.Size; ++k) addresses.push_back(f.Start + k);
    const auto reference = Addr2Line(file, addresses, false);
    int afterOtherFile = 0, withoutLine = 0;
    for (const auto& f : functions) {
      const Frame& first = reference.at(f.Start).front();
      TZorvakSourceInfo atStart;
      GetSourceInfo(kBase + f.Start, 1, atStart, false, 0, registry);
      if (first.File == "??" || first.Line == 0) {
        bool anyLine = false;
        for (std::uint64_t k = 0; k < f.Size; ++k) anyLine |= reference.at(f.Start + k).front().Line != 0;
        if (!anyLine) {
          ++withoutLine;
          for (std::uint64_t k = 0; k < f.Size; ++k) {
            TZorvakSourceInfo info;
            GetSourceInfo(kBase + f.Start + k, 1, info, false, 0, registry);
            EXPECT_EQ(info.Line, 0) << file << " " << first.Function << "+" << k << " " << info.UnitName;
          }
        }
        continue;
      }
      if (atStart.Kind != TSourceInfoKind::Line || atStart.Line != first.Line) continue;
      bool left = false;
      for (std::uint64_t k = 1; k < f.Size; ++k) {
        const Frame& here = reference.at(f.Start + k).front();
        if (here.File != first.File || here.Function != first.Function) {
          left = true;
          continue;
        }
        TZorvakSourceInfo info;
        GetSourceInfo(kBase + f.Start + k, 1, info, false, 0, registry);
        if (info.UnitName != atStart.UnitName || info.ProcedureName != atStart.ProcedureName || info.Line != here.Line)
          continue;
        if (left) ++afterOtherFile;
        EXPECT_EQ(info.LineOffset, std::max(0, here.Line - first.Line))
            << file << " " << first.Function << "+" << k << " line " << here.Line;
      }
    }
    EXPECT_GT(withoutLine, 0) << file;
    if (file == LOOKUP_TARGET_O2) {
      EXPECT_GT(afterOtherFile, 3) << file;
    }
  }
}

// The compiler's clones keep their whole name in the procedure, as addr2line -f -C gives it: no
// class is made of the part before a clone suffix.
TEST(SourceLookup, CloneNamesAreTheProcedureAsAddr2LineNamesThem) {
  const std::string file = CLONE_LIBRARY;
  TModuleRegistry registry;
  registry.RegisterModule(kBase, file, true, 1u << 20);
  std::vector<std::uint64_t> addresses;
  for (const auto& f : Functions(file)) addresses.push_back(f.Start);
  const auto reference = Addr2Line(file, addresses, false);
  const std::string symbols = RunCommand("nm " + ShellQuote(file)).out;
  for (const char* clone : {"read_row.localalias", "scale.constprop.0"})
    EXPECT_NE(symbols.find(clone), std::string::npos) << "the compiler made no " << clone;
  int compared = 0;
  for (const auto a : addresses) {
    const Frame& f = reference.at(a).front();
    if (f.File == "??") continue;
    const auto [qualifier, name] = tools::SplitProcedureName(f.Function);
    TZorvakSourceInfo info;
    GetSourceInfo(kBase + a, 1, info, false, 0, registry);
    ++compared;
    EXPECT_EQ(info.ClassName, qualifier) << std::hex << a;
    EXPECT_EQ(info.ProcedureName, name) << std::hex << a;
  }
  EXPECT_GE(compared, 7);
  // Names stored without their source name (code without a routine entry) split the same way.
  struct TCase {
    const char* stored;
    std::size_t dot;
  };
  for (const TCase c : {TCase{"read_row.localalias", std::string::npos}, TCase{"foo.part.0", std::string::npos},
                        TCase{"foo.isra.0.cold", std::string::npos}, TCase{"foo.lto_priv.3", std::string::npos},
                        TCase{"Ledger.Add", 6}, TCase{"ns::Ledger.Add.cold", 10}, TCase{".Add", 0},
                        TCase{"Ledger.cold_path", 6}, TCase{"Ledger.7", 6}})
    EXPECT_EQ(ClassDotOf(c.stored), c.dot) << c.stored;
}

// A lambda keeps its "{lambda(...)#N}" scope, also inside a function whose own parameters are
// part of that scope; the last parameter list and its qualifiers go.
TEST(SourceLookup, LambdaNamesKeepTheirScope) {
  struct TCase {
    const char* demangled;
    const char* qualifier;
    const char* name;
  };
  const TCase cases[] = {
      {"pharmacy::stock::Ledger::CountAbove(double) const::{lambda(pharmacy::stock::Lot const&)#1}::operator()"
       "(pharmacy::stock::Lot const&) const",
       "pharmacy::stock::Ledger::CountAbove(double) const::{lambda(pharmacy::stock::Lot const&)#1}", "operator()"},
      {"main::{lambda(pharmacy::stock::Lot const&)#1}::operator()(pharmacy::stock::Lot const&) const",
       "main::{lambda(pharmacy::stock::Lot const&)#1}", "operator()"},
      {"int pharmacy::stock::Ledger::CountIf<main::{lambda(int)#1}>(main::{lambda(int)#1}) const",
       "pharmacy::stock::Ledger", "CountIf<main::{lambda(int)#1}>"},
      {"std::vector<int, std::allocator<int> > ns::Make(int)", "ns", "Make"},
      {"ns::Ledger::operator()(int) &&", "ns::Ledger", "operator()"},
      {"foo(int) [clone .cold]", "", "foo"},
  };
  for (const TCase& c : cases) {
    const auto [qualifier, name] = tools::SplitProcedureName(c.demangled);
    EXPECT_EQ(qualifier, c.qualifier) << c.demangled;
    EXPECT_EQ(name, c.name) << c.demangled;
  }
  // The lambda of the lookup target, as its debug data names it.
  const std::string file = LOOKUP_TARGET_O0;
  TModuleRegistry registry;
  registry.RegisterModule(kBase, file, true, 1u << 30);
  const std::string symbols = RunCommand("nm -C " + ShellQuote(file) + " | grep 'CountAbove(double) const::{lambda.*}::operator()'").out;
  ASSERT_FALSE(symbols.empty());
  TZorvakSourceInfo info;
  GetSourceInfo(kBase + std::stoull(symbols.substr(0, 16), nullptr, 16), 1, info, false, 0, registry);
  EXPECT_NE(info.ClassName.find("CountAbove(double) const::{lambda("), std::string::npos) << info.ClassName;
}

}  // namespace
}  // namespace veldorin::crash
