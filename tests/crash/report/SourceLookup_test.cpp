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
#include "tests/support/TempDir.h"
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

// Every row names one place: the routine that holds the frame, and for code inlined into it the
// line of the call, as the outermost of addr2line's inline frames (its last with -i).
void ExpectOutermostFrames(const std::string& file, const TModuleRegistry& registry, const std::vector<std::uint64_t>& addresses,
                           int atLeast) {
  const auto reference = Addr2Line(file, addresses, true);
  int compared = 0, wrong = 0, unitOnly = 0, inlined = 0;
  for (auto a : addresses) {
    const Frame& outer = reference.at(a).back();
    if (outer.Function == "??" || outer.File == "??") continue;  // start-up code without debug data
    TZorvakSourceInfo info;
    GetSourceInfo(kBase + a, 1, info, false, 0, registry);
    ++compared;
    inlined += reference.at(a).size() > 1;
    // addr2line names the compilation unit's file for a header's out-of-line copy that opens a
    // section of its own, where the line table (and objdump's decoding of it) names the header;
    // such a unit difference alone is counted apart (more of them at -O2, where the library's
    // templates are copied out of line more often).
    const bool sameButUnit = OurName(info) == RuleName(outer.Function) && info.Line == outer.Line;
    if (sameButUnit && info.UnitName != outer.File && outer.File == "lookup_target.cpp") {
      ++unitOnly;
      EXPECT_EQ(info.UnitName.find(".cpp"), std::string::npos) << "not a header's copy: " << info.UnitName;
      continue;
    }
    const bool same = info.UnitName == outer.File && sameButUnit;
    if (!same && ++wrong <= 10) {
      ADD_FAILURE() << file << " " << std::hex << a << std::dec << ": ours " << info.UnitName << " " << OurName(info) << " "
                    << info.Line << ", addr2line " << outer.File << " " << RuleName(outer.Function) << " " << outer.Line;
    }
    if (same) {
      EXPECT_EQ(info.Kind, TSourceInfoKind::Line);
    }
  }
  EXPECT_GT(compared, atLeast) << file;
  EXPECT_GT(inlined, 0) << file << ": no inlined code was compared";
  EXPECT_EQ(wrong, 0) << file << ": of " << compared;
  EXPECT_LT(unitOnly * 20, compared) << file << ": unit differences";
}

TEST(SourceLookup, AtO0UnitProcedureAndLineAreTheOutermostFrame) {
  const std::string file = LOOKUP_TARGET_O0;
  TModuleRegistry registry;
  registry.RegisterModule(kBase, file, true, 1u << 30);
  ASSERT_TRUE(registry.GetModuleInfoByHandle(kBase)->DataValid);
  // Even at -O0 the library's always-inline helpers are inlined.
  ExpectOutermostFrames(file, registry, StartsAndSamples(Functions(file)), 1000);
}

TEST(SourceLookup, AtO2UnitProcedureAndLineAreTheOutermostInlineFrame) {
  const std::string file = LOOKUP_TARGET_O2;
  TModuleRegistry registry;
  registry.RegisterModule(kBase, file, true, 1u << 30);
  ExpectOutermostFrames(file, registry, StartsAndSamples(Functions(file)), 900);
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

// The build step finds a module's DWARF where gdb finds it and reads what libdw alone cannot:
// each module is built at -O2 with debug data, then stripped or compressed; the lookup over the
// data the step wrote must give addr2line's frames on the unstripped copy.
TEST(DebugDataFiles, StrippedLinkedBuildIdAndCompressedModulesAreReadAsGdbReadsThem) {
  const std::string source = (test::SourceDir() / "tests/crash/report/fixtures/lookup_target.cpp").string();
  struct TCase {
    const char* Name;
    const char* Build;  // run in the case's folder: makes "module" from $SRC, keeps "full" with DWARF
    const char* DebugDir;
  };
  const TCase cases[] = {
      {"stripped, debug link beside it",
       "g++ -O2 -g -o full \"$SRC\" && objcopy --only-keep-debug full module.debug && "
       "objcopy --strip-all --add-gnu-debuglink=module.debug full module",
       nullptr},
      {"stripped, debug link in .debug beside it",
       "g++ -O2 -g -o full \"$SRC\" && mkdir .debug && objcopy --only-keep-debug full .debug/module.debug && "
       "cd .debug && objcopy --strip-all --add-gnu-debuglink=module.debug ../full ../module",
       nullptr},
      {"stripped library, debug file only under the debug folder by build id",
       "g++ -O2 -g -fPIC -shared -Wl,--build-id -o full \"$SRC\" && "
       "id=$(readelf -n full | sed -n 's/.*Build ID: *//p') && mkdir -p dbg/.build-id/${id%${id#??}} && "
       "objcopy --only-keep-debug full dbg/.build-id/${id%${id#??}}/${id#??}.debug && objcopy --strip-all full module",
       "dbg"},
      {"zstd-compressed debug sections",
       "g++ -O2 -g -Wl,--compress-debug-sections=zstd -o full \"$SRC\" && cp full module && "
       "readelf -t module | grep -q ZSTD",
       nullptr},
      {"zlib-compressed debug sections",
       "g++ -O2 -g -Wl,--compress-debug-sections=zlib -o full \"$SRC\" && cp full module && "
       "readelf -t module | grep -q ZLIB",
       nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TempDir dir;
    const auto built = RunCommand("cd " + ShellQuote(dir.path().string()) + " && SRC=" + ShellQuote(source) + " && " + c.Build);
    ASSERT_EQ(built.exitCode, 0);
    const std::string module = (dir / "module").string();
    std::string command = std::string(ZVDATA_GEN) + " --description Module";
    if (c.DebugDir) command += " --debug-dir " + ShellQuote((dir / c.DebugDir).string());
    const auto made = RunCommand(command + " " + ShellQuote(module) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    EXPECT_EQ(made.out.find(": 0 units"), std::string::npos) << made.out;
    TModuleRegistry registry;
    registry.RegisterModule(kBase, module, true, 1u << 30);
    ASSERT_TRUE(registry.GetModuleInfoByHandle(kBase)->DataValid);
    const std::string full = (dir / "full").string();
    ExpectOutermostFrames(full, registry, StartsAndSamples(Functions(full)), 900);
  }
}

// Debug sections that give no unit are an error of the build step, never an empty table written
// without a word; a module without any debug data is built with a warning.
TEST(DebugDataFiles, UnreadableDebugSectionsFailTheBuildStep) {
  const std::string source = (test::SourceDir() / "tests/crash/report/fixtures/clone_library.c").string();
  test::TempDir dir;
  // A compression type no reader knows, written into the header of the compressed .debug_info.
  const std::string patch =
      "import struct,sys\n"
      "b=bytearray(open(sys.argv[1],'rb').read())\n"
      "shoff,=struct.unpack_from('<Q',b,0x28); n,=struct.unpack_from('<H',b,0x3c); x,=struct.unpack_from('<H',b,0x3e)\n"
      "sh=lambda i: struct.unpack_from('<IIQQQQIIQQ',b,shoff+64*i)\n"
      "names=sh(x)[4]\n"
      "for i in range(n):\n"
      "  s=sh(i); name=b[names+s[0]:b.index(0,names+s[0])]\n"
      "  if name==b'.debug_info': struct.pack_into('<I',b,s[4],77)\n"
      "open(sys.argv[1],'wb').write(b)\n";
  test::WriteBytes(dir / "patch.py", patch);
  const auto built = RunCommand("cd " + ShellQuote(dir.path().string()) + " && gcc -O2 -g -fPIC -shared -o bad " +
                                ShellQuote(source) + " -Wl,--compress-debug-sections=zlib && python3 patch.py bad && " +
                                "echo 'int covered(int x) { return x + 1; }' > covered.c && gcc -O2 -fPIC -c -o plain.o " +
                                ShellQuote(source) + " && gcc -O2 -g -fPIC -shared -o plain plain.o covered.c");
  ASSERT_EQ(built.exitCode, 0);
  const auto bad = RunCommand(std::string(ZVDATA_GEN) + " --no-objcopy " + ShellQuote((dir / "bad").string()) + " 2>&1");
  EXPECT_NE(bad.exitCode, 0) << bad.out;
  EXPECT_NE(bad.out.find((dir / "bad").string()), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("debug sections"), std::string::npos) << bad.out;
  const auto plain = RunCommand(std::string(ZVDATA_GEN) + " " + ShellQuote((dir / "plain").string()) + " 2>&1");
  EXPECT_EQ(plain.exitCode, 0) << plain.out;
  const auto none = RunCommand("cd " + ShellQuote(dir.path().string()) + " && gcc -O2 -fPIC -shared -o none plain.o && " +
                               ZVDATA_GEN + " none 2>&1");
  EXPECT_EQ(none.exitCode, 0) << none.out;
  EXPECT_NE(none.out.find("warning"), std::string::npos) << none.out;

  // Its data covers one file only, yet the frames of the others keep the names the library exports.
  TModuleRegistry registry;
  registry.RegisterModule(kBase, (dir / "plain").string(), true, 1u << 20);
  const auto* module = registry.GetModuleInfoByHandle(kBase);
  ASSERT_TRUE(module->DataValid);
  ASSERT_TRUE(module->DebugData);
  const std::string exported = RunCommand("nm -D --defined-only " + ShellQuote((dir / "plain").string()) +
                                          " | awk '$3==\"read_table\"{print $1}'").out;
  ASSERT_FALSE(exported.empty());
  TZorvakSourceInfo info;
  GetSourceInfo(kBase + std::stoull(exported, nullptr, 16), 1, info, false, 0, registry);
  EXPECT_EQ(info.Kind, TSourceInfoKind::ModuleOnly);
  EXPECT_EQ(info.ProcedureName, "read_table");
}

// The reporter hides the code of its own units, not every unit that shares one of their names: a
// program's own EMemory.cpp shows.
TEST(SourceLookup, OnlyTheReportersOwnCodeIsHidden) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "app");
  std::filesystem::create_directories(dir / "crash/core");
  test::WriteBytes(dir / "app/EMemory.cpp", "int ProgramMemory(int x) { return x * 7 + 1; }\n");
  test::WriteBytes(dir / "crash/core/EMemory.cpp", "int ReporterMemory(int x) { return x * 5 + 2; }\n");
  test::WriteBytes(dir / "reporter-units.txt", "crash/core/EMemory.cpp\ncrash/report/EReport.cpp\n");
  test::WriteBytes(dir / "main.cpp",
                   "int ProgramMemory(int);\nint ReporterMemory(int);\n"
                   "int main(int argc, char**) { return ProgramMemory(argc) + ReporterMemory(argc); }\n");
  const auto built = RunCommand("cd " + ShellQuote(dir.path().string()) +
                                " && g++ -O0 -g -o program main.cpp app/EMemory.cpp crash/core/EMemory.cpp && " + ZVDATA_GEN +
                                " --reporter-units reporter-units.txt program 2>&1");
  ASSERT_EQ(built.exitCode, 0) << built.out;
  TModuleRegistry registry;
  registry.RegisterModule(kBase, (dir / "program").string(), true, 1u << 20);
  const std::string symbols = RunCommand("nm " + ShellQuote((dir / "program").string())).out;
  auto at = [&](const std::string& name) {
    const auto end = symbols.find(" T " + name + "\n");
    return std::stoull(symbols.substr(symbols.rfind('\n', end) + 1, 16), nullptr, 16);
  };
  TZorvakSourceInfo info;
  GetSourceInfo(kBase + at("_Z13ProgramMemoryi"), 1, info, false, 0, registry);
  EXPECT_EQ(info.Kind, TSourceInfoKind::Line);
  EXPECT_EQ(info.UnitName, "EMemory.cpp");
  EXPECT_EQ(info.ProcedureName, "ProgramMemory");
  GetSourceInfo(kBase + at("_Z14ReporterMemoryi"), 1, info, false, 0, registry);
  EXPECT_EQ(info.Kind, TSourceInfoKind::ModuleOnly);
  EXPECT_EQ(info.UnitName, "");
  EXPECT_EQ(info.ProcedureName, "");
}

}  // namespace
}  // namespace veldorin::crash
