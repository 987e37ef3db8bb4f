// zvdata-gen: after linking, packs a module's crash-reporter data (header, tagged directory, the
// stored options, the verifier and debug data made from the module's DWARF line tables and
// function entries) and its description and version, and adds them to the ELF file as the
// sections `ZVDATA` and `ZVVERSION` (not loaded, so no address moves).
//
//   zvdata-gen [--description D] [--version V] [--password P] [--options-stream FILE]
//              [--texts FILE] [--debug-dir DIR]... [--reporter-units FILE] [--output FILE]
//              [--no-objcopy] MODULE
//
// The reporter-units file lists the reporter's own source files, a path in the source tree a line.
//
// Without an options stream the stored options are the defaults, with the texts of the texts
// file (see TextsFile.h) when one is given. A module without DWARF of its own (stripped, with a
// debug link or a build id) is read from its separate debug file, looked for as gdb looks for it
// (DebugDataFile.h; the debug folders default to the system's). Debug sections that give no unit
// are an error, never an empty table written without a word.
#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <gelf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "crash/core/EOptions.h"
#include "crash/report/EModuleData.h"
#include "tools/DebugDataFile.h"
#include "tools/ProcedureNames.h"
#include "tools/TextsFile.h"

namespace {

using namespace veldorin::crash;

struct Row {
  std::uint64_t Address;
  std::int64_t Line;
  std::string File;
};

struct Function {
  std::uint64_t Low, High;
  std::string Qualifier, Name;
};

// Our equivalents of the routines the directory's tags name. A routine the module defines is named
// by its code (a symbol without a size by its section); one it imports from the run-time library
// by the module's call stub for it, through which the module reaches it; else, where the reporter
// has a routine of its own in that place (its raise hooks; its reading of the exception tables,
// which the module's frames leave to the personality routine through a data pointer), by that
// routine; a tag with none of these is left out.
struct TagSymbol {
  std::uint8_t Tag;
  const char* Symbol;
  const char* Reporter;  // the start of the reporter's routine's demangled name, or null
};
constexpr TagSymbol kTagSymbols[] = {
    {0, "_start", nullptr},
    {1, "main", nullptr},
    {11, "_init", nullptr},
    {12, "_fini", nullptr},
    {13, "__cxa_throw", "veldorin::crash::(anonymous namespace)::RaiseHook("},
    {14, "__cxa_begin_catch", nullptr},
    {15, "__cxa_end_catch", nullptr},
    {16, "__cxa_rethrow", "veldorin::crash::(anonymous namespace)::RethrowHook("},
    {17, "__gxx_personality_v0", "veldorin::crash::FindExceptionHandler("},
    {18, "_Unwind_Resume", nullptr},
};

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// Function symbols by module-relative address.
using SymbolNames = std::map<std::uint64_t, std::string>;

// The name addr2line shows for a function: its linkage name demangled; without one, the name of
// the ELF function symbol at its start (which carries the scope the DWARF name lacks); else its
// plain name.
std::optional<std::string> FunctionName(Dwarf_Die* die, std::uint64_t low, const SymbolNames& symbols) {
  Dwarf_Attribute attr;
  for (int code : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name})
    if (dwarf_attr_integrate(die, code, &attr))
      if (const char* s = dwarf_formstring(&attr)) return Demangle(s);
  const char* plain = dwarf_attr_integrate(die, DW_AT_name, &attr) ? dwarf_formstring(&attr) : nullptr;
  if (auto it = symbols.find(low); it != symbols.end()) {
    // A clone of a C routine (".localalias", ".constprop.0") is named by its source name, as
    // addr2line names it.
    if (plain && it->second.size() > std::strlen(plain) && it->second.compare(0, std::strlen(plain), plain) == 0 &&
        it->second[std::strlen(plain)] == '.')
      return std::string(plain);
    return Demangle(it->second.c_str());
  }
  if (plain) return std::string(plain);
  return std::nullopt;
}

// An outermost inlined call inside a routine: its code, module-relative, and the call's place.
struct InlineCall {
  std::uint64_t Low, High;
  std::string File;
  std::int64_t Line;
};

// The inlined calls a routine's body makes itself (not those inside other inlined code).
void CollectInlineCalls(Dwarf_Die* die, std::uint64_t base, Dwarf_Files* files, std::vector<InlineCall>& out) {
  Dwarf_Die child;
  if (dwarf_child(die, &child) != 0) return;
  do {
    const int tag = dwarf_tag(&child);
    if (tag == DW_TAG_inlined_subroutine) {
      Dwarf_Attribute attr;
      Dwarf_Word file = 0, line = 0;
      if (files && dwarf_formudata(dwarf_attr(&child, DW_AT_call_file, &attr), &file) == 0 &&
          dwarf_formudata(dwarf_attr(&child, DW_AT_call_line, &attr), &line) == 0 && line != 0) {
        const char* name = dwarf_filesrc(files, file, nullptr, nullptr);
        Dwarf_Addr rbase, start, end;
        std::ptrdiff_t offset = 0;
        while (name && (offset = dwarf_ranges(&child, offset, &rbase, &start, &end)) > 0)
          if (end > start && start >= base)
            out.push_back({start - base, end - base, name, static_cast<std::int64_t>(line)});
      }
    } else if (tag == DW_TAG_lexical_block) {
      CollectInlineCalls(&child, base, files, out);
    }
  } while (dwarf_siblingof(&child, &child) == 0);
}

// The rows of one sequence with the code of every inlined call shown at the call: one row then
// names one place, the routine that really holds the frame, at the line that called the inlined
// code (as the outermost of addr2line's inline frames). `calls` are sorted and do not overlap.
std::vector<Row> AtCallSites(const std::vector<Row>& rows, std::uint64_t end, const std::vector<InlineCall>& calls) {
  if (rows.empty()) return rows;
  const std::uint64_t start = rows.front().Address;
  auto first = std::lower_bound(calls.begin(), calls.end(), start,
                                [](const InlineCall& c, std::uint64_t a) { return c.High <= a; });
  if (first == calls.end() || first->Low >= end) return rows;
  std::vector<std::uint64_t> points;
  for (const auto& r : rows) points.push_back(r.Address);
  for (auto c = first; c != calls.end() && c->Low < end; ++c) {
    if (c->Low > start) points.push_back(c->Low);
    if (c->High < end) points.push_back(c->High);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  std::vector<Row> out;
  std::size_t k = 0;
  auto call = first;
  for (const std::uint64_t a : points) {
    while (k + 1 < rows.size() && rows[k + 1].Address <= a) ++k;
    while (call != calls.end() && call->High <= a) ++call;
    const bool inside = call != calls.end() && call->Low <= a;
    Row r = inside ? Row{a, call->Line, call->File} : Row{a, rows[k].Line, rows[k].File};
    if (!out.empty() && out.back().Line == r.Line && out.back().File == r.File) continue;
    out.push_back(std::move(r));
  }
  return out;
}

void CollectFunctions(Dwarf_Die* die, std::uint64_t base, const SymbolNames& symbols, std::vector<Function>& out,
                      Dwarf_Files* files, std::vector<InlineCall>& calls) {
  Dwarf_Die child;
  if (dwarf_child(die, &child) != 0) return;
  do {
    const int tag = dwarf_tag(&child);
    if (tag == DW_TAG_subprogram) {
      Dwarf_Addr rbase, start, end;
      std::ptrdiff_t offset = 0;
      // A function split into hot and cold parts has ranges and no low_pc; its entry is its
      // first range.
      Dwarf_Addr entry = 0;
      bool hasCode = dwarf_entrypc(&child, &entry) == 0 || dwarf_lowpc(&child, &entry) == 0;
      if (!hasCode) hasCode = dwarf_ranges(&child, 0, &rbase, &entry, &end) > 0;
      const auto name = hasCode ? FunctionName(&child, entry - base, symbols) : std::nullopt;
      while (name && (offset = dwarf_ranges(&child, offset, &rbase, &start, &end)) > 0) {
        if (end <= start || start < base) continue;
        auto [qualifier, procedure] = veldorin::tools::SplitProcedureName(*name);
        out.push_back({start - base, end - base, qualifier, procedure});
      }
      if (name) CollectInlineCalls(&child, base, files, calls);
    }
    if (tag == DW_TAG_namespace || tag == DW_TAG_class_type || tag == DW_TAG_structure_type ||
        tag == DW_TAG_union_type || tag == DW_TAG_subprogram || tag == DW_TAG_lexical_block)
      CollectFunctions(&child, base, symbols, out, files, calls);
  } while (dwarf_siblingof(&child, &child) == 0);
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The reporter's own source files, by their path in the source tree ("crash/core/EMemory.cpp"):
// the code of their units is marked in the directory, so that the lookup hides it by place,
// never by a file name that a program's own unit may share. A unit's file is matched by the end
// of its path, since the debug data may name the file under another checkout of the same tree.
struct ReporterCode {
  std::vector<std::string> Files;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> Ranges;  // [start, end), module-relative
  bool Holds(const std::string& file) const {
    const std::string path = std::filesystem::path(file).lexically_normal().generic_string();
    return std::any_of(Files.begin(), Files.end(), [&](const std::string& f) {
      return path == f || (path.size() > f.size() && path.ends_with(f) && path[path.size() - f.size() - 1] == '/');
    });
  }
};

// Splits the rows of one sequence into units and appends them.
void AddUnits(const std::vector<Row>& rows, std::uint64_t sequenceEnd, const std::vector<Function>& functions,
              const std::string& password, std::vector<TDebugUnitImage>& units, ReporterCode& reporter) {
  auto functionAt = [&](std::uint64_t a) -> const Function* {
    auto it = std::upper_bound(functions.begin(), functions.end(), a,
                               [](std::uint64_t x, const Function& f) { return x < f.Low; });
    while (it != functions.begin()) {
      --it;
      if (a < it->High) return &*it;
      if (a - it->Low > (1u << 24)) break;
    }
    return nullptr;
  };
  auto startsAt = [&](std::uint64_t a) -> const Function* {
    auto it = std::lower_bound(functions.begin(), functions.end(), a,
                               [](const Function& f, std::uint64_t x) { return f.Low < x; });
    return it != functions.end() && it->Low == a ? &*it : nullptr;
  };
  std::size_t i = 0;
  while (i < rows.size()) {
    std::size_t j = i + 1;
    while (j < rows.size() && rows[j].File == rows[i].File && rows[j].Address - rows[j - 1].Address <= 65536 &&
           std::llabs(rows[j].Line - rows[j - 1].Line) <= 32767)
      ++j;
    const std::uint64_t start = rows[i].Address;
    const std::uint64_t end = j < rows.size() ? rows[j].Address : sequenceEnd;
    if (end <= start || end - start > 0xFFFFFFFFull) { i = j; continue; }
    // Break points: the rows, and every function start inside the unit.
    std::map<std::uint64_t, std::int64_t> points;
    for (std::size_t k = i; k < j; ++k) points[rows[k].Address] = rows[k].Line;
    auto fit = std::lower_bound(functions.begin(), functions.end(), start,
                                [](const Function& f, std::uint64_t x) { return f.Low < x; });
    for (; fit != functions.end() && fit->Low < end; ++fit) points.emplace(fit->Low, 0);
    std::int64_t current = rows[i].Line;
    for (auto& [address, line] : points) {
      if (line == 0 && address != start && !std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(i),
                                                        rows.begin() + static_cast<std::ptrdiff_t>(j),
                                                        [&](const Row& r) { return r.Address == address; }))
        line = current;
      current = line;
    }
    TDebugUnitImage unit;
    unit.Name = BaseName(rows[i].File);
    if (reporter.Holds(rows[i].File)) reporter.Ranges.emplace_back(start, end);
    unit.FirstLine = static_cast<std::uint32_t>(rows[i].Line);
    unit.CodeStart = static_cast<std::uint32_t>(start);
    unit.CodeSize = static_cast<std::uint32_t>(end - start);
    std::uint64_t at = start;
    std::int64_t line = rows[i].Line;
    if (const Function* f = functionAt(start)) {
      // A unit that starts inside a routine (after code of another file inlined into it) opens
      // the routine at the routine's own first line, so its offsets count from there.
      auto entry = std::lower_bound(rows.begin(), rows.end(), f->Low,
                                    [](const Row& r, std::uint64_t x) { return r.Address < x; });
      std::int64_t first = rows[i].Line;
      if (f->Low != start && entry != rows.end() && entry->Address == f->Low && entry->File == rows[i].File &&
          entry->Line != 0 && std::llabs(entry->Line - rows[i].Line) <= 32767)
        first = entry->Line;
      // A routine whose first bytes have no line (a cold part) starts at its first line.
      if (first == 0 && i + 1 < j) first = rows[i + 1].Line;
      WriteLineEntry(unit.LineTable, {static_cast<std::int32_t>(first - rows[i].Line), 0, true});
      WriteDebugName(unit.LineTable, f->Qualifier, f->Name, password);
      if (first != rows[i].Line)
        WriteLineEntry(unit.LineTable, {static_cast<std::int32_t>(rows[i].Line - first), 0, false});
    }
    bool first = true;
    for (const auto& [address, pointLine] : points) {
      if (first) { first = false; continue; }
      const Function* f = startsAt(address);
      if (std::llabs(pointLine - line) > 32767) break;
      WriteLineEntry(unit.LineTable, {static_cast<std::int32_t>(pointLine - line),
                                      static_cast<std::uint32_t>(address - at), f != nullptr});
      if (f) WriteDebugName(unit.LineTable, f->Qualifier, f->Name, password);
      at = address;
      line = pointLine;
    }
    units.push_back(std::move(unit));
    i = j;
  }
}

struct ElfFacts {
  std::uint64_t Base = 0;
  // The executable segments, relative to Base: line sequences elsewhere belong to discarded code.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> Code;
  bool InCode(std::uint64_t rva) const {
    return std::any_of(Code.begin(), Code.end(), [&](const auto& r) { return rva >= r.first && rva < r.second; });
  }
  std::vector<TDataBlock> Directory;
  SymbolNames Functions;
  std::map<std::uint64_t, std::uint64_t> FunctionSizes;
};

// Every section's address and size, by name.
std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> SectionRanges(Elf* elf) {
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> out;
  std::size_t names = 0;
  if (elf_getshdrstrndx(elf, &names) != 0) return out;
  for (Elf_Scn* scn = nullptr; (scn = elf_nextscn(elf, scn));) {
    GElf_Shdr sh;
    if (!gelf_getshdr(scn, &sh)) continue;
    if (const char* name = elf_strptr(elf, names, sh.sh_name)) out.emplace(name, std::make_pair(sh.sh_addr, sh.sh_size));
  }
  return out;
}

constexpr std::uint64_t kStubSize = 16;

// The module's call stub of each routine it imports through its procedure linkage table: the
// stub of the i-th jump-slot relocation is the i-th entry of ".plt.sec" when the module has one,
// else the entry after the table's first one in ".plt".
std::map<std::string, std::uint64_t> CallStubs(Elf* elf, const std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>& sections) {
  std::map<std::string, std::uint64_t> out;
  const auto sec = sections.find(".plt.sec"), plt = sections.find(".plt");
  if (sec == sections.end() && plt == sections.end()) return out;
  std::size_t names = 0;
  elf_getshdrstrndx(elf, &names);
  for (Elf_Scn* scn = nullptr; (scn = elf_nextscn(elf, scn));) {
    GElf_Shdr sh;
    if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_RELA) continue;
    const char* name = elf_strptr(elf, names, sh.sh_name);
    if (!name || std::string(name) != ".rela.plt") continue;
    Elf_Scn* symbolScn = elf_getscn(elf, sh.sh_link);
    GElf_Shdr symbolSh;
    if (!symbolScn || !gelf_getshdr(symbolScn, &symbolSh)) return out;
    Elf_Data* relocations = elf_getdata(scn, nullptr);
    Elf_Data* symbols = elf_getdata(symbolScn, nullptr);
    for (std::size_t k = 0; relocations && symbols && k < sh.sh_size / sh.sh_entsize; ++k) {
      GElf_Rela rela;
      GElf_Sym sym;
      if (!gelf_getrela(relocations, static_cast<int>(k), &rela) || GELF_R_TYPE(rela.r_info) != R_X86_64_JUMP_SLOT ||
          !gelf_getsym(symbols, static_cast<int>(GELF_R_SYM(rela.r_info)), &sym))
        continue;
      const char* symbol = elf_strptr(elf, symbolSh.sh_link, sym.st_name);
      if (!symbol) continue;
      const std::uint64_t stub = sec != sections.end() ? sec->second.first + kStubSize * k
                                                       : plt->second.first + kStubSize * (k + 1);
      out.emplace(symbol, stub);
    }
  }
  return out;
}

// `symbolsElf` holds the symbol table: the module's own, or its separate debug file's when the
// module was stripped.
ElfFacts ReadElfFacts(Elf* elf, Elf* symbolsElf) {
  ElfFacts facts;
  std::size_t count = 0;
  elf_getphdrnum(elf, &count);
  facts.Base = ~std::uint64_t{0};
  for (std::size_t k = 0; k < count; ++k) {
    GElf_Phdr ph;
    if (gelf_getphdr(elf, static_cast<int>(k), &ph) && ph.p_type == PT_LOAD) facts.Base = std::min(facts.Base, ph.p_vaddr);
  }
  if (facts.Base == ~std::uint64_t{0}) facts.Base = 0;
  for (std::size_t k = 0; k < count; ++k) {
    GElf_Phdr ph;
    if (gelf_getphdr(elf, static_cast<int>(k), &ph) && ph.p_type == PT_LOAD && (ph.p_flags & PF_X))
      facts.Code.emplace_back(ph.p_vaddr - facts.Base, ph.p_vaddr - facts.Base + ph.p_memsz);
  }
  std::map<std::uint64_t, std::string> byAddress;
  std::map<std::string, GElf_Sym> symbols;
  for (Elf_Scn* scn = nullptr; (scn = elf_nextscn(symbolsElf, scn));) {
    GElf_Shdr sh;
    if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_SYMTAB) continue;
    Elf_Data* data = elf_getdata(scn, nullptr);
    for (std::size_t k = 0; data && k < sh.sh_size / sh.sh_entsize; ++k) {
      GElf_Sym sym;
      if (!gelf_getsym(data, static_cast<int>(k), &sym) || sym.st_shndx == SHN_UNDEF || sym.st_value == 0) continue;
      const char* name = elf_strptr(symbolsElf, sh.sh_link, sym.st_name);
      if (!name) continue;
      symbols.emplace(name, sym);
      if (GELF_ST_TYPE(sym.st_info) == STT_FUNC) {
        // Of several names at one address the global one, not a local alias, names the routine.
        auto [at, added] = facts.Functions.emplace(sym.st_value, name);
        if (!added && GELF_ST_BIND(sym.st_info) == STB_GLOBAL && at->second.find('.') != std::string::npos)
          at->second = name;
        facts.FunctionSizes.emplace(sym.st_value - facts.Base, sym.st_size);
      }
    }
  }
  for (auto& [address, name] : facts.Functions) byAddress.emplace(address - facts.Base, name);
  facts.Functions = std::move(byAddress);
  const std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> sections = SectionRanges(elf);
  const std::map<std::string, std::uint64_t> stubs = CallStubs(elf, sections);
  for (const auto& t : kTagSymbols) {
    std::uint64_t address = 0, size = 0;
    if (auto it = symbols.find(t.Symbol); it != symbols.end()) {
      address = it->second.st_value;
      size = it->second.st_size;
      // _init and _fini carry no size: their sections hold them whole.
      for (const auto& [name, range] : sections)
        if (size == 0 && range.first == address && (name == ".init" || name == ".fini")) size = range.second;
    } else if (auto stub = stubs.find(t.Symbol); stub != stubs.end()) {
      address = stub->second;
      size = kStubSize;
    } else if (t.Reporter) {
      for (const auto& [name, sym] : symbols) {
        const std::string demangled = Demangle(name.c_str());
        if (GELF_ST_TYPE(sym.st_info) == STT_FUNC && demangled.starts_with(t.Reporter) &&
            demangled.find("[clone") == std::string::npos) {
          address = sym.st_value;
          size = sym.st_size;
          break;
        }
      }
    }
    if (address >= facts.Base && size > 0)
      facts.Directory.push_back({t.Tag, static_cast<std::uint32_t>(address - facts.Base), static_cast<std::uint32_t>(size)});
  }
  return facts;
}

bool HasSymbolTable(Elf* elf) {
  for (Elf_Scn* scn = nullptr; (scn = elf_nextscn(elf, scn));) {
    GElf_Shdr sh;
    if (gelf_getshdr(scn, &sh) && sh.sh_type == SHT_SYMTAB && sh.sh_size > 0) return true;
  }
  return false;
}

double BuildDate() {
  std::time_t t = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) t = static_cast<std::time_t>(std::atoll(epoch));
  return static_cast<double>(t) / 86400.0 + 25569.0;
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string module, description, version = "1.0.0.0", password, optionsFile, textsFile, output;
  std::vector<std::string> debugFolders;
  std::string reporterUnits;
  bool objcopy = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--description") description = value();
    else if (a == "--version") version = value();
    else if (a == "--password") password = value();
    else if (a == "--options-stream") optionsFile = value();
    else if (a == "--texts") textsFile = value();
    else if (a == "--output") output = value();
    else if (a == "--debug-dir") debugFolders.push_back(value());
    else if (a == "--reporter-units") reporterUnits = value();
    else if (a == "--no-objcopy") objcopy = false;
    else module = a;
  }
  if (module.empty()) {
    std::cerr << "usage: zvdata-gen [options] MODULE\n";
    return 2;
  }
  if (description.empty()) description = BaseName(module);
  if (debugFolders.empty()) debugFolders.push_back(veldorin::tools::kSystemDebugFolder);
  std::string error;
  const auto moduleImage = veldorin::tools::TElfImage::Open(module, error);
  if (!moduleImage) {
    std::cerr << "zvdata-gen: " << error << "\n";
    return 1;
  }
  std::vector<std::string> tried;
  const auto separate = veldorin::tools::FindSeparateDebugFile(*moduleImage, debugFolders, tried);
  const veldorin::tools::TElfImage& debugImage = separate ? *separate : *moduleImage;
  if (!debugImage.HasDebugSections()) {
    std::cerr << "zvdata-gen: warning: " << module << " has no debug data";
    if (!tried.empty()) {
      std::cerr << " (looked for its debug file at";
      for (const auto& place : tried) std::cerr << " " << place;
      std::cerr << ")";
    }
    std::cerr << "; its reports name only the routines it exports\n";
  }
  Elf* elf = moduleImage->Handle();
  Elf* symbolsElf = HasSymbolTable(elf) || !separate ? elf : separate->Handle();
  Dwarf* dwarf = dwarf_begin_elf(debugImage.Handle(), DWARF_C_READ, nullptr);
  if (!dwarf && debugImage.HasDebugSections()) {
    std::cerr << "zvdata-gen: " << debugImage.Path() << ": its debug sections cannot be read: " << dwarf_errmsg(-1) << "\n";
    return 1;
  }
  const ElfFacts facts = ReadElfFacts(elf, symbolsElf);

  std::vector<TDebugUnitImage> units;
  std::size_t lineRows = 0;
  ReporterCode reporter;
  if (!reporterUnits.empty()) {
    std::ifstream list(reporterUnits);
    if (!list) {
      std::cerr << "zvdata-gen: cannot read " << reporterUnits << "\n";
      return 1;
    }
    for (std::string line; std::getline(list, line);)
      if (!line.empty()) reporter.Files.push_back(line);
  }
  if (dwarf) {
    Dwarf_Off offset = 0, next = 0;
    std::size_t headerSize = 0;
    while (dwarf_nextcu(dwarf, offset, &next, &headerSize, nullptr, nullptr, nullptr) == 0) {
      Dwarf_Die cu;
      if (dwarf_offdie(dwarf, offset + headerSize, &cu)) {
        std::vector<Function> functions;
        std::vector<InlineCall> calls;
        Dwarf_Files* files = nullptr;
        std::size_t fileCount = 0;
        if (dwarf_getsrcfiles(&cu, &files, &fileCount) != 0) files = nullptr;
        CollectFunctions(&cu, facts.Base, facts.Functions, functions, files, calls);
        std::sort(functions.begin(), functions.end(), [](const Function& a, const Function& b) { return a.Low < b.Low; });
        std::sort(calls.begin(), calls.end(), [](const InlineCall& a, const InlineCall& b) { return a.Low < b.Low; });
        Dwarf_Lines* lines = nullptr;
        std::size_t count = 0;
        if (dwarf_getsrclines(&cu, &lines, &count) == 0) {
          std::vector<Row> rows;
          // The last row of the sequence just ended. A row at a sequence's end address comes
          // after that sequence's end once the table is sorted by address; it covers no byte and
          // must not open the next sequence (the code between would be named after it).
          std::optional<Row> ended;
          for (std::size_t k = 0; k < count; ++k) {
            Dwarf_Line* l = dwarf_onesrcline(lines, k);
            Dwarf_Addr address = 0;
            int number = 0;
            bool end = false;
            dwarf_lineaddr(l, &address);
            dwarf_lineno(l, &number);
            dwarf_lineendsequence(l, &end);
            ++lineRows;
            if (address < facts.Base) { rows.clear(); continue; }
            address -= facts.Base;
            if (end) {
              // A sequence at address 0, or anywhere outside the code, belongs to discarded code
              // (the linker resolves its addresses to small offsets from 0).
              if (!rows.empty() && rows.front().Address != 0 && facts.InCode(rows.front().Address)) {
                // A function (a cold part, say) may start a few bytes before its first row, as
                // addr2line still names it there: the sequence then starts with the function.
                for (const auto& f : functions)
                  if (f.Low < rows.front().Address && rows.front().Address < f.High) {
                    rows.insert(rows.begin(), Row{f.Low, rows.front().Line, rows.front().File});
                    break;
                  }
                // Code the compiler adds without a function entry (sanitizer constructors, say)
                // is named by its symbol, as addr2line names it.
                std::vector<Function> all = functions;
                for (auto it = facts.FunctionSizes.lower_bound(rows.front().Address);
                     it != facts.FunctionSizes.end() && it->first < address; ++it) {
                  const bool covered = std::any_of(functions.begin(), functions.end(), [&](const Function& f) {
                    return f.Low <= it->first && it->first < f.High;
                  });
                  if (covered || it->second == 0) continue;
                  auto [qualifier, procedure] =
                      veldorin::tools::SplitProcedureName(Demangle(facts.Functions.at(it->first).c_str()));
                  all.push_back({it->first, it->first + it->second, qualifier, procedure});
                }
                std::sort(all.begin(), all.end(), [](const Function& a, const Function& b) { return a.Low < b.Low; });
                AddUnits(AtCallSites(rows, address, calls), address, all, password, units, reporter);
              }
              ended = rows.empty() ? std::nullopt : std::optional<Row>(Row{address, rows.back().Line, rows.back().File});
              rows.clear();
              continue;
            }
            const char* file = dwarf_linesrc(l, nullptr, nullptr);
            if (rows.empty() && ended && ended->Address == address && ended->Line == number &&
                ended->File == (file ? file : "??")) {
              ended.reset();
              continue;
            }
            // Of several rows at one address the last one holds, as in addr2line.
            if (!rows.empty() && rows.back().Address == address) rows.pop_back();
            rows.push_back({address, number, file ? file : "??"});
          }
        }
      }
      offset = next;
    }
  }
  std::sort(units.begin(), units.end(), [](const auto& a, const auto& b) { return a.CodeStart < b.CodeStart; });
  if (units.empty() && debugImage.HasDebugSections()) {
    std::cerr << "zvdata-gen: " << debugImage.Path() << ": its debug sections gave no unit";
    if (dwarf_errno() != 0) std::cerr << " (" << dwarf_errmsg(-1) << ")";
    std::cerr << "\n";
    return 1;
  }

  TModuleDataImage image;
  image.BuildDate = BuildDate();
  image.LeakSwitches = 0x1E;
  image.SecondSwitch = 1;
  image.Directory = facts.Directory;
  // One entry per run of the reporter's units that no other unit interrupts.
  std::sort(reporter.Ranges.begin(), reporter.Ranges.end());
  for (std::size_t k = 0, u = 0; k < reporter.Ranges.size();) {
    auto [start, end] = reporter.Ranges[k];
    for (++k; k < reporter.Ranges.size(); ++k) {
      while (u < units.size() && units[u].CodeStart < end) ++u;
      const bool other = u < units.size() && units[u].CodeStart < reporter.Ranges[k].first &&
                         !std::binary_search(reporter.Ranges.begin(), reporter.Ranges.end(),
                                             std::make_pair(std::uint64_t{units[u].CodeStart},
                                                            std::uint64_t{units[u].CodeStart} + units[u].CodeSize));
      if (other) break;
      end = std::max(end, reporter.Ranges[k].second);
    }
    image.Directory.push_back({kReporterCodeTag, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)});
  }
  image.Password = password;
  if (!optionsFile.empty()) {
    std::ifstream in(optionsFile, std::ios::binary);
    image.OptionsStream.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    // The program's stored options are the defaults, written by the options unit itself.
    std::ostringstream stored;
    TZorvakModuleOptions defaults("");
    if (std::string error; !textsFile.empty() && !veldorin::tools::ReadTextsFile(textsFile, defaults, error)) {
      std::cerr << "zvdata-gen: " << error << "\n";
      return 1;
    }
    defaults.SaveToStream(stored);
    const std::string bytes = stored.str();
    image.OptionsStream.assign(bytes.begin(), bytes.end());
  }
  image.DebugData = PackDebugData(units, password);
  const auto resource = PackModuleData(image);
  if (dwarf) dwarf_end(dwarf);

  if (output.empty()) output = module + ".zvdata";
  std::vector<std::uint8_t> versionSection(description.begin(), description.end());
  versionSection.push_back(0);
  versionSection.insert(versionSection.end(), version.begin(), version.end());
  versionSection.push_back(0);
  if (!WriteFile(output, resource) || !WriteFile(output + ".version", versionSection)) {
    std::cerr << "zvdata-gen: cannot write " << output << "\n";
    return 1;
  }
  std::cout << "zvdata-gen: " << module << ": " << units.size() << " units from " << lineRows << " line rows, "
            << resource.size() << " bytes\n";
  if (!objcopy) return 0;
  const std::string command = "objcopy --remove-section=ZVDATA --remove-section=ZVVERSION --add-section ZVDATA=" +
                              Quote(output) + " --set-section-flags ZVDATA=readonly,contents --add-section ZVVERSION=" +
                              Quote(output + ".version") + " --set-section-flags ZVVERSION=readonly,contents " +
                              Quote(module);
  const int rc = std::system(command.c_str());
  std::filesystem::remove(output);
  std::filesystem::remove(output + ".version");
  return rc == 0 ? 0 : 1;
}
