// TLogFile: the module's crash log (".elf"), a sequence of report texts each followed by the
// separator CR LF x3, oldest first. It loads the entries, appends a report within an entry limit,
// finds an earlier report by field values, reads and rewrites single "s.i" fields, and writes the
// file back. On disk the text is Windows-1252 with CR LF; in memory it is UTF-8.
//
// An open log holds a lock on its file (shared when read-only, exclusive otherwise) until it is
// destroyed, so another process never reads or writes it half-way. A writer creates a missing
// file (empty, exclusively) before it locks it, so two first writers queue on one lock. A file
// locked by another process is waited for as long as that process keeps saving; a holder that
// makes no progress for a few seconds is reported. Links are never followed; a new file is
// private to its owner, and removed again when the log ends without saving it. A log of another
// user is never written (the per-user folder takes its place, as for a link), and one that others
// may read or write is rewritten as its owner's alone. A write past the file-size limit fails as
// on a full disk. When the process has no descriptor left, an open borrows the reserve kept
// from start-up (EDescriptorReserve) until the log ends. A rewrite writes the whole text beside the
// file, flushes it to the disk and renames it over the file: a crash in the middle of a write
// leaves the previous file whole. A report appended is written at the file's end, and taken back
// when it cannot be written whole. One object is used by one thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veldorin::crash {

class TDescriptorLoan;

inline constexpr std::string_view kLogSeparator = "\r\n\r\n\r\n";

// How a log is opened: loaded whole, or left on the disk and gone through one entry at a time
// (created when missing, or only when it exists).
enum class TLogOpen { Load, Stream, StreamExisting };

class TLogFile final {
 public:
  // Opens and loads the file when it exists (raises when it stays locked by another process);
  // a missing file gives an empty log (created empty when not read-only).
  TLogFile(const std::string& fileName, bool readOnly, TLogOpen how = TLogOpen::Load);
  // A log of the given file text, bound to no file (nothing is stored or found).
  static TLogFile FromText(std::string_view fileText);
  ~TLogFile();
  TLogFile(TLogFile&& other) noexcept;
  TLogFile& operator=(TLogFile&&) = delete;
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  // The stored file, gone through one entry at a time: memory grows with one entry, never with
  // the log. Raises with the file's name when it cannot be read or written.
  // Every stored entry, oldest first, until `visit` returns false.
  void ForEachStored(const std::function<bool(int index, const std::string& entry)>& visit) const;
  // Keeps at most maxCount entries (oldest dropped first; -1: no limit) and appends the report:
  // at the file's end when the limit drops no entry; otherwise the file is rewritten without the
  // dropped ones.
  void AddEntry(std::string_view text, long long maxCount);
  // Rewrites the file with one stored entry replaced by the report text.
  void ReplaceStored(int index, std::string_view text);
  // The last stored entry in which any of the fields holds exactly its value, as the report
  // writes it, and that entry's text in `entry` when asked; -1 when none.
  int FindEntry(const std::vector<std::string>& ids, const std::vector<std::string>& values,
                std::string* entry = nullptr) const;

  // The entries loaded when the log was opened.
  int GetCount() const { return static_cast<int>(entries_.size()); }
  const std::vector<std::string>& Entries() const { return entries_; }
  const std::string& FileName() const { return fileName_; }
  bool HasStream() const { return fd_ >= 0; }

  // The field's value with its continuation lines joined by CR LF; empty when absent.
  std::string GetFieldValue(std::string_view id, int index) const;
  // Rewrites an existing field, or adds it at the end of its section with the label given.

  // Decrypts the locked call-stack names of the XML export; empty by default.
  std::string Password;

 private:
  TLogFile() = default;
  void Load(std::string_view fileText);
  // Writes a new file beside the old one and renames it over it; `fill` writes the text.
  void Replace(const std::function<void(int fd)>& fill);
  // Every stored entry as its bytes stand on the disk.
  void ScanStored(const std::function<bool(int index, std::string_view bytes)>& visit) const;

  std::string fileName_;
  bool readOnly_ = true;
  bool created_ = false;  // the file was made empty by this log and not saved yet
  int fd_ = -1;           // the open file, holding its lock
  std::unique_ptr<TDescriptorLoan> loan_;  // the start-up reserve, when no descriptor was left
  std::vector<std::string> entries_;
};

// Where a field's value lies in an entry: from Start to End (the line break ending its last
// continuation line), and the column (in characters) where its first line's value starts.
struct TFieldSpan {
  std::size_t Start = 0, End = 0, Column = 0;
};
bool FindField(std::string_view entry, std::string_view id, TFieldSpan& span);
// One entry's field: whether it holds exactly the value as the report writes it; its value read
// back; its value rewritten, or added at the end of its section with the label given.
bool FieldHolds(std::string_view entry, std::string_view id, std::string_view value);
std::string FieldValueIn(std::string_view entry, std::string_view id);
void SetFieldValueIn(std::string& entry, std::string_view id, std::string_view value, std::string_view label);
// The stored text of a field's raw value read back: continuation lines joined by CR LF without
// their indentation, ":_" as ": ", a line "." empty, trimmed.
std::string FieldValueOf(std::string_view raw);
// A value as the report stores it in a field whose value starts at `column`.
std::string FormatFieldValue(std::string_view value, std::size_t column);

}  // namespace veldorin::crash
