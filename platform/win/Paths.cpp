/*
 * Maps Windows-style file names to paths on this machine and runs the file helpers on the mapped
 * paths. ProgramFolder returns a test override when ScopedProgramFolder has set one; otherwise it
 * returns the executable's folder, found once. Drive and UNC names are rooted below that folder
 * unless environment variables name other roots. MapPath normalises the result, and ResolveCase
 * then matches each existing component without regard to ASCII case.
 */
#include "platform/win/Paths.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/win/SysUtils.h"

namespace veldorin::win {
namespace fs = std::filesystem;
namespace {

std::mutex g_folder_mutex;
std::optional<std::string> g_folder_override;

std::string ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When /proc/self/exe cannot be read, the current folder stands in.
  if (ec) return IncludeTrailingSeparator(fs::current_path().string());
  return IncludeTrailingSeparator(exe.parent_path().string());
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

// Finds each component of an absolute or relative path without regard to case; components
// from the first one that exists in no spelling on are kept as given.
fs::path ResolveCase(const fs::path& path) {
  fs::path out = path.root_path();
  bool searching = true;
  for (const auto& part : path.relative_path()) {
    std::string name = part.string();
    if (name.empty() || name == ".") continue;
    // ".." is appended as given and never searched for.
    if (searching && name != "..") {
      std::error_code ec;
      fs::path dir = out.empty() ? fs::path(".") : out;
      // An exact spelling that exists skips the directory scan. A scan error counts as not found,
      // and the first matching entry the iterator yields wins.
      if (!fs::exists(out / name, ec)) {
        bool found = false;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
          std::string candidate = it->path().filename().string();
          if (SameText(candidate, name)) {
            name = candidate;
            found = true;
            break;
          }
        }
        // Once a component exists in no spelling, nothing below it can exist either, so the rest
        // is kept as given.
        if (!found) searching = false;
      }
    }
    out /= name;
  }
  return out;
}

}  // namespace

std::string ProgramFolder() {
  std::lock_guard lock(g_folder_mutex);
  if (g_folder_override) return *g_folder_override;
  static const std::string folder = ExecutableFolder();
  return folder;
}

ScopedProgramFolder::ScopedProgramFolder(std::string folder) {
  std::lock_guard lock(g_folder_mutex);
  previous_ = g_folder_override;
  g_folder_override = IncludeTrailingSeparator(std::move(folder));
}

ScopedProgramFolder::~ScopedProgramFolder() {
  std::lock_guard lock(g_folder_mutex);
  g_folder_override = previous_;
}

std::string IncludeTrailingSeparator(std::string folder) {
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
  return folder;
}

fs::path MapPath(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '\\') c = '/';
  fs::path mapped;
  if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
    std::string drive(1, static_cast<char>(std::tolower(static_cast<unsigned char>(s[0]))));
    std::string rest = s.substr(2);
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    mapped = fs::path(EnvOr("VELDORIN_DRIVES", ProgramFolder() + "drives")) / drive / rest;
  } else if (s.rfind("//", 0) == 0) {
    mapped = fs::path(EnvOr("VELDORIN_UNC", ProgramFolder() + "unc")) / s.substr(2);
  } else {
    mapped = s;
  }
  return ResolveCase(mapped.lexically_normal());
}

bool FileExists(std::string_view name) {
  std::error_code ec;
  return fs::is_regular_file(MapPath(name), ec);
}

bool DirectoryExists(std::string_view name) {
  std::error_code ec;
  return fs::is_directory(MapPath(name), ec);
}

bool ForceDirectories(std::string_view name) {
  std::error_code ec;
  fs::path p = MapPath(name);
  fs::create_directories(p, ec);
  // Success is judged by the folder existing afterwards, so a folder that is already there gives
  // true.
  return fs::is_directory(p, ec);
}

bool DeleteFile(std::string_view name) {
  std::error_code ec;
  return fs::remove(MapPath(name), ec);
}

}  // namespace veldorin::win
