// A private temporary folder for one test, removed with everything in it when the object dies.
#pragma once
#include <filesystem>
#include <string>

namespace veldorin::test {

class TempDir final {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Path of a name inside the folder.
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes bytes to a file exactly as given (no newline translation).
void WriteBytes(const std::filesystem::path& file, const std::string& bytes);
// Reads a whole file as bytes.
std::string ReadBytes(const std::filesystem::path& file);

}  // namespace veldorin::test
