// Source lookup; see ESourceInfo.h.
#include "crash/report/ESourceInfo.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "crash/core/EBase64.h"
#include "crash/report/EEncrypt.h"
#include "crash/report/EModuleData.h"

namespace veldorin::crash {

// While false, addresses inside the reporter's own code blocks are reported as module-only in
// LookupModuleDebugData.
std::atomic<bool> ShowReporterUnits{false};

namespace {

// Truncates to `width` bytes; shorter texts are returned unchanged.
std::string Cut(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

// Data versions below 500 are unscrambled by XOR with a fixed byte; from 500 on, invalid data
// yields "?" followed by the base64 of the still-enciphered bytes, cut to 255, and valid data is
// decrypted in place with the module's cipher.
std::string DecodePart(std::vector<std::uint8_t> bytes, const TZorvakModuleInfo& module, const TCipher& cipher) {
  if (module.DataVersion < 500) {
    for (auto& b : bytes) b ^= kOldNameScrambleByte;
    return {bytes.begin(), bytes.end()};
  }
  if (!module.DataValid) return Cut("?" + Base64EncodeBuf(bytes.data(), bytes.size()), 255);
  cipher.DecryptBuffer(bytes.data(), bytes.data(), bytes.size());
  return {bytes.begin(), bytes.end()};
}

void SetKind(TZorvakSourceInfo& info) {
  if (info.Line != 0)
    info.Kind = TSourceInfoKind::Line;
  else if (!info.UnitName.empty())
    info.Kind = TSourceInfoKind::Unit;
  else if (!info.ProcedureName.empty())
    info.Kind = TSourceInfoKind::Procedure;
  else
    info.Kind = info.Module ? TSourceInfoKind::ModuleOnly : TSourceInfoKind::NoModule;
}

// True when the offset falls in any directory block tagged as the reporter's code, half-open [Rva,
// Rva+Length); the sum is widened to 64 bits so it cannot wrap.
bool InReporterCode(const TZorvakModuleInfo& module, std::int64_t rva) {
  return std::any_of(module.Directory.begin(), module.Directory.end(), [&](const TDataBlock& b) {
    return b.Tag == kReporterCodeTag && rva >= std::int64_t{b.Rva} && rva < std::int64_t{b.Rva} + b.Length;
  });
}

// A leading '@' becomes '_' before the cut: "@Init" is stored as "_Init".
std::string StoredProcedure(std::string name) {
  if (!name.empty() && name[0] == '@') name[0] = '_';
  return Cut(std::move(name), 255);
}

}  // namespace

// Walks every unit record once, recording its code start, size, stream offset and ordinal;
// versions 405 to 499 and modules without data get no index, so lookups in them read every unit.
std::vector<TZorvakModuleInfo::TUnitIndexEntry> IndexDebugData(const TZorvakModuleInfo& module) {
  std::vector<TZorvakModuleInfo::TUnitIndexEntry> index;
  if (!module.DebugData || (module.DataVersion >= 405 && module.DataVersion <= 499)) return index;
  TByteReader r(*module.DebugData);
  std::uint32_t units = 0;
  if (!r.U32(units)) return index;
  for (std::uint32_t u = 0; u < units; ++u) {
    // The record's own start, used later to reposition a reader directly on this unit.
    const std::size_t at = r.Position();
    TRawDebugName name;
    std::uint32_t firstLine = 0, codeStart = 0, codeSize = 0, tableSize = 0;
    // A record is name, first line, code start, code size, table size, then the table itself; the
    // first unreadable record ends the walk, keeping the units before it.
    if (!ReadRawDebugName(r, module.DataVersion, name) || !r.U32(firstLine) || !r.U32(codeStart) ||
        !r.U32(codeSize) || !r.U32(tableSize) || !r.Skip(tableSize))
      break;
    index.push_back({codeStart, codeSize, at, u});
  }
  // Stable, so units with equal starts keep their stream order.
  std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.CodeStart < b.CodeStart; });
  return index;
}

namespace {
// A two-part name is decoded part by part and joined with ".".
std::string DecodeName(TRawDebugName raw, const TZorvakModuleInfo& module, const TCipher& cipher) {
  std::string name = DecodePart(std::move(raw.First), module, cipher);
  if (raw.Second) name += "." + DecodePart(std::move(*raw.Second), module, cipher);
  return name;
}
}  // namespace

// A fresh cipher is built from the module's password on each call; `name` is untouched when the
// raw read fails.
bool ReadDebugName(TByteReader& reader, const TZorvakModuleInfo& module, std::string& name) {
  TRawDebugName raw;
  if (!ReadRawDebugName(reader, module.DataVersion, raw)) return false;
  name = DecodeName(std::move(raw), module, TCipher(module.Password));
  return true;
}

// Finds the unit whose code range holds the address, then steps through its line table to the
// range containing it, tracking the current class and procedure; fills `info` and returns true
// only on a hit.
bool LookupModuleDebugData(std::uintptr_t address, TZorvakSourceInfo& info, const TModuleRegistry& registry) {
  const TZorvakModuleInfo* module = registry.GetModuleInfoByAddr(address);
  if (!module || !module->DebugData) return false;
  TByteReader r(*module->DebugData);
  // These versions open with a length-prefixed block that is skipped before the unit count.
  if (module->DataVersion >= 405 && module->DataVersion <= 499) {
    std::uint32_t n = 0;
    if (!r.U32(n) || !r.Skip(n)) return false;
  }
  // The offset is taken from the module's handle, the same base the unit code starts are compared
  // with.
  const std::int64_t rva = static_cast<std::int64_t>(address - module->Handle);
  const TCipher cipher(module->Password);  // one key per lookup
  std::uint32_t units = 0;
  if (!r.U32(units)) return false;
  // With an index only the units around the address are read, in their stream order.
  std::vector<std::size_t> offsets;
  if (!module->UnitIndex.empty()) {
    const auto& index = module->UnitIndex;
    // The first entry starting after the offset; candidates lie before it and are walked backward.
    auto it = std::upper_bound(index.begin(), index.end(), rva,
                               [](std::int64_t a, const TZorvakModuleInfo::TUnitIndexEntry& e) { return a < e.CodeStart; });
    std::vector<std::pair<std::size_t, std::size_t>> hits;
    // Collects every unit whose range holds the offset, stopping after an entry more than 2^32
    // below it or once 65 entries have been examined.
    for (auto k = it; k != index.begin();) {
      --k;
      if (rva < std::int64_t{k->CodeStart} + k->CodeSize) hits.emplace_back(k->Order, k->StreamOffset);
      if (rva - k->CodeStart > (1ll << 32)) break;
      if (it - k > 64) break;
    }
    // Sorting by ordinal restores stream order, so with overlapping units the first in the stream
    // wins, as in an unindexed walk.
    std::sort(hits.begin(), hits.end());
    for (const auto& h : hits) offsets.push_back(h.second);
    // The loop now runs over the hits only; with none it is skipped and the lookup returns false.
    units = static_cast<std::uint32_t>(offsets.size());
  }
  for (std::uint32_t u = 0; u < units; ++u) {
    if (!offsets.empty()) {
      // Each indexed unit is read from a new reader positioned at its own offset.
      r = TByteReader(*module->DebugData);
      r.Skip(offsets[u]);
    }
    TRawDebugName rawUnit;
    std::uint32_t firstLine = 0, codeStart = 0, codeSize = 0, tableSize = 0;
    // A malformed header or a table longer than the bytes left ends the whole lookup with false,
    // not just this unit.
    if (!ReadRawDebugName(r, module->DataVersion, rawUnit) || !r.U32(firstLine) || !r.U32(codeStart) || !r.U32(codeSize) ||
        !r.U32(tableSize) || tableSize > r.Remaining())
      return false;
    // The table gets its own reader so its entries cannot run into the next unit, while the main
    // reader moves past it.
    TByteReader table(r.Rest().subspan(0, tableSize));
    r.Skip(tableSize);
    // Units not holding the offset are skipped before any name is deciphered.
    if (rva < codeStart || rva >= std::int64_t{codeStart} + codeSize) continue;
    std::string unitName = DecodeName(std::move(rawUnit), *module, cipher);
    // Our build stores every unit under its file's own name, so a name without an extension
    // (a standard header) is kept as it is rather than given the other platform's ".pas".
    if (!module->DataValid && unitName.starts_with("?")) unitName.insert(1, "p");

    // `at` and `line` are the start address and line of the current range; each entry advances
    // both by its deltas.
    std::int64_t at = codeStart, line = firstLine;
    std::string className, procName;
    std::optional<std::int64_t> procLine;
    auto hit = [&](std::int64_t lineOfRange) {
      info.Address = address;
      info.UnitName = Cut(unitName, 255);
      info.ClassName = Cut(className, 255);
      info.ProcedureName = StoredProcedure(procName);
      info.Line = static_cast<std::int32_t>(lineOfRange);
      info.LineOffset = procLine ? static_cast<std::int32_t>(std::max<std::int64_t>(0, lineOfRange - *procLine)) : 0;
      info.Kind = TSourceInfoKind::Line;
    };
    bool found = false;
    TLineEntry e;
    while (!found && ReadLineEntry(table, module->DataVersion, e)) {
      const std::int64_t next = at + e.AddressDelta, nextLine = line + e.LineDelta;
      TRawDebugName raw;
      // A procedure entry's name is read before the range test so the table reader stays aligned
      // whatever the test decides.
      if (e.ProcedureStart && !ReadRawDebugName(table, module->DataVersion, raw)) break;
      // The range is [at, next): at 0x100 with delta 0x10 it covers 0x100 to 0x10F.
      if (rva >= at && rva <= next - 1) {
        hit(line);
        found = true;
        break;
      }
      if (e.ProcedureStart) {
        // Only the procedures of the unit that holds the address are deciphered.
        const std::string name = DecodeName(std::move(raw), *module, cipher);
        const auto dot = ClassDotOf(name);
        // ".Create" sets the procedure to "Create".
        if (dot == 0) {
          procName = name.substr(1);  // keeps the previous procedure's class
        } else if (dot != std::string::npos) {
          className = name.substr(0, dot);
          procName = name.substr(dot + 1);
        } else {
          className.clear();
          procName = name;
        }
        // Our line tables open every procedure at its own first line, framed or not, so only a
        // unit's finalization is taken one line earlier.
        procLine = nextLine - (procName == "Finalization" ? 1 : 0);
      }
      at = next;
      line = nextLine;
    }
    // Bytes after the table's last range, up to the unit's last code byte, take the last line
    // reached.
    if (!found && rva >= at && rva <= std::int64_t{codeStart} + codeSize - 1) {
      hit(line);
      found = true;
    }
    // The unit holds the offset but no range matched: false, with no later unit tried.
    if (!found) return false;
    // The hit on the reporter's own code is cut back to module-only; GetSourceInfo keeps that
    // kind.
    if (!ShowReporterUnits && InReporterCode(*module, rva)) {
      info.UnitName.clear();
      info.ClassName.clear();
      info.ProcedureName.clear();
      info.Line = 0;
      info.LineOffset = 0;
      info.Kind = TSourceInfoKind::ModuleOnly;
    }
    return true;
  }
  return false;
}

namespace {

bool IsCloneSuffix(std::string_view rest) {
  // One or more words of the compiler's clone marks, each may carry a number: "part.0",
  // "isra.0.cold", "constprop.0.isra.0".
  bool any = false;
  // Each dot-separated word must be a clone mark, or a number after some mark: "part.0" and
  // "isra.0.cold" pass, while "0", "Show" and an empty word fail.
  while (!rest.empty()) {
    const auto dot = rest.find('.');
    const std::string_view word = rest.substr(0, dot);
    const bool number = !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
    const bool mark = word == "localalias" || word == "cold" || word == "part" || word == "isra" ||
                      word == "constprop" || word == "lto_priv";
    if (!mark && !(number && any)) return false;
    any = true;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return any;
}

}  // namespace

// Position of the first dot, or npos when there is none or all after it is a clone suffix; a dot
// at 0 is passed through: "TForm.Show" gives 5, "Load.part.0" npos, ".Create" 0.
std::size_t ClassDotOf(std::string_view name) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0) return dot;
  return IsCloneSuffix(name.substr(dot + 1)) ? std::string_view::npos : dot;
}

bool LookupDebugInfoSource(std::uintptr_t address, TZorvakSourceInfo& info, const TModuleRegistry& registry) {
  const TZorvakModuleInfo* module = registry.GetModuleInfoByAddr(address);
  if (!module || !module->DebugInfo) return false;
  TZVLocationInfo location;
  if (!module->DebugInfo->GetLocationInfo(address, location)) return false;
  info.Address = address;
  std::string unit = location.SourceName.empty() ? location.UnitName : location.SourceName;
  if (const auto slash = unit.find_last_of("/\\"); slash != std::string::npos) unit.erase(0, slash + 1);
  info.UnitName = Cut(unit, 255);
  const auto dot = ClassDotOf(location.ProcedureName);
  if (dot != std::string::npos) {
    info.ClassName = Cut(location.ProcedureName.substr(0, dot), 255);
    info.ProcedureName = StoredProcedure(location.ProcedureName.substr(dot + 1));
  } else {
    info.ProcedureName = StoredProcedure(location.ProcedureName);
  }
  info.Line = location.LineNumber;
  info.LineOffset = location.OffsetFromLineNumber;
  // The kind follows what the location supplied, since its line may be 0.
  SetKind(info);
  return true;
}

// Resets `info`, records module and thread, then tries the module's debug data, then its
// debug-info source, and otherwise falls back to the module alone plus its functions list.
void GetSourceInfo(std::uintptr_t address, std::uint32_t threadId, TZorvakSourceInfo& info, bool startFlag,
                   std::uint8_t category, const TModuleRegistry& registry) {
  info = TZorvakSourceInfo{};
  info.Module = registry.GetModuleInfoByAddr(address);
  info.ThreadId = threadId;
  info.ThreadCategory = category;
  info.StartFlag = startFlag ? 1 : 0;
  if (LookupModuleDebugData(address, info, registry)) {
    if (info.Kind != TSourceInfoKind::ModuleOnly) SetKind(info);
    return;
  }
  if (LookupDebugInfoSource(address, info, registry)) return;
  info.Address = address;
  info.Line = 0;
  // The kind is fixed before the functions list is asked, so a name found there never raises it.
  info.Kind = info.Module ? TSourceInfoKind::ModuleOnly : TSourceInfoKind::NoModule;
  // Last, the module's functions list: the exported function that holds the address names the
  // entry, whose kind stays "module only". Also where the module's debug data does not cover the
  // address (or is empty): an exported name is better than none.
  if (info.Module && info.Module->Functions && address >= info.Module->Handle)
    info.ProcedureName = StoredProcedure(info.Module->Functions->FunctionAt(address - info.Module->Handle));
}

}  // namespace veldorin::crash
