// The attachment archive "BugReport.zip": TZipWriter writes one entry per attached file over
// minizip's zip writer, each deflated (level 9) and optionally protected with a password using
// traditional PKWARE encryption.
// A TZipWriter owns its open archive and closes it (central directory written) when it dies.
// One writer is used by one thread at a time.
#pragma once

#include <minizip/zip.h>

#include <filesystem>
#include <memory>
#include <string>

namespace veldorin::crash {

// Reads the file whole and adds it to the open archive as an entry named nameInArchive (UTF-8):
// raw deflate, level 9, window bits -15, memory level 8, default strategy, no extra fields, no
// comment, the file's last-write time in local time as the entry's DOS date. A non-empty password
// encrypts the entry. True when the entry was written whole. A file that cannot be opened or read
// whole, or that another program holds a write lock on, gives false and no entry.
bool ZipAddFile(zipFile archive, const std::filesystem::path& file, const std::string& nameInArchive,
                const std::string& password);

// What adding one file did: a file that could not be read leaves the archive as it was, so the
// other files still go; a failure of the archive itself spoils it.
enum class TZipAddResult { Added, Unreadable, ArchiveFailed };
TZipAddResult ZipAddEntry(zipFile archive, const std::filesystem::path& file, const std::string& nameInArchive,
                          const std::string& password);

// Creates a new archive at path (minizip's create mode); null when it cannot.
zipFile CreateZip(const std::filesystem::path& path);

class TZipWriter final {
 public:
  // Deletes an existing file at archivePath and creates a new archive there. An empty password
  // means no encryption. Whether the archive could be created shows in IsOpen().
  TZipWriter(const std::filesystem::path& archivePath, std::string password);
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  bool IsOpen() const { return archive_ != nullptr; }
  // False when the archive is not open or the file could not be added (see ZipAddFile).
  bool AddFile(const std::filesystem::path& file, const std::string& nameInArchive);
  TZipAddResult Add(const std::filesystem::path& file, const std::string& nameInArchive);
  // Writes the central directory and closes the archive; true when that succeeded. An archive
  // to which no entry was added is finished as a valid empty archive. The destructor closes an
  // archive still open.
  bool Close();

 private:
  zipFile archive_ = nullptr;
  std::string password_;
};

}  // namespace veldorin::crash
