// The ELF file that holds a module's debug data, found and opened as gdb finds it: the module
// itself when it has DWARF sections; else the file its build id names under a debug folder
// (".build-id/xx/yyyy.debug"); else the file its ".gnu_debuglink" names, beside it, in ".debug"
// beside it, or under a debug folder with the module's own folder (its checksum must match).
// Sections compressed with zstd are inflated in memory, since the libdw of this platform reads
// only zlib's. Build-time tool code: not for the reporter's run time.
#pragma once

#include <libelf.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veldorin::tools {

// A whole ELF file in memory and libelf's handle on it.
class TElfImage final {
 public:
  // Reads the file; nullptr with a message in error when it cannot be read or is no ELF file,
  // or a compressed section cannot be inflated.
  static std::unique_ptr<TElfImage> Open(const std::string& path, std::string& error);
  ~TElfImage();
  TElfImage(const TElfImage&) = delete;
  TElfImage& operator=(const TElfImage&) = delete;

  Elf* Handle() const { return Elf_; }
  const std::string& Path() const { return Path_; }
  // A section "name" of some bytes (".debug_info", say); NOBITS sections of a stripped file's
  // debug copy count as absent.
  bool HasSection(const std::string& name) const;
  bool HasDebugSections() const { return HasSection(".debug_info") || HasSection(".zdebug_info"); }
  // The GNU build id, as lowercase hex; empty without one.
  std::string BuildId() const;
  // The ".gnu_debuglink" name and its CRC-32; nullopt without one.
  std::optional<std::pair<std::string, std::uint32_t>> DebugLink() const;

 private:
  TElfImage() = default;
  std::string Path_;
  std::vector<char> Bytes_;
  Elf* Elf_ = nullptr;
};

// The default folder of separate debug files, as gdb's.
inline constexpr const char* kSystemDebugFolder = "/usr/lib/debug";

// The file that holds the module's DWARF: the module itself (nullptr returned, nothing tried)
// when it has debug sections; else the separate file found in the debug folders, or nullptr.
// `tried` lists the places looked at, for the message when none held it.
std::unique_ptr<TElfImage> FindSeparateDebugFile(const TElfImage& module, const std::vector<std::string>& debugFolders,
                                                 std::vector<std::string>& tried);

}  // namespace veldorin::tools
