/*
 * Keeps the registry in step with the loader's list of modules and gives the report its module,
 * file and version helpers. RefreshModulesList drops in-process records whose handle and file are
 * no longer loaded. It lists new modules while a refreshing mark stands, so their records keep
 * type Unknown, and then sorts the records. It then finishes each such record through
 * GetModuleInfoByHandle, which remakes an Unknown record in place once the mark is gone. Address
 * look-ups try the registered address ranges first, then the loader's module for the address.
 */
#include "crash/report/EModulesList.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "crash/core/ECore.h"
#include "crash/core/EMemory.h"
#include "crash/core/EModules.h"
#include "crash/report/EElfFile.h"

namespace veldorin::crash {

namespace {

// The registry's refreshing mark, set for the life of this object.
class TRefreshingMark final {
 public:
  // The constructor sets the flag and the destructor clears it, so every way out of the scope ends
  // the refreshing state; copying is deleted so one mark never clears the flag twice.
  explicit TRefreshingMark(TModuleRegistry& registry) : registry_(registry) { registry_.SetRefreshing(true); }
  ~TRefreshingMark() { registry_.SetRefreshing(false); }
  TRefreshingMark(const TRefreshingMark&) = delete;
  TRefreshingMark& operator=(const TRefreshingMark&) = delete;

 private:
  TModuleRegistry& registry_;
};

}  // namespace

void RefreshModulesList(TModuleRegistry& registry) {
  const auto loaded = LoadedModules();
  std::set<std::pair<std::uintptr_t, std::string>> present;
  for (const auto& m : loaded) present.emplace(m.Handle, m.FileName);
  // Only in-process records can be dropped; records built from files stay. Because the key is
  // handle and file together, a different file now loaded at the same handle drops the old record.
  registry.RemoveIf([&](const TZorvakModuleInfo& m) { return m.InProcess && !present.count({m.Handle, m.FileName}); });
  {
    // New modules are only listed while the mark stands: their debug data is not read then.
    const TRefreshingMark mark(registry);
    // The check is by handle only, so a handle that already has a record is not added again,
    // whatever its file.
    for (const auto& m : loaded)
      if (!registry.GetModuleInfoByHandle(m.Handle)) registry.AddModuleByHandle(m.Handle);
    registry.SortByHandle();
  }
  // The reports look modules up by address in the registry itself: the records listed above are
  // made whole now rather than on a later look-up by handle.
  for (const TZorvakModuleInfo* m : registry.Modules())
    if (m->InProcess && m->ModuleType == TModuleType::Unknown) GetModuleInfoByHandle(m->Handle, registry);
}

const TZorvakModuleInfo* GetModuleInfoByHandle(std::uintptr_t handle, TModuleRegistry& registry) {
  if (handle == 0) return nullptr;
  if (const auto* known = registry.GetModuleInfoByHandle(handle)) {
    // A record listed while the registry was refreshing is made again, whole.
    if (known->ModuleType == TModuleType::Unknown && !registry.Refreshing() && IsValidModule(handle))
      registry.RemakeModule(handle);
    // RemakeModule moves the new contents into the existing record, so `known` now points at the
    // finished record.
    return known;
  }
  // IsValidModule comes first so that no record is made for a handle the loader does not know.
  // AddModuleByHandle can still refuse a module with no regular file, such as the vDSO.
  if (!IsValidModule(handle) || !registry.AddModuleByHandle(handle)) return nullptr;
  return registry.GetModuleInfoByHandle(handle);
}

const TZorvakModuleInfo* GetModuleInfoByAddr(std::uintptr_t address, TModuleRegistry& registry) {
  if (const auto* known = registry.GetModuleInfoByAddr(address)) return known;
  // When no record's range covers the address, the loader's module for it is registered. A handle
  // of 0 gives nullptr at the handle check.
  return GetModuleInfoByHandle(ModuleOfAddress(reinterpret_cast<const void*>(address)), registry);
}

bool IsLibraryModule(std::uintptr_t handle) {
  Elf64_Ehdr header;
  if (handle == 0 || !SafeReadMemory(reinterpret_cast<const void*>(handle), &header, sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return false;
  // A program that is not position-independent is ET_EXEC, so only ET_DYN can be a library.
  if (header.e_type != ET_DYN) return false;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr ph;
    // Each program header is read from the load address plus e_phoff. If any header cannot be
    // read, the answer is false, the same as for a program.
    if (!SafeReadMemory(reinterpret_cast<const void*>(handle + header.e_phoff + i * sizeof ph), &ph, sizeof ph))
      return false;
    if (ph.p_type == PT_INTERP) return false;  // a position-independent program
  }
  return true;
}

TModuleType GetModuleType(std::uintptr_t handle) {
  if (!IsValidModule(handle)) return TModuleType::Unknown;
  return IsLibraryModule(handle) ? TModuleType::Library : TModuleType::Executable;
}

std::string GetFileFolder(const std::string& path) {
  std::string p = path.rfind("\\??\\", 0) == 0 ? path.substr(4) : path;
  const auto sep = p.find_last_of("/\\");
  if (sep == std::string::npos) return "";
  // Kept after a drive colon ("C:\") and for the root ("/").
  if (sep == 0 || (sep > 0 && p[sep - 1] == ':')) return p.substr(0, sep + 1);
  return p.substr(0, sep);
}

std::string SizeToKbStr(std::uint64_t bytes) {
  if (bytes == 0) return "";
  // For example, 1536 bytes is 1.5, which rounds to "2 Kb"; 512 gives "1 Kb" and 100 gives "0 Kb".
  return std::to_string(static_cast<std::uint64_t>(std::llround(static_cast<double>(bytes) / 1024.0))) + " Kb";
}

std::string GeneralizeVersion(const std::string& version) {
  const auto first = version.find('.');
  if (first == std::string::npos) return version;
  const auto second = version.find('.', first + 1);
  if (second == std::string::npos) return version;
  return version.substr(0, second + 1) + "x";
}

void GetFileVersionStr(const std::string& file, std::string& description, std::string& version) {
  std::tie(description, version) = ModuleDescriptionAndVersion(file);
  if (version == "0.0.0.0") version.clear();
}

std::string PriorityClassToStr(std::uint32_t priorityClass) {
  switch (priorityClass) {
    case kIdlePriorityClass: return "Low";
    case kBelowNormalPriorityClass: return "Below-Normal";
    case kNormalPriorityClass: return "Normal";
    case kAboveNormalPriorityClass: return "Above-Normal";
    case kHighPriorityClass: return "High";
    case kRealtimePriorityClass: return "Real-Time";
    default: return "";
  }
}

std::string IntToStrOrUnknown(std::uint64_t value) { return value == 0 ? "??" : std::to_string(value); }

void GetApplicationVersionStr(std::string& description, std::string& version) {
  const std::string program = GetApplicationFileName();
  const std::string image = LoadedImageFile(ProgramModuleHandle(), program);
  // Without our version section the program is named by its path, not by the image's link.
  const bool fromImage = !image.empty() && (image == program || ReadElfSection(image, kModuleVersionSection));
  GetFileVersionStr(fromImage ? image : program, description, version);
}

std::string GetApplicationVersion() {
  std::string description, version;
  GetApplicationVersionStr(description, version);
  return version;
}

std::uint64_t GetFileSizeByName(const std::string& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  return ec ? 0 : size;
}

bool ForceDeleteFile(const std::string& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) == 0) ::chmod(file.c_str(), st.st_mode | S_IWUSR);
  // A missing file counts as deleted. The chmod result is ignored, so an unlink that still fails
  // gives false.
  return ::unlink(file.c_str()) == 0 || errno == ENOENT;
}

void CopyModulesList(const TModuleRegistry& registry, TZorvakModulesList& list,
                     const std::function<bool(const TZorvakModuleInfo&)>& pick) {
  for (const TZorvakModuleInfo* info : registry.Modules()) {
    if (pick && !pick(*info)) continue;
    // The copy gets no functions list, options, data or debug data, so it does not depend on the
    // registry's record after this.
    auto copy = std::make_unique<TZorvakModuleInfo>();
    copy->Handle = info->Handle;
    copy->FileName = info->FileName;
    copy->Description = info->Description;
    copy->Version = info->Version;
    copy->FileSize = info->FileSize;
    copy->FileDate = info->FileDate;
    copy->ModuleType = info->ModuleType;
    list.Add(std::move(copy));
  }
}

}  // namespace veldorin::crash
