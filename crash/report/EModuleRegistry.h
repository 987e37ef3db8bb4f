// The module registry: one TZorvakModuleInfo per known module, with the module's crash-reporter
// data read from its file (the `ZVDATA` section, else the file-trailer variant), its options and
// its debug data. The registry owns its records; records are never moved while registered, so a
// pointer from GetModuleInfoByAddr stays valid until the module is removed or the registry
// cleared. All members lock; any thread may call.
//
// Each record owns its module's options object, loaded from the options block of the module's
// data; the inflated options stream is kept too.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crash/core/EOptions.h"
#include "crash/report/EDebug.h"
#include "crash/report/EModuleData.h"
#include "crash/report/EModuleFunctions.h"

namespace veldorin::crash {

enum class TModuleType : std::uint8_t { Unknown = 0, Executable = 1, Package = 2, Library = 3 };

struct TZorvakModuleInfo {
  std::uintptr_t Handle = 0;
  std::uintptr_t ImageSize = 0;  // the module's addresses run from the handle for this many bytes
  bool InProcess = false;        // loaded in this process at the handle: its code may be read
  std::string FileName;
  std::string Description;
  std::string Version;  // four numbers joined by points, empty when all are 0
  std::uint64_t FileSize = 0;
  // The functions list: the functions the module's dynamic symbol table exports, read when first
  // asked (records made outside the registry have none).
  std::shared_ptr<const TModuleFunctions> Functions;
  TModuleType ModuleType = TModuleType::Unknown;
  std::uint16_t DataVersion = 0;
  std::array<std::uint8_t, 8> BuildDate{};
  std::uint8_t LeakSwitches = 0;
  std::uint8_t SecondSwitch = 0;
  std::vector<TDataBlock> Directory;
  std::vector<std::uint8_t> OptionsStream;
  std::unique_ptr<TZorvakModuleOptions> Options;  // set by RegisterModule
  std::optional<std::vector<std::uint8_t>> DebugData;
  // Where each unit of the debug data starts, sorted by code start; built when the data loads.
  struct TUnitIndexEntry {
    std::uint32_t CodeStart, CodeSize;
    std::size_t StreamOffset, Order;
  };
  std::vector<TUnitIndexEntry> UnitIndex;
  std::unique_ptr<TZVDebugInfoSource> DebugInfo;
  double FileDate = 0;  // TDateTime of the file's modification
  std::string Password;
  // The verifier of data that no password given so far opens; asked again at every report.
  std::optional<std::uint32_t> LockedVerifier;
  bool DataValid = false;
};

class TModuleRegistry final {
 public:
  TModuleRegistry() = default;
  TModuleRegistry(const TModuleRegistry&) = delete;
  TModuleRegistry& operator=(const TModuleRegistry&) = delete;

  void SetPasswordSource(TPasswordSource source);
  // Set only while the modules list is being refreshed.
  void SetRefreshing(bool value);
  bool Refreshing() const;

  // Builds a record for the module file and adds it, unless that module (handle and file) is
  // already known; always true. `imageSize` bytes from the
  // handle are the module's addresses. `imageFile`, when given, is where the module's image is
  // read from (its file under another name); else the module's loaded image, or its file.
  bool RegisterModule(std::uintptr_t handle, const std::string& fileName, bool loadData,
                      std::uintptr_t imageSize = 0, const std::string& imageFile = {});
  // Registers a module loaded in this process; false for an unknown handle.
  bool AddModuleByHandle(std::uintptr_t handle);
  // Makes the record of the module again, in its place (pointers to it and to its options stay
  // valid), with all its data; false when no record has the handle.
  bool RemakeModule(std::uintptr_t handle);
  // Makes again the records whose module file changed on disk since they were made (a file gone
  // from the disk, or put in place of a loaded module's, leaves its record as it is), and those
  // whose locked data a password now opens (the password source is asked for each such record).
  // A renewed record keeps the options object of the old one, so options set at run time stay
  // in force; the old record lives on, unused, while the registry does, so no pointer to it dies.
  void RenewModules();
  void Clear();

  // Frees the records the predicate picks; pointers to them die with them.
  void RemoveIf(const std::function<bool(const TZorvakModuleInfo&)>& pick);
  // Orders the records by handle, ascending (the records themselves stay where they are).
  void SortByHandle();
  // The records in their order; valid while they stay registered.
  std::vector<const TZorvakModuleInfo*> Modules() const;

  const TZorvakModuleInfo* GetModuleInfoByHandle(std::uintptr_t handle) const;
  const TZorvakModuleInfo* GetModuleInfoByAddr(std::uintptr_t address) const;
  std::size_t Count() const;

 private:
  std::unique_ptr<TZorvakModuleInfo> MakeRecord(std::uintptr_t handle, const std::string& fileName, bool loadData,
                                                std::uintptr_t imageSize, const TPasswordSource& password,
                                                const std::string& imageFile = {}) const;

  mutable std::mutex lock_;
  std::vector<std::unique_ptr<TZorvakModuleInfo>> modules_;
  std::vector<std::unique_ptr<TZorvakModuleInfo>> renewed_;  // the records renewals replaced
  TPasswordSource passwordSource_;
  bool refreshing_ = false;
};

// The process's registry, created on first use and living to the end of the process.
TModuleRegistry& ModuleRegistry();

bool HasModuleData(std::uintptr_t handle);
bool HasCurrentModuleData(std::uintptr_t handle);
std::uint16_t GetDataVersion(std::uintptr_t handle);
// The same over a module file rather than a loaded module.
bool FileHasModuleData(const std::string& file);
std::uint16_t FileDataVersion(const std::string& file);

// Description and version of a module file: our version section, else the soname's numbers.
std::pair<std::string, std::string> ModuleDescriptionAndVersion(const std::string& file);

// The address of a tagged block of the program's data; 0 when absent.
std::uintptr_t FindDataBlock(std::uint8_t tag);
// The named data of a module (`ZVDATA` and the version section live in ELF sections).
std::optional<std::vector<std::uint8_t>> LoadResourceData(std::uintptr_t module, const std::string& name);

}  // namespace veldorin::crash
