// The module registry; see EModuleRegistry.h.
#include "crash/report/EModuleRegistry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "crash/core/EModules.h"
#include "crash/core/EOptionsEx.h"
#include "crash/report/EElfFile.h"
#include "crash/report/ESourceInfo.h"

namespace veldorin::crash {
namespace {

std::optional<TModuleFacts> LoadedModuleOf(std::uintptr_t handle) {
  for (auto& m : LoadedModules())
    if (m.Handle == handle) return m;
  return std::nullopt;
}

double FileDateOf(const std::filesystem::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return 0;
  const double seconds = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
  return seconds / 86400.0 + 25569.0;  // TDateTime of 1970-01-01 is 25569
}

// Loads the options from the start of a stream of a data version; the count of bytes they took,
// which is where the debug data starts in the older layouts and the trailer.
TOptionsStreamReader ReaderFor(TZorvakModuleOptions& options) {
  return [&options](std::span<const std::uint8_t> stream, std::uint16_t version) -> std::optional<std::size_t> {
    std::istringstream in(std::string(stream.begin(), stream.end()));
    options.SetDataVersion(version);
    if (!options.LoadFromStream(in)) return std::nullopt;
    return static_cast<std::size_t>(in.tellg());
  };
}

// The trailer block with its length word and magic, read from the end of the file.
std::vector<std::uint8_t> TrailerBytes(const std::string& file) {
  const auto tail = ReadFileTail(file, 8);
  if (tail.size() < 8) return {};
  std::uint32_t length = 0;
  std::memcpy(&length, tail.data(), 4);
  return ReadFileTail(file, std::uint64_t{length} + 8);
}

}  // namespace

void TModuleRegistry::SetPasswordSource(TPasswordSource source) {
  std::lock_guard guard(lock_);
  passwordSource_ = std::move(source);
}

void TModuleRegistry::SetRefreshing(bool value) {
  std::lock_guard guard(lock_);
  refreshing_ = value;
}

bool TModuleRegistry::Refreshing() const {
  std::lock_guard guard(lock_);
  return refreshing_;
}

std::unique_ptr<TZorvakModuleInfo> TModuleRegistry::MakeRecord(std::uintptr_t handle, const std::string& fileName,
                                                               bool loadData, std::uintptr_t imageSize,
                                                               const TPasswordSource& password,
                                                               const std::string& imageFile) const {
  auto record = std::make_unique<TZorvakModuleInfo>();
  bool refreshing = false;
  {
    std::lock_guard guard(lock_);
    refreshing = refreshing_;
  }
  record->Handle = handle;
  record->ImageSize = imageSize;
  if (const auto loaded = LoadedModuleOf(handle)) {
    record->InProcess = true;
    if (record->ImageSize == 0) record->ImageSize = loaded->Size;
  }
  record->FileName = fileName;
  // Names, lines and data come from the image the process runs, never from another file that an
  // upgrade put at its path since; an image that cannot be read gives none.
  const std::string image = !imageFile.empty()    ? imageFile
                            : record->InProcess ? LoadedImageFile(handle, fileName)
                                                : fileName;
  record->Functions = std::make_shared<const TModuleFunctions>(image);
  record->DataValid = true;
  record->FileDate = FileDateOf(image);
  // A module without our version section is named by its path's soname.
  std::tie(record->Description, record->Version) =
      ModuleDescriptionAndVersion(image == fileName || ReadElfSection(image, kModuleVersionSection) ? image : fileName);
  std::error_code ec;
  record->FileSize = std::filesystem::file_size(image, ec);
  if (ec) record->FileSize = 0;
  if (loadData && !refreshing)
    record->ModuleType = IsElfExecutable(image) ? TModuleType::Executable : TModuleType::Library;
  record->Options = std::make_unique<TZorvakModuleOptionsEx>(fileName);

  bool loaded = false;
  if (loadData) {
    TModuleDataLoad how;
    how.IsProgram = handle == ProgramModuleHandle();
    how.Refreshing = refreshing;
    how.ReadOptions = ReaderFor(*record->Options);
    how.AskPassword = password;
    TModuleDataContents data;
    if (auto resource = ReadElfSection(image, kModuleDataSection)) {
      data = LoadFromResource(*resource, how);
    } else {
      const auto trailer = TrailerBytes(image);
      data = LoadFromTrailer(trailer, how);
    }
    if (data.Found) {
      record->DataVersion = data.DataVersion;
      record->BuildDate = data.BuildDate;
      record->LeakSwitches = data.LeakSwitches;
      record->SecondSwitch = data.SecondSwitch;
      record->Directory = std::move(data.Directory);
      record->OptionsStream = std::move(data.OptionsStream);
      record->Password = std::move(data.Password);
      record->LockedVerifier = data.LockedVerifier;
      record->DataValid = data.Valid;
      if (data.Valid && data.HasDebugData) {
        record->DebugData = std::move(data.DebugData);
        record->UnitIndex = IndexDebugData(*record);
      }
      if (data.Valid && !how.IsProgram) record->Options->DoReload();
      loaded = data.Valid;
    }
    if (!loaded && !data.Found) record->DataValid = false;
  }
  if (!loaded) {
    record->DataVersion = kModuleDataVersion;
    record->BuildDate = {};
    record->DebugData.reset();
    // The side files beside a module replaced on disk belong to the new one.
    if (loadData && !refreshing && image == fileName) GetDebugInfoSource(handle, fileName, record->DebugInfo);
  }
  return record;
}

bool TModuleRegistry::RegisterModule(std::uintptr_t handle, const std::string& fileName, bool loadData,
                                     std::uintptr_t imageSize, const std::string& imageFile) {
  TPasswordSource password;
  {
    std::lock_guard guard(lock_);
    // A module is known once: the program is both the main module and the reporter's own in a
    // static link, and its data is read only once.
    for (const auto& known : modules_)
      if (known->Handle == handle && known->FileName == fileName) return true;
    password = passwordSource_;
  }
  auto record = MakeRecord(handle, fileName, loadData, imageSize, password, imageFile);
  std::lock_guard guard(lock_);
  modules_.push_back(std::move(record));
  return true;
}

bool TModuleRegistry::RemakeModule(std::uintptr_t handle) {
  std::string fileName;
  std::uintptr_t imageSize = 0;
  TPasswordSource password;
  {
    std::lock_guard guard(lock_);
    const auto it = std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m->Handle == handle; });
    if (it == modules_.end()) return false;
    fileName = (*it)->FileName;
    imageSize = (*it)->ImageSize;
    password = passwordSource_;
  }
  auto record = MakeRecord(handle, fileName, true, imageSize, password);
  std::lock_guard guard(lock_);
  for (auto& m : modules_)
    if (m->Handle == handle && m->FileName == fileName) {
      // The options object stays: the program may hold it and may have changed it.
      if (m->Options) record->Options = std::move(m->Options);
      *m = std::move(*record);
      return true;
    }
  return false;
}

bool TModuleRegistry::AddModuleByHandle(std::uintptr_t handle) {
  const auto module = LoadedModuleOf(handle);
  // A module without a file of its own (the vDSO) has no data to read. One whose file was
  // deleted or replaced since it was loaded is still listed, read from its image where it can be.
  if (!module) return false;
  const bool replaced = LoadedImageFile(handle, module->FileName) != module->FileName;
  if (!replaced && !std::filesystem::is_regular_file(module->FileName)) return false;
  return RegisterModule(handle, module->FileName, true, module->Size);
}

void TModuleRegistry::RenewModules() {
  struct TRenewal {
    std::uintptr_t Handle, ImageSize;
    std::string FileName;
    std::optional<std::uint32_t> Verifier;  // set: renewed only when a password opens it
    bool IsProgram;
  };
  std::vector<TRenewal> candidates;
  TPasswordSource source;
  {
    std::lock_guard guard(lock_);
    if (refreshing_) return;
    source = passwordSource_;
    for (const auto& m : modules_) {
      // A file gone from the disk has nothing newer to give: its record still tells the code. Nor
      // has a file put in the place of a loaded module: the code that runs is the old file's.
      const double date = FileDateOf(m->FileName);
      const bool changed = date != 0 && date != m->FileDate &&
                           (!m->InProcess || LoadedImageFile(m->Handle, m->FileName) == m->FileName);
      if (changed || m->LockedVerifier)
        candidates.push_back({m->Handle, m->ImageSize, m->FileName, changed ? std::nullopt : m->LockedVerifier,
                              m->Handle == ProgramModuleHandle()});
    }
  }
  for (const TRenewal& c : candidates) {
    TPasswordSource password = source;
    if (c.Verifier) {
      // Locked data: the handlers that can answer now may not have been there at start-up.
      std::string answer = source ? source(0) : std::string();
      bool opens = PasswordOpens(*c.Verifier, answer);
      if (!opens && !c.IsProgram && source) opens = PasswordOpens(*c.Verifier, answer = source(1));
      if (!opens) continue;
      password = [answer](int) { return answer; };
    }
    auto record = MakeRecord(c.Handle, c.FileName, true, c.ImageSize, password);
    std::lock_guard guard(lock_);
    const auto at = std::find_if(modules_.begin(), modules_.end(),
                                 [&](const auto& m) { return m->Handle == c.Handle && m->FileName == c.FileName; });
    if (at == modules_.end()) continue;
    std::swap(record->Options, (*at)->Options);
    std::swap(record, *at);
    renewed_.push_back(std::move(record));
  }
}

void TModuleRegistry::Clear() {
  std::lock_guard guard(lock_);
  modules_.clear();
  renewed_.clear();
}

void TModuleRegistry::RemoveIf(const std::function<bool(const TZorvakModuleInfo&)>& pick) {
  std::lock_guard guard(lock_);
  std::erase_if(modules_, [&](const auto& m) { return pick(*m); });
}

void TModuleRegistry::SortByHandle() {
  std::lock_guard guard(lock_);
  std::stable_sort(modules_.begin(), modules_.end(), [](const auto& a, const auto& b) { return a->Handle < b->Handle; });
}

std::vector<const TZorvakModuleInfo*> TModuleRegistry::Modules() const {
  std::lock_guard guard(lock_);
  std::vector<const TZorvakModuleInfo*> out;
  for (const auto& m : modules_) out.push_back(m.get());
  return out;
}

const TZorvakModuleInfo* TModuleRegistry::GetModuleInfoByHandle(std::uintptr_t handle) const {
  std::lock_guard guard(lock_);
  for (const auto& m : modules_)
    if (m->Handle == handle) return m.get();
  return nullptr;
}

const TZorvakModuleInfo* TModuleRegistry::GetModuleInfoByAddr(std::uintptr_t address) const {
  std::lock_guard guard(lock_);
  for (const auto& m : modules_)
    if (address >= m->Handle && address - m->Handle < m->ImageSize) return m.get();
  return nullptr;
}

std::size_t TModuleRegistry::Count() const {
  std::lock_guard guard(lock_);
  return modules_.size();
}

TModuleRegistry& ModuleRegistry() {
  static TModuleRegistry registry;
  return registry;
}

bool FileHasModuleData(const std::string& file) {
  if (const auto resource = ReadElfSection(file, kModuleDataSection))
    if (resource->size() >= 4 && ResourceDataVersion(*resource) != 0) return true;
  return TrailerPresent(ReadFileTail(file, 8));
}

std::uint16_t FileDataVersion(const std::string& file) {
  if (const auto resource = ReadElfSection(file, kModuleDataSection)) {
    if (const auto v = ResourceDataVersion(*resource)) return v;
  }
  return TrailerDataVersion(TrailerBytes(file));
}

bool HasModuleData(std::uintptr_t handle) { return FileHasModuleData(GetModuleFileNameStr(handle)); }

bool HasCurrentModuleData(std::uintptr_t handle) {
  return HasModuleData(handle) && GetDataVersion(handle) >= kModuleDataVersion;
}

std::uint16_t GetDataVersion(std::uintptr_t handle) { return FileDataVersion(GetModuleFileNameStr(handle)); }

std::pair<std::string, std::string> ModuleDescriptionAndVersion(const std::string& file) {
  if (const auto section = ReadElfSection(file, kModuleVersionSection)) {
    // "description\0version\0"
    const std::string text(section->begin(), section->end());
    const std::string description = text.c_str();
    const std::size_t next = description.size() + 1;
    const std::string version = next < text.size() ? std::string(text.c_str() + next) : std::string();
    return {description, version};
  }
  std::error_code ec;
  const std::string name = std::filesystem::weakly_canonical(file, ec).filename().string();
  const auto so = name.find(".so");
  if (so == std::string::npos) return {name, ""};
  std::array<unsigned, 4> numbers{};
  std::size_t i = 0;
  // Each "." followed by digits after the ".so" gives the next number.
  const std::string_view tail = std::string_view(name).substr(so + 3);
  for (std::size_t p = tail.find('.'); p != std::string_view::npos && i < 4; p = tail.find('.', p + 1)) {
    std::size_t end = p + 1;
    while (end < tail.size() && std::isdigit(static_cast<unsigned char>(tail[end]))) ++end;
    if (end == p + 1) continue;
    std::from_chars(tail.data() + p + 1, tail.data() + end, numbers[i++]);
    p = end - 1;
  }
  // One number alone is the soname's interface number ("libc.so.6" of glibc 2.36), not the
  // library's version: no version then.
  if (i < 2) return {name.substr(0, so), ""};
  return {name.substr(0, so), std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
                                  std::to_string(numbers[2]) + "." + std::to_string(numbers[3])};
}

std::uintptr_t FindDataBlock(std::uint8_t tag) {
  const std::uintptr_t program = ProgramModuleHandle();
  const auto resource = LoadResourceData(program, kModuleDataSection);
  if (!resource) return 0;
  for (const auto& block : ReadDataDirectory(*resource))
    if (block.Tag == tag) return program + block.Rva;
  return 0;
}

std::optional<std::vector<std::uint8_t>> LoadResourceData(std::uintptr_t module, const std::string& name) {
  const std::string file = GetModuleFileNameStr(module);
  if (file.empty()) return std::nullopt;
  return ReadElfSection(file, name);
}

}  // namespace veldorin::crash
