// Source lookup: turns a code address into module, unit, class, procedure, line and line offset,
// first from the module's own debug data (loaded by the registry from its `ZVDATA` data), then
// from its external debug-information source. The result record is also the call-stack entry.
// Lookups only read the registry's records; any thread may call; nothing raises.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crash/report/EModuleRegistry.h"

namespace veldorin::crash {

enum class TSourceInfoKind : std::uint8_t { NoModule = 0, ModuleOnly = 1, Procedure = 2, Unit = 3, Line = 4 };

struct TZorvakSourceInfo {
  TSourceInfoKind Kind = TSourceInfoKind::NoModule;
  const TZorvakModuleInfo* Module = nullptr;
  std::uint32_t ThreadId = 0;
  std::uint8_t ThreadCategory = 0;
  std::uint8_t StartFlag = 0;
  std::uint8_t Flag = 0;
  std::string Text;  // at most 64 characters; thread and leak header rows
  std::uint32_t LeakNumber1 = 0;
  std::uint32_t LeakNumber2 = 0;
  std::uintptr_t Address = 0;
  std::string UnitName;       // at most 255 characters, with extension
  std::string ClassName;      // at most 255
  std::string ProcedureName;  // at most 255; a leading '@' is stored as '_'
  std::int32_t Line = 0;
  std::int32_t LineOffset = 0;
  std::string LeakText;  // at most 255
};

// A call-stack entry: the source-information record, owned by a TZorvakStackList.
struct TSourceInfo : TZorvakSourceInfo {};

// The position of the "." that parts a stored name into class and procedure: the first one, unless
// what follows it is a compiler clone suffix (".localalias", ".cold", ".part.N", ".isra.N",
// ".constprop.N", ".lto_priv.N"), which belongs to the procedure's own name; npos for none.
std::size_t ClassDotOf(std::string_view name);
// The module-level switch that lets the reporter's own units show (off in this program); their
// code is marked in the module data's directory (kReporterCodeTag).
extern std::atomic<bool> ShowReporterUnits;

void GetSourceInfo(std::uintptr_t address, std::uint32_t threadId, TZorvakSourceInfo& info, bool startFlag,
                   std::uint8_t category, const TModuleRegistry& registry = ModuleRegistry());
bool LookupModuleDebugData(std::uintptr_t address, TZorvakSourceInfo& info, const TModuleRegistry& registry = ModuleRegistry());
bool LookupDebugInfoSource(std::uintptr_t address, TZorvakSourceInfo& info, const TModuleRegistry& registry = ModuleRegistry());

// Indexes the units of a module's debug data, so a lookup reads only the unit it needs.
std::vector<TZorvakModuleInfo::TUnitIndexEntry> IndexDebugData(const TZorvakModuleInfo& module);

// Reads one stored name of a module's debug data (see the data's layout in EModuleData.h).
bool ReadDebugName(TByteReader& reader, const TZorvakModuleInfo& module, std::string& name);

}  // namespace veldorin::crash
