// The modules table of a report and the module, file and version helpers around it: the registry
// refreshed from the loader's list (sorted by load address), the module type from the ELF header,
// and small text helpers. Any thread may call; nothing raises.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "crash/core/ELists.h"
#include "crash/report/EModuleRegistry.h"

namespace veldorin::crash {

// Drops the records of modules no longer loaded, adds every loaded module not yet registered
// (with its debug data) and sorts the records by handle.
void RefreshModulesList(TModuleRegistry& registry = ModuleRegistry());
// The report's modules list: a copy of each record's facts (no data, no options); of the records
// `pick` takes, when given.
void CopyModulesList(const TModuleRegistry& registry, TZorvakModulesList& list,
                     const std::function<bool(const TZorvakModuleInfo&)>& pick = {});

// The registry's record of a loaded module, registered when missing; nullptr for an invalid handle.
const TZorvakModuleInfo* GetModuleInfoByHandle(std::uintptr_t handle, TModuleRegistry& registry = ModuleRegistry());
const TZorvakModuleInfo* GetModuleInfoByAddr(std::uintptr_t address, TModuleRegistry& registry = ModuleRegistry());

// A shared object that is not a program (no interpreter); false for the program, and false, the
// program's own answer, when the header cannot be read.
bool IsLibraryModule(std::uintptr_t handle);
// Executable or other library (a package never occurs here); Unknown for an invalid handle.
TModuleType GetModuleType(std::uintptr_t handle);

// The folder of a path without its trailing separator; a leading "\??\" goes.
std::string GetFileFolder(const std::string& path);
// Rounded kilobytes + " Kb"; empty for 0.
std::string SizeToKbStr(std::uint64_t bytes);
// "6.0.21.0" -> "6.0.x".
std::string GeneralizeVersion(const std::string& version);
// The file's description and a.b.c.d version (empty when 0.0.0.0).
void GetFileVersionStr(const std::string& file, std::string& description, std::string& version);
// The priority classes of the processes table.
enum : std::uint32_t {
  kIdlePriorityClass = 0x40,
  kBelowNormalPriorityClass = 0x4000,
  kNormalPriorityClass = 0x20,
  kAboveNormalPriorityClass = 0x8000,
  kHighPriorityClass = 0x80,
  kRealtimePriorityClass = 0x100,
};
std::string PriorityClassToStr(std::uint32_t priorityClass);
// The number; "??" for 0.
std::string IntToStrOrUnknown(std::uint64_t value);
std::string GetApplicationVersion();
// The program's description and version, read from the image the process runs, so that they
// stay after its file is deleted or another is put at its path.
void GetApplicationVersionStr(std::string& description, std::string& version);
std::uint64_t GetFileSizeByName(const std::string& file);  // 0 when absent
// Makes the file writable and deletes it; true when it is gone.
bool ForceDeleteFile(const std::string& file);

}  // namespace veldorin::crash
