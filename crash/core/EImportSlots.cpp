/*
 * Finds the import slots of loaded ELF modules by walking the loader's module list and reading
 * each module's dynamic section in memory. LoadedElfModules records each module's bias, loadable
 * range and program headers through dl_iterate_phdr. FindImportSlots and NeededLibraries then
 * parse that module's PT_DYNAMIC entries into a Dynamic record. The slot search matches JUMP_SLOT
 * and GLOB_DAT relocations by symbol name and, when a version table exists, attaches the needed
 * version and its file. IsLazyStub and LibraryNameMatches are standalone checks that callers use
 * to judge a slot's current value and its library.
 */
#include "crash/core/EImportSlots.h"

#include <elf.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>

#include "crash/core/ECore.h"
#include "crash/core/EMemory.h"

namespace veldorin::crash {

namespace {

// Shared state of one dl_iterate_phdr walk: the modules in the loader's order, and the add/sub
// counters from the last callback whose info was large enough to hold them.
struct Collector {
  std::vector<TElfModule> modules;
  unsigned long long adds = 0, subs = 0;
};

// Called once per module by dl_iterate_phdr; it always returns 0, so the walk covers every module.
// Begin/End span the PT_LOAD segments: segments at p_vaddr 0 (size 0x1000) and 0x3000 (size 0x500)
// with bias 0x7f0000000000 give Begin 0x7f0000000000 and End 0x7f0000003500.
int Collect(dl_phdr_info* info, size_t size, void* data) {
  auto& c = *static_cast<Collector*>(data);
  // The counters exist only in larger dl_phdr_info layouts; `size` tells how much of the struct
  // this loader fills, so they are read only when it covers dlpi_subs.
  if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs) {
    c.adds = info->dlpi_adds;
    c.subs = info->dlpi_subs;
  }
  TElfModule m;
  m.Bias = info->dlpi_addr;
  m.Phdr = info->dlpi_phdr;
  m.PhNum = info->dlpi_phnum;
  m.Begin = UINTPTR_MAX;
  for (size_t i = 0; i < m.PhNum; ++i) {
    if (m.Phdr[i].p_type != PT_LOAD) continue;
    m.Begin = std::min<std::uintptr_t>(m.Begin, m.Bias + m.Phdr[i].p_vaddr);
    m.End = std::max<std::uintptr_t>(m.End, m.Bias + m.Phdr[i].p_vaddr + m.Phdr[i].p_memsz);
  }
  // End stays 0 when there is no PT_LOAD segment; such a module has no range to hold a slot or
  // stub and is left out of the list.
  if (m.End == 0) return 0;
  m.FileName = info->dlpi_name ? info->dlpi_name : "";
  // Only an unnamed first entry takes the application's file name; later unnamed modules keep an
  // empty name.
  if (m.FileName.empty() && c.modules.empty()) m.FileName = GetApplicationFileName();
  c.modules.push_back(std::move(m));
  return 0;
}

// The parts of a module's dynamic section the slot search reads, as memory addresses.
struct Dynamic {
  const ElfW(Rela)* pltRel = nullptr;
  std::size_t pltRelSize = 0;
  const ElfW(Rela)* rela = nullptr;
  std::size_t relaSize = 0;
  std::size_t relaEnt = sizeof(ElfW(Rela));
  const ElfW(Sym)* symtab = nullptr;
  const char* strtab = nullptr;
  std::size_t strsz = 0;
  const ElfW(Half)* versym = nullptr;
  const ElfW(Verneed)* verneed = nullptr;
  std::size_t verneedNum = 0;
  std::vector<std::size_t> needed;  // string-table offsets
  bool pltIsRela = true;
};

// Returns false when the module has no PT_DYNAMIC, lacks a symbol or string table, or declares a
// relocation entry size other than ElfW(Rela), since the scan indexes entries as ElfW(Rela).
bool ReadDynamic(const TElfModule& m, Dynamic& d) {
  const ElfW(Dyn)* dyn = nullptr;
  for (size_t i = 0; i < m.PhNum; ++i)
    if (m.Phdr[i].p_type == PT_DYNAMIC)
      dyn = reinterpret_cast<const ElfW(Dyn)*>(m.Bias + m.Phdr[i].p_vaddr);
  if (dyn == nullptr) return false;
  // The loader relocates the pointers of a writable dynamic section in place, but not those of a
  // read-only one (the vDSO's): an address below the module's bias is still a file address.
  auto ptr = [&](ElfW(Addr) a) -> std::uintptr_t {
    // With bias 0x7ffd0000 and a tag value 0x3a0 this yields 0x7ffd03a0; a value at or above the
    // bias is kept as it is.
    return (m.Bias != 0 && a < m.Bias) ? a + m.Bias : a;
  };
  // Tags are read up to DT_NULL; a repeated tag overwrites the earlier one, except DT_NEEDED,
  // which accumulates in file order.
  for (; dyn->d_tag != DT_NULL; ++dyn) {
    switch (dyn->d_tag) {
      case DT_JMPREL: d.pltRel = reinterpret_cast<const ElfW(Rela)*>(ptr(dyn->d_un.d_ptr)); break;
      case DT_PLTRELSZ: d.pltRelSize = dyn->d_un.d_val; break;
      // Only Rela-form PLT relocations are scanned later; this flag records which form DT_JMPREL
      // uses.
      case DT_PLTREL: d.pltIsRela = dyn->d_un.d_val == DT_RELA; break;
      case DT_RELA: d.rela = reinterpret_cast<const ElfW(Rela)*>(ptr(dyn->d_un.d_ptr)); break;
      case DT_RELASZ: d.relaSize = dyn->d_un.d_val; break;
      case DT_RELAENT: d.relaEnt = dyn->d_un.d_val; break;
      case DT_SYMTAB: d.symtab = reinterpret_cast<const ElfW(Sym)*>(ptr(dyn->d_un.d_ptr)); break;
      case DT_STRTAB: d.strtab = reinterpret_cast<const char*>(ptr(dyn->d_un.d_ptr)); break;
      case DT_STRSZ: d.strsz = dyn->d_un.d_val; break;
      case DT_VERSYM: d.versym = reinterpret_cast<const ElfW(Half)*>(ptr(dyn->d_un.d_ptr)); break;
      case DT_VERNEED: d.verneed = reinterpret_cast<const ElfW(Verneed)*>(ptr(dyn->d_un.d_ptr)); break;
      case DT_VERNEEDNUM: d.verneedNum = dyn->d_un.d_val; break;
      case DT_NEEDED: d.needed.push_back(dyn->d_un.d_val); break;
      default: break;
    }
  }
  return d.symtab != nullptr && d.strtab != nullptr && d.relaEnt == sizeof(ElfW(Rela));
}

// When DT_STRSZ is absent strsz stays 0, so every name reads as empty and no symbol matches.
const char* String(const Dynamic& d, std::size_t offset) {
  return offset < d.strsz ? d.strtab + offset : "";
}

// Version index -> (version name, file) from the module's version needs.
std::map<unsigned, std::pair<std::string, std::string>> VersionNeeds(const Dynamic& d) {
  std::map<unsigned, std::pair<std::string, std::string>> needs;
  auto vn = d.verneed;
  // Follows the Verneed chain (one record per needed file) and each record's Vernaux chain (one
  // per version) by the byte offsets vn_aux, vn_next and vna_next. A zero offset ends a chain
  // early, and vn_cnt and DT_VERNEEDNUM cap the walk.
  for (std::size_t i = 0; vn != nullptr && i < d.verneedNum; ++i) {
    const auto base = reinterpret_cast<const char*>(vn);
    auto aux = reinterpret_cast<const ElfW(Vernaux)*>(base + vn->vn_aux);
    for (unsigned j = 0; j < vn->vn_cnt; ++j) {
      // vna_other is the version index that DT_VERSYM entries name; a later duplicate index
      // overwrites the earlier pair.
      needs[aux->vna_other] = {String(d, aux->vna_name), String(d, vn->vn_file)};
      if (aux->vna_next == 0) break;
      aux = reinterpret_cast<const ElfW(Vernaux)*>(reinterpret_cast<const char*>(aux) + aux->vna_next);
    }
    if (vn->vn_next == 0) break;
    vn = reinterpret_cast<const ElfW(Verneed)*>(base + vn->vn_next);
  }
  return needs;
}

}  // namespace

// The counters stay 0 when the loader's info lacks them. The list is a snapshot that another
// thread's load or unload can outdate, and a change in the counters shows this.
std::vector<TElfModule> LoadedElfModules(unsigned long long* adds, unsigned long long* subs) {
  Collector c;
  dl_iterate_phdr(Collect, &c);
  if (adds) *adds = c.adds;
  if (subs) *subs = c.subs;
  return std::move(c.modules);
}

// Returns nothing when the dynamic section cannot be read. Version needs are parsed once, on the
// first matching slot, and only when a DT_VERSYM table exists.
std::vector<TImportSlot> FindImportSlots(const TElfModule& module, const std::string& symbol) {
  std::vector<TImportSlot> slots;
  Dynamic d;
  if (!ReadDynamic(module, d)) return slots;
  std::map<unsigned, std::pair<std::string, std::string>> needs;
  bool needsRead = false;
  auto scan = [&](const ElfW(Rela)* rel, std::size_t bytes, bool plt) {
    if (rel == nullptr) return;
    // PltIndex is the entry's position i within DT_JMPREL, which is the value that slot's lazy
    // stub pushes.
    for (std::size_t i = 0; i < bytes / sizeof(ElfW(Rela)); ++i) {
      const auto type = ELF64_R_TYPE(rel[i].r_info);
      if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) continue;
      const auto index = ELF64_R_SYM(rel[i].r_info);
      // Symbol index 0 is the null symbol and is skipped; names are compared exactly, with no
      // version suffix.
      if (index == 0 || symbol != String(d, d.symtab[index].st_name)) continue;
      TImportSlot slot;
      slot.Address = module.Bias + rel[i].r_offset;
      slot.FileAddress = rel[i].r_offset;
      slot.PltSlot = type == R_X86_64_JUMP_SLOT;
      if (plt) slot.PltIndex = i;
      if (d.versym != nullptr) {
        if (!needsRead) {
          needs = VersionNeeds(d);
          needsRead = true;
        }
        // Only the low 15 bits form the version index, so the hidden-version bit is dropped.
        // Indices with no Verneed entry, such as the reserved 0 and 1, leave Version empty.
        const auto it = needs.find(d.versym[index] & 0x7FFF);
        if (it != needs.end()) std::tie(slot.Version, slot.VersionFile) = it->second;
      }
      slots.push_back(std::move(slot));
    }
  };
  // A module whose PLT relocations are in Rel form reports no slots from DT_JMPREL.
  if (d.pltIsRela) scan(d.pltRel, d.pltRelSize, true);
  // The PLT relocations may lie inside the DT_RELA range too; count each entry once.
  if (d.rela != nullptr && d.pltRel != nullptr && d.pltRel >= d.rela &&
      d.pltRel < d.rela + d.relaSize / sizeof(ElfW(Rela)))
    d.relaSize = static_cast<std::size_t>(d.pltRel - d.rela) * sizeof(ElfW(Rela));
  // With 40 DT_RELA entries and DT_JMPREL starting at entry 30, this scan covers 30 entries (720
  // bytes of 24-byte Rela). Slots found here keep PltIndex 0.
  scan(d.rela, d.relaSize, false);
  return slots;
}

// Returns the names in DT_NEEDED order; the list is empty when the dynamic section cannot be read.
std::vector<std::string> NeededLibraries(const TElfModule& module) {
  std::vector<std::string> names;
  Dynamic d;
  if (!ReadDynamic(module, d)) return names;
  for (std::size_t offset : d.needed) names.emplace_back(String(d, offset));
  return names;
}

// A lazy JUMP_SLOT holds an address inside its own module's PLT. A GLOB_DAT slot, a value outside
// the module or unreadable memory counts as not lazy.
bool IsLazyStub(const TElfModule& module, const TImportSlot& slot, std::uintptr_t value) {
  if (!slot.PltSlot || !module.Contains(value)) return false;
  // Nine bytes cover an optional 4-byte ENDBR64 plus the 5-byte push of an imm32.
  uint8_t code[9];
  if (!SafeReadMemory(reinterpret_cast<const void*>(value), code, sizeof code)) return false;
  std::size_t at = 0;
  if (code[0] == 0xF3 && code[1] == 0x0F && code[2] == 0x1E && code[3] == 0xFA) at = 4;  // ENDBR64
  if (code[at] != 0x68) return false;
  std::uint32_t pushed;
  std::memcpy(&pushed, code + at + 1, sizeof pushed);
  // For example, a slot at PLT relocation index 7 matches only a stub whose push carries 7.
  return pushed == slot.PltIndex;
}

// Only the last path component of each argument is compared, after both are lower-cased character
// by character with tolower.
bool LibraryNameMatches(const std::string& file, const std::string& name) {
  if (name.empty()) return true;
  const std::string base = std::filesystem::path(file).filename().string();
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  const std::string f = lower(base), n = lower(std::filesystem::path(name).filename().string());
  // libstdc++.so.6 matches the name libstdc++.so, and libc.so.6 matches libc. libcrypt.so.1 does
  // not match libc, because the character after the prefix is 'r'.
  return f == n || (f.size() > n.size() && f.compare(0, n.size(), n) == 0 && f[n.size()] == '.');
}

}  // namespace veldorin::crash
