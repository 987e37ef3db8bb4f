// Windows-style file names on Linux. The program's texts name files as Windows does
// ("C:\veldorin\dados\veldorin.bd", "\\server\share\Interfac01\PedidoAnt.txt", program folder
// + "VELDORIN.INI"); MapPath turns such a name into a path of this machine:
//   X:\a\b             -> $VELDORIN_DRIVES/x/a/b     (default <program folder>/drives)
//   \\host\share\rest  -> $VELDORIN_UNC/host/share/rest (default <program folder>/unc)
//   anything else      -> the same name with '\' read as '/'
// and then finds names that exist without regard to case, as Windows does.
// Thread-safe except for ScopedProgramFolder, which tests use before starting threads.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veldorin::win {

// Folder of the running program file, with a trailing separator.
std::string ProgramFolder();

// Replaces the program folder while it lives (tests run the program's code from elsewhere).
class ScopedProgramFolder final {
 public:
  explicit ScopedProgramFolder(std::string folder);
  ~ScopedProgramFolder();
  ScopedProgramFolder(const ScopedProgramFolder&) = delete;
  ScopedProgramFolder& operator=(const ScopedProgramFolder&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Joins a folder and a name, adding a separator only when the folder lacks one.
std::string IncludeTrailingSeparator(std::string folder);

// The Linux path of a Windows-style file name (see above).
std::filesystem::path MapPath(std::string_view name);

bool FileExists(std::string_view name);
bool DirectoryExists(std::string_view name);
// Creates the folder and its parents; false when it cannot.
bool ForceDirectories(std::string_view name);
// Deletes a file; false when it did not exist or cannot be deleted.
bool DeleteFile(std::string_view name);

}  // namespace veldorin::win
