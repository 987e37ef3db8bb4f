// TLogFile; see ELogFile.h.
#include "crash/report/ELogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "crash/core/ECore.h"
#include "crash/core/EDescriptorReserve.h"
#include "crash/core/EFileSizeHold.h"
#include "crash/report/ELogItem.h"
#include "crash/core/EInternalError.h"
#include "platform/win/Cp1252.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kCrLf = "\r\n";
// How long an open waits for another process's lock on the file while that process makes no
// progress (a save of the largest log takes well under this).
constexpr auto kLockWait = std::chrono::seconds(5);

std::string SystemError(const std::string& what, const std::string& file) {
  return what + " " + file + ": " + std::strerror(errno);
}

class TFd final {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Reset(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// What tells that another writer is getting on: the file named changes with every save.
struct TFileState {
  ino_t Inode = 0;
  off_t Size = -1;
  timespec Modified{};
  bool operator==(const TFileState& o) const {
    return Inode == o.Inode && Size == o.Size && Modified.tv_sec == o.Modified.tv_sec &&
           Modified.tv_nsec == o.Modified.tv_nsec;
  }
};
TFileState StateOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, st.st_size, st.st_mtim};
}

// Runs `open` (an open of a descriptor); when the process has none left, once more with the
// start-up reserve borrowed into `loan`, which the log keeps until it ends.
int OpenWithReserve(std::unique_ptr<TDescriptorLoan>& loan, const std::function<int()>& open) {
  const int fd = open();
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || loan) return fd;
  loan = std::make_unique<TDescriptorLoan>();
  if (!loan->Freed()) {
    errno = EMFILE;
    return -1;
  }
  return open();
}

// A log of another user is never written, whatever its permissions: a file planted in a folder
// that others can write would receive the report.
bool OwnedByOthers(const struct stat& st) { return st.st_uid != geteuid(); }

// Opens the file and takes its lock. A missing file is created empty first when `create` (with
// O_EXCL, so of two first writers one creates and both then queue on its lock); else -1. A save
// by another process renames a new file over the one it locked, so after taking the lock the
// name must still lead to the locked file; otherwise the new one is opened. The wait lasts while
// other writers keep saving and ends only after kLockWait without any progress (a writer hung
// with the lock). Links are never followed: report files are not read or written through one.
int OpenLocked(const std::string& path, bool shared, bool create, bool& created,
               std::unique_ptr<TDescriptorLoan>& loan) {
  auto deadline = std::chrono::steady_clock::now() + kLockWait;
  TFileState seen = StateOf(path);
  for (;;) {
    TFd fd(OpenWithReserve(loan, [&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
    if (fd.get() < 0 && errno == ENOENT) {
      if (!create) return -1;
      fd.Reset(OpenWithReserve(loan, [&] {
        return open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                    static_cast<mode_t>(PrivateFileMode()));
      }));
      if (fd.get() < 0 && errno == EEXIST) continue;
      created = fd.get() >= 0;
    }
    if (fd.get() < 0) throw std::runtime_error(SystemError("Cannot open the log file", path));
    struct stat held {};
    if (fstat(fd.get(), &held) != 0) throw std::runtime_error(SystemError("Cannot read the log file", path));
    if (!S_ISREG(held.st_mode)) throw std::runtime_error("The log file " + path + " is not a plain file.");
    if (!shared && OwnedByOthers(held))
      throw std::runtime_error("The log file " + path + " belongs to another user.");
    while (flock(fd.get(), (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) throw std::runtime_error(SystemError("Cannot lock the log file", path));
      const auto now = std::chrono::steady_clock::now();
      if (const TFileState state = StateOf(path); !(state == seen)) {
        seen = state;
        deadline = now + kLockWait;
      } else if (now >= deadline) {
        const std::string text = "The log file " + path + " is being written by another process.";
        ShowInternalWarning(TWarningCode::None, text);
        throw std::runtime_error(text);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    struct stat named {};
    if (stat(path.c_str(), &named) != 0) {
      if (errno == ENOENT) continue;
      throw std::runtime_error(SystemError("Cannot open the log file", path));
    }
    if (held.st_ino == named.st_ino && held.st_dev == named.st_dev) return fd.Release();
  }
}

std::string ReadAll(int fd, const std::string& path) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(SystemError("Cannot read the log file", path));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(SystemError("Cannot write the log file", path));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}


std::size_t CharCount(std::string_view text) { return win::Utf8Length(text); }

constexpr std::string_view kEntryEnd = "\r\n\r\n\r\n\r\n";
constexpr std::size_t kReadChunk = 1u << 20;

// Cuts a log's text into its entries as the text arrives, in pieces of any size: lone CR and
// lone LF become CR LF, an entry ends at the first run of four line breaks, the line breaks
// after it are skipped, and a piece without a table is no entry. It holds the entry being read
// and one piece of text, never more.
class TEntryCutter {
 public:
  explicit TEntryCutter(std::function<void(std::string_view)> take) : take_(std::move(take)) {}

  void Feed(std::string_view bytes) {
    raw_ += bytes.size();
    std::size_t run = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != '\r' && bytes[i] != '\n') {
        if (pendingCR_) Put("\r\n");
        pendingCR_ = false;
        // Straight on to the next line break.
        while (i + 1 < bytes.size() && bytes[i + 1] != '\r' && bytes[i + 1] != '\n') ++i;
        continue;
      }
      const char c = bytes[i];
      Put(bytes.substr(run, i - run));
      if (c == '\r') {
        if (pendingCR_) Put("\r\n");
        pendingCR_ = true;
      } else {
        Put("\r\n");
        pendingCR_ = false;
      }
      run = i + 1;
    }
    // The plain bytes after the last line break; a CR waiting for its LF ends the piece.
    if (!pendingCR_) Put(bytes.substr(run));
    Cut(false);
  }

  void Finish() {
    if (pendingCR_) Put("\r\n");
    pendingCR_ = false;
    if (raw_ < kLogSeparator.size()) return;
    if (!std::string_view(last_).ends_with(kLogSeparator)) Put(kLogSeparator);
    Cut(true);
  }

 private:
  void Put(std::string_view text) {
    if (text.empty()) return;
    buf_ += text;
    last_ += text;
    if (last_.size() > kLogSeparator.size()) last_.erase(0, last_.size() - kLogSeparator.size());
  }

  void Cut(bool final) {
    const std::string_view all(buf_);
    for (;;) {
      if (skipping_) {
        while (all.size() - pos_ >= 2 && all.compare(pos_, 2, "\r\n") == 0) pos_ += 2;
        if (pos_ == all.size() && !final) break;
        skipping_ = false;
        searched_ = pos_;
      }
      if (pos_ >= all.size()) break;
      std::size_t end = all.find(kEntryEnd, std::max(searched_, pos_));
      if (end == std::string_view::npos) {
        if (!final) {
          searched_ = std::max(pos_, all.size() >= kEntryEnd.size() ? all.size() - kEntryEnd.size() + 1 : 0);
          break;
        }
        // The last entry of a file whose final line break was cut.
        if (!all.substr(pos_).ends_with(kLogSeparator)) break;
        Take(all.substr(pos_));
        pos_ = all.size();
        break;
      }
      Take(all.substr(pos_, end + kLogSeparator.size() - pos_));
      pos_ = end + kEntryEnd.size();
      skipping_ = true;
    }
    buf_.erase(0, pos_);
    searched_ -= std::min(searched_, pos_);
    pos_ = 0;
  }

  void Take(std::string_view piece) {
    if (!piece.starts_with(kLogSeparator) && piece.find("-\r\n|") != std::string_view::npos) take_(piece);
  }

  std::function<void(std::string_view)> take_;
  std::string buf_;   // text not yet cut, its line breaks made CR LF
  std::string last_;  // the last bytes of the text so far
  std::size_t pos_ = 0, searched_ = 0, raw_ = 0;
  bool pendingCR_ = false, skipping_ = false;
};

}  // namespace

// --- fields ---

bool FindField(std::string_view entry, std::string_view id, TFieldSpan& span) {
  const std::string key = "\r\n  " + std::string(id) + " ";
  const std::size_t at = entry.find(key);
  if (at == std::string_view::npos) return false;
  const std::size_t lineStart = at + 2;
  std::size_t lineEnd = entry.find(kCrLf, lineStart);
  if (lineEnd == std::string_view::npos) lineEnd = entry.size();
  const std::size_t colon = entry.find(": ", lineStart + key.size() - 2);
  if (colon == std::string_view::npos || colon > lineEnd) return false;
  span.Start = colon + 2;
  span.Column = CharCount(entry.substr(lineStart, span.Start - lineStart));
  // Continuation lines start with three blanks or more; item lines with two.
  while (lineEnd < entry.size() && entry.substr(lineEnd + 2, 3) == "   ") {
    const std::size_t next = entry.find(kCrLf, lineEnd + 2);
    lineEnd = next == std::string_view::npos ? entry.size() : next;
  }
  span.End = lineEnd;
  return true;
}

std::string FieldValueOf(std::string_view raw) {
  std::string out;
  bool first = true;
  for (std::string_view line : SplitCrLfLines(raw)) {
    if (!first) {
      out += kCrLf;
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    }
    first = false;
    // Only a whole line "." stands for an empty line; dots at the edges of text stay.
    if (line != ".") out += line;
  }
  return Trim(ReplaceAll(out, ":_", ": "));
}

std::string FormatFieldValue(std::string_view value, std::size_t column) {
  const std::string normal = NormalizeBreaks(value);
  if (normal.find(kCrLf) == std::string::npos) return normal;
  const std::string replaced = ReplaceAll(normal, ": ", ":_");
  std::string out;
  bool first = true;
  for (std::string_view line : SplitCrLfLines(replaced)) {
    if (!first) out += "\r\n" + std::string(column, ' ');
    first = false;
    out += Trim(line).empty() ? std::string(".") : std::string(line);
  }
  return out;
}

// --- the log ---

namespace {

// Where a log is written: as ResolveAccessiblePath finds it, and, for a log of another user, the
// same name in the per-user folder, as for a link planted at its name.
std::string WritablePath(const std::string& fileName) {
  std::string path = ResolveAccessiblePath(fileName, false, true);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !OwnedByOthers(st)) return path;
  const std::string folder = PerUserFolder();
  if (fs::path(path).parent_path() == fs::path(folder)) return path;
  ForceFolders(folder);
  return folder + "/" + fs::path(path).filename().string();
}

}  // namespace

TLogFile::TLogFile(const std::string& fileName, bool readOnly, TLogOpen how)
    : fileName_(readOnly ? ResolveAccessiblePath(fileName, false, false) : WritablePath(fileName)),
      readOnly_(readOnly) {
  fd_ = OpenLocked(fileName_, readOnly, !readOnly && how != TLogOpen::StreamExisting, created_, loan_);
  if (fd_ >= 0 && how == TLogOpen::Load) {
    try {
      Load(win::Cp1252ToUtf8(ReadAll(fd_, fileName_)));
    } catch (...) {
      close(fd_);
      throw;
    }
  }
}

TLogFile TLogFile::FromText(std::string_view fileText) {
  TLogFile log;
  log.Load(fileText);
  return log;
}

TLogFile::~TLogFile() {
  if (fd_ < 0) return;
  // A file this log created and never saved (the disk was full): no empty log stays behind. Still
  // under its lock, and only while the name leads to it.
  struct stat held {}, named {};
  if (created_ && fstat(fd_, &held) == 0 && held.st_size == 0 && lstat(fileName_.c_str(), &named) == 0 &&
      named.st_ino == held.st_ino && named.st_dev == held.st_dev)
    unlink(fileName_.c_str());
  close(fd_);
}

TLogFile::TLogFile(TLogFile&& other) noexcept
    : Password(std::move(other.Password)),
      fileName_(std::move(other.fileName_)),
      readOnly_(other.readOnly_),
      created_(other.created_),
      fd_(other.fd_),
      loan_(std::move(other.loan_)),
      entries_(std::move(other.entries_)) {
  other.fd_ = -1;
}

void TLogFile::Load(std::string_view fileText) {
  entries_.clear();
  TEntryCutter cutter([this](std::string_view entry) { entries_.emplace_back(entry); });
  cutter.Feed(fileText);
  cutter.Finish();
}

namespace {

// The entry must read back as it was stored: CR LF line breaks, no line break at its end (it
// would merge with the separator) and no run of blank lines that would end it early.
std::string StoredEntry(std::string_view text) {
  std::string entry = NormalizeBreaks(text);
  while (entry.ends_with(kCrLf)) entry.resize(entry.size() - 2);
  for (std::size_t at; (at = entry.find("\r\n\r\n\r\n\r\n")) != std::string::npos;) entry.erase(at, 2);
  return entry + std::string(kLogSeparator);
}

}  // namespace

namespace {

// The file's text of one entry (its bytes as they stand on the disk, Windows-1252): its report
// text, the separator and the line break of its line; entries after the first start with the line
// break that the one before keeps off the file's end.
void WriteStoredEntry(int fd, std::string_view bytes, bool first, const std::string& path) {
  if (!first) WriteAll(fd, kCrLf, path);
  WriteAll(fd, bytes.substr(0, bytes.size() - kLogSeparator.size()), path);
  WriteAll(fd, kEntryEnd, path);
}
void WriteEntry(int fd, std::string_view entry, bool first, const std::string& path) {
  WriteStoredEntry(fd, win::Utf8ToCp1252(entry), first, path);
}

}  // namespace

void TLogFile::Replace(const std::function<void(int fd)>& fill) {
  if (fileName_.empty()) throw std::logic_error("This log is bound to no file.");
  if (readOnly_) throw std::logic_error("The log file " + fileName_ + " was opened read-only.");
  const fs::path path(fileName_);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  std::string temp;
  TFd fd(OpenWithReserve(loan_, [&] {
    temp = pattern;
    return mkostemp(temp.data(), O_CLOEXEC);
  }));
  if (fd.get() < 0) throw std::runtime_error(SystemError("Cannot write beside the log file", fileName_));
  try {
    struct stat old {};
    // The file keeps the permissions it has, but never more than its owner's; a new one is
    // private to its owner.
    fchmod(fd.get(), fd_ >= 0 && fstat(fd_, &old) == 0 ? (old.st_mode & 0600) : PrivateFileMode());
    // The new file is ours before its name is: a waiting process finds it locked.
    flock(fd.get(), LOCK_EX);
    {
      // Past the file-size limit a write fails as on a full disk; the file beside goes.
      const TFileSizeHold fileSize;
      fill(fd.get());
    }
    if (fsync(fd.get()) != 0) throw std::runtime_error(SystemError("Cannot flush the log file", fileName_));
    if (rename(temp.c_str(), fileName_.c_str()) != 0)
      throw std::runtime_error(SystemError("Cannot replace the log file", fileName_));
  } catch (...) {
    unlink(temp.c_str());
    throw;
  }
  TFd dir(OpenWithReserve(loan_, [&] { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (dir.get() >= 0) fsync(dir.get());
  if (fd_ >= 0) close(fd_);
  fd_ = fd.Release();
  created_ = false;
}

void TLogFile::ForEachStored(const std::function<bool(int index, const std::string& entry)>& visit) const {
  ScanStored([&](int index, std::string_view bytes) { return visit(index, win::Cp1252ToUtf8(bytes)); });
}

void TLogFile::ScanStored(const std::function<bool(int index, std::string_view bytes)>& visit) const {
  if (fd_ < 0) return;
  int index = 0;
  bool going = true;
  TEntryCutter cutter([&](std::string_view piece) {
    if (going) going = visit(index++, piece);
  });
  std::string buffer(kReadChunk, '\0');
  for (off_t at = 0; going;) {
    const ssize_t n = pread(fd_, buffer.data(), buffer.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(SystemError("Cannot read the log file", fileName_));
    }
    if (n == 0) break;
    cutter.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    at += n;
  }
  if (going) cutter.Finish();
}

void TLogFile::AddEntry(std::string_view text, long long maxCount) {
  const std::string entry = StoredEntry(text);
  std::size_t drop = 0;
  if (maxCount >= 0) {
    std::size_t count = 0;
    ScanStored([&](int, std::string_view) { return ++count, true; });
    const std::size_t keep = maxCount > 0 ? static_cast<std::size_t>(maxCount - 1) : 0;
    if (count >= static_cast<std::size_t>(maxCount) && count > keep) drop = count - keep;
  }
  // Appending needs the file to end as the log writes it (three empty lines or more) and to be
  // the one this log holds locked; anything else is rewritten whole. A log that others may read
  // or write is never written into: it is rewritten beside, as a file of its owner's alone, so a
  // descriptor another user holds on the old one sees nothing new.
  struct stat held {};
  if (drop == 0 && fd_ >= 0 && fstat(fd_, &held) == 0 && (held.st_mode & 077) == 0) {
    char tail[10];
    const std::size_t size = static_cast<std::size_t>(held.st_size);
    const std::size_t length = std::min(size, sizeof tail);
    std::size_t breaks = 0;
    if (pread(fd_, tail, length, static_cast<off_t>(size - length)) == static_cast<ssize_t>(length))
      while (2 * (breaks + 1) <= length && std::string_view(tail + length - 2 * (breaks + 1), 2) == kCrLf) ++breaks;
    const auto openToAppend = [&] { return open(fileName_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW); };
    TFd out(size == 0 || breaks >= 3 ? OpenWithReserve(loan_, openToAppend) : -1);
    struct stat named {};
    if (out.get() >= 0 && fstat(out.get(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev) {
      try {
        // Five line breaks part two reports: those the file ends with, and the rest written here.
        // One write: a process killed in the middle of it is the only way to leave part of it.
        std::string bytes;
        for (std::size_t k = breaks; size > 0 && k < 5; ++k) bytes += kCrLf;
        bytes += win::Utf8ToCp1252(std::string_view(entry).substr(0, entry.size() - kLogSeparator.size()));
        bytes += kEntryEnd;
        {
          // Past the file-size limit the write fails as on a full disk and is taken back.
          const TFileSizeHold fileSize;
          WriteAll(out.get(), bytes, fileName_);
        }
        if (fsync(out.get()) != 0) throw std::runtime_error(SystemError("Cannot flush the log file", fileName_));
      } catch (...) {
        // A report written in part is taken back: the log stays as it was.
        if (ftruncate(out.get(), held.st_size) != 0)
          ShowInternalWarning(TWarningCode::None, SystemError("Cannot take back a part written to the log file", fileName_));
        throw;
      }
      created_ = false;
      return;
    }
  }
  Replace([&](int fd) {
    bool first = true;
    ScanStored([&](int index, std::string_view stored) {
      if (static_cast<std::size_t>(index) >= drop) {
        WriteStoredEntry(fd, stored, first, fileName_);
        first = false;
      }
      return true;
    });
    WriteEntry(fd, entry, first, fileName_);
  });
}

void TLogFile::ReplaceStored(int index, std::string_view text) {
  const std::string entry = StoredEntry(text);
  Replace([&](int fd) {
    bool first = true;
    ScanStored([&](int i, std::string_view stored) {
      if (i == index)
        WriteEntry(fd, entry, first, fileName_);
      else
        WriteStoredEntry(fd, stored, first, fileName_);
      first = false;
      return true;
    });
  });
}

bool FieldHolds(std::string_view entry, std::string_view id, std::string_view value) {
  TFieldSpan span;
  return FindField(entry, id, span) && entry.substr(span.Start, span.End - span.Start) == FormatFieldValue(value, span.Column);
}

std::string FieldValueIn(std::string_view entry, std::string_view id) {
  TFieldSpan span;
  if (!FindField(entry, id, span)) return {};
  return FieldValueOf(entry.substr(span.Start, span.End - span.Start));
}

void SetFieldValueIn(std::string& entry, std::string_view id, std::string_view value, std::string_view label) {
  TFieldSpan span;
  if (FindField(entry, id, span)) {
    entry.replace(span.Start, span.End - span.Start, FormatFieldValue(value, span.Column));
    return;
  }
  // A missing field joins its section after the section's last item.
  const std::string section(id.substr(0, id.find('.')));
  std::size_t last = std::string::npos;
  for (int n = 1; n <= 19; ++n) {
    const std::size_t at = entry.find("\r\n  " + section + "." + std::to_string(n) + " ");
    if (at != std::string::npos && (last == std::string::npos || at > last)) last = at;
  }
  if (last == std::string::npos) return;
  const std::size_t lineStart = last + 2;
  const std::size_t colon = entry.find(": ", lineStart);
  const std::size_t blank = entry.find("\r\n\r\n", lineStart);
  if (colon == std::string::npos || blank == std::string::npos) return;
  const std::size_t column = CharCount(std::string_view(entry).substr(lineStart, colon - lineStart));
  const std::string head = PadRight("  " + std::string(id) + " " + std::string(label), column) + ": ";
  entry.insert(blank + 2, head + FormatFieldValue(value, CharCount(head)) + "\r\n");
}

int TLogFile::FindEntry(const std::vector<std::string>& ids, const std::vector<std::string>& values,
                        std::string* entry) const {
  int found = -1;
  ForEachStored([&](int index, const std::string& stored) {
    for (std::size_t k = 0; k < ids.size() && k < values.size(); ++k)
      if (FieldHolds(stored, ids[k], values[k])) {
        found = index;
        if (entry) *entry = stored;
        break;
      }
    return true;
  });
  return found;
}

std::string TLogFile::GetFieldValue(std::string_view id, int index) const {
  if (index < 0 || index >= GetCount()) return {};
  return FieldValueIn(entries_[static_cast<std::size_t>(index)], id);
}

}  // namespace veldorin::crash
