#include "crash/engine/ELastResortLog.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "crash/core/ECodeRanges.h"
#include "crash/core/EFileSizeHold.h"
#include "crash/core/EPreparedThread.h"
#include "crash/core/ETexts.h"
#include "crash/report/EReport.h"
#include "platform/win/Utf8.h"

namespace veldorin::crash {
namespace {

constexpr std::size_t kTextSize = 64 * 1024;
constexpr std::size_t kMaxRows = 64;
constexpr std::size_t kMaxScan = 64 * 1024;  // bytes of stack looked at above the stack pointer
constexpr std::size_t kPage = 4096;
constexpr long kLockWaitMs = 2000;
constexpr std::size_t kWordSize = 96;
using R = TReportRegisters;

// The header lines the entry keeps: the fields a crashed process still knows.
constexpr TReportField kApplicationFields[] = {kFieldStartDate, kFieldAppName, kFieldParameters};
constexpr TReportField kExceptionFields[] = {kFieldExceptionDate,    kFieldExceptionAddress, kFieldExceptionModuleName,
                                             kFieldExceptionType,    kFieldExceptionMessage, kFieldExceptionCount,
                                             kFieldExceptionStatus};
constexpr std::size_t kApplicationItems = std::size(kApplicationFields);
constexpr std::size_t kExceptionItems = std::size(kExceptionFields);
constexpr TCustomizedText kColumnTexts[] = {kTextStackAddress, kTextStackModule,    kTextStackUnit,
                                            kTextStackClass,   kTextStackProcedure, kTextStackLine};
constexpr std::size_t kColumns = std::size(kColumnTexts);

// The words of the entry, made at start-up as the full report makes them (its banner, its header
// table's labels, the default texts, the register names), so that a handler only copies them.
struct TEntryWords {
  struct TItem {
    char Id[8];
    char Label[kWordSize];
  };
  char Banner[kWordSize];
  char ApplicationTitle[kWordSize];
  TItem Application[kApplicationItems];
  char ExceptionTitle[kWordSize];
  TItem Exception[kExceptionItems];
  char CallStackTitle[kWordSize];
  char Columns[kColumns][kWordSize];
  char ExceptionThread[kWordSize], ThreadID[kWordSize], ThreadPriority[kWordSize], MainThread[kWordSize];
  char ModulesTitle[kWordSize], ProcessesTitle[kWordSize], AssemblerTitle[kWordSize], RegistersTitle[kWordSize];
  char Registers[R::Count][8];  // "RAX: ", "R8:  "
};

// Reserved with the program: a handler on a crashed process allocates nothing.
struct TReserve {
  char Text[kTextSize];
  char Copy[64 * 1024];
  std::uint8_t Stack[kPage];
  struct TRow {
    std::uint64_t Address;
    TCodeRange Range;
  } Rows[kMaxRows];
  char Temp[4096 + 32];
  char Folder[4096];
  TEntryWords Words;  // written before any fault, then only read
};
TReserve g_reserve;
std::atomic<long> g_utcOffset{0};  // seconds east of UTC, read at start-up

// Text in a fixed buffer; what does not fit is dropped.
class TFixedText final {
 public:
  TFixedText(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {}
  void Add(const char* text) {
    if (text) AddN(text, std::strlen(text));
  }
  void AddN(const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n && length_ < size_; ++i) buffer_[length_++] = text[i];
  }
  void AddChar(char c, std::size_t count = 1) {
    for (std::size_t i = 0; i < count && length_ < size_; ++i) buffer_[length_++] = c;
  }
  void AddHex(std::uint64_t value, int digits) {
    char out[16];
    for (int i = digits - 1; i >= 0; --i, value >>= 4) out[i] = "0123456789ABCDEF"[value & 15];
    AddN(out, static_cast<std::size_t>(digits));
  }
  void AddShortHex(std::uint64_t value) {
    int digits = 1;
    while (digits < 16 && (value >> (4 * digits)) != 0) ++digits;
    AddHex(value, digits);
  }
  void AddDecimal(std::uint64_t value, int minDigits = 1) {
    char out[20];
    int n = 0;
    do {
      out[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value || n < minDigits);
    while (n) AddChar(out[--n]);
  }
  // UTF-8 in, Windows-1252 out, as the log is stored; line breaks become blanks. A byte that
  // starts no character stays as it is, as in the full report's log.
  void AddCp1252(const char* text) {
    static constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    const std::string_view s(text ? text : "");
    for (std::size_t at = 0; at < s.size();) {
      const win::Utf8Char c = win::DecodeUtf8(s, at);
      if (!c.Valid()) {
        AddChar(s[at++]);
        continue;
      }
      at += c.Length;
      const std::uint32_t code = c.CodePoint;
      if (code == '\r' || code == '\n') {
        AddChar(' ');
      } else if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
        AddChar(static_cast<char>(code));
      } else {
        char mapped = '?';
        for (int i = 0; i < 32; ++i)
          if (kHigh[i] == code) mapped = static_cast<char>(0x80 + i);
        AddChar(mapped);
      }
    }
  }
  std::size_t Length() const { return length_; }
  const char* Data() const { return buffer_; }

 private:
  char* buffer_;
  std::size_t size_;
  std::size_t length_ = 0;
};

std::size_t Length(const char* text) { return text ? std::strlen(text) : 0; }

// Copies `text` into a prepared word, cut to fit and ended by a zero. Not for handlers.
template <std::size_t N>
void CopyWord(char (&to)[N], std::string_view text) {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(to, text.data(), n);
  to[n] = 0;
}

// "Sun, 13 Dec 2026 02:25:10 +0000" of now, local time as read at start-up.
void AddMailDate(TFixedText& out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long offset = g_utcOffset.load();
  const long long local = static_cast<long long>(now.tv_sec) + offset;
  long long days = local / 86400;
  long long seconds = local % 86400;
  if (seconds < 0) seconds += 86400, --days;
  static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* weekday = kDays[((days % 7) + 7) % 7];
  // Days since 1970-01-01 to a civil date.
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  out.Add(weekday);
  out.Add(", ");
  out.AddDecimal(static_cast<std::uint64_t>(day), 2);
  out.AddChar(' ');
  out.Add(kMonths[month - 1]);
  out.AddChar(' ');
  out.AddDecimal(static_cast<std::uint64_t>(year));
  out.AddChar(' ');
  out.AddDecimal(static_cast<std::uint64_t>(seconds / 3600), 2);
  out.AddChar(':');
  out.AddDecimal(static_cast<std::uint64_t>(seconds / 60 % 60), 2);
  out.AddChar(':');
  out.AddDecimal(static_cast<std::uint64_t>(seconds % 60), 2);
  out.Add(offset < 0 ? " -" : " +");
  const long absolute = (offset < 0 ? -offset : offset) / 60;
  out.AddDecimal(static_cast<std::uint64_t>(absolute / 60), 2);
  out.AddDecimal(static_cast<std::uint64_t>(absolute % 60), 2);
}

using TItem = TEntryWords::TItem;

// One item line: the labels of a section end in one column, as the full report aligns them.
void AddItemHead(TFixedText& out, const TItem& item, std::size_t column) {
  const std::size_t start = out.Length();
  out.Add("\r\n  ");
  out.Add(item.Id);
  out.AddChar(' ');
  out.Add(item.Label);
  const std::size_t used = out.Length() - start - 2;
  if (used < column) out.AddChar(' ', column - used);
  out.Add(": ");
}

std::size_t ColumnOf(const TItem* items, std::size_t count) {
  std::size_t column = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t width = 3 + Length(items[i].Id) + Length(items[i].Label);
    if (width > column) column = width;
  }
  return column;
}

void AddTitle(TFixedText& out, const char* title, std::size_t ruleWidth) {
  out.Add(title);
  out.Add(":\r\n");
  out.AddChar('-', ruleWidth);
}

void AddCell(TFixedText& out, const char* text, std::size_t width) {
  out.AddChar('|');
  const std::size_t n = Length(text);
  out.AddN(text, n < width ? n : width);
  if (n < width) out.AddChar(' ', width - n);
}

bool ReadOwn(std::uintptr_t from, void* to, std::size_t size) {
  iovec local{to, size};
  iovec remote{reinterpret_cast<void*>(from), size};
  return syscall(SYS_process_vm_readv, getpid(), &local, 1, &remote, 1, 0) == static_cast<long>(size);
}

// The faulting address, then every word of the stack that points into a module's code.
std::size_t CollectRows(const TMinimalFacts& facts) {
  std::size_t rows = 0;
  const std::uint64_t* r = facts.Registers;
  if (!r) return 0;
  auto take = [&](std::uint64_t address) {
    TCodeRange range;
    if (rows < kMaxRows && FindCodeRange(address, range)) {
      g_reserve.Rows[rows].Address = address;
      std::memcpy(&g_reserve.Rows[rows].Range, &range, sizeof range);
      ++rows;
    }
  };
  take(r[R::RIP]);
  std::uintptr_t at = r[R::RSP] & ~std::uintptr_t{7};
  std::uintptr_t end = at + kMaxScan;
  if (facts.StackHigh > at && facts.StackHigh < end) end = facts.StackHigh;
  while (at < end && rows < kMaxRows) {
    const std::size_t chunk = kPage - (at & (kPage - 1)) < end - at ? kPage - (at & (kPage - 1)) : end - at;
    if (!ReadOwn(at, g_reserve.Stack, chunk)) break;
    for (std::size_t i = 0; i + 8 <= chunk; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, g_reserve.Stack + i, 8);
      take(word);
    }
    at += chunk;
  }
  return rows;
}

void AddClassAndMessage(TFixedText& type, TFixedText& message, const TMinimalFacts& facts, const TCodeRange* module) {
  if (facts.ClassName && facts.ClassName[0]) {
    type.AddCp1252(facts.ClassName);
    message.AddCp1252(facts.Message);
    return;
  }
  if (facts.Sent) {
    type.Add("EExternalException");
    message.Add("External exception: signal ");
    if (const char* name = SignalName(facts.Signal))
      message.Add(name);
    else
      message.AddDecimal(static_cast<std::uint64_t>(facts.Signal));
    message.Add(" sent by process ");
    message.AddDecimal(static_cast<std::uint32_t>(facts.SenderPid));
    message.Add(" (user ");
    message.AddDecimal(static_cast<std::uint32_t>(facts.SenderUid));
    message.Add(").");
    return;
  }
  const std::uint64_t pc = facts.Registers ? facts.Registers[R::RIP] : 0;
  auto at = [&] {
    message.Add(" at address ");
    message.AddHex(pc, 16);
    if (module) {
      message.Add(" in module '");
      message.Add(module->Name);
      message.AddChar('\'');
    }
  };
  switch (facts.Signal) {
    case SIGSEGV:
      if (facts.Registers && IsStackOverflowFault(facts.FaultAddress, facts.Registers[R::RSP], facts.StackLow)) {
        type.Add("EStackOverflow");
        message.Add("Stack overflow.");
        break;
      }
      type.Add("EAccessViolation");
      message.Add("Access violation");
      at();
      message.Add((facts.ErrorCode & 2) ? ". Write of address " : ". Read of address ");
      message.AddHex(facts.FaultAddress, 16);
      message.AddChar('.');
      break;
    case SIGFPE:
      if (facts.Code == FPE_INTDIV) {
        type.Add("EDivByZero");
        message.Add("Division by zero.");
        break;
      }
      type.Add("EExternalException");
      message.Add("Floating point exception");
      at();
      message.AddChar('.');
      break;
    case SIGBUS:
      type.Add("EExternalException");
      message.Add("Bus error");
      at();
      message.Add(". Access of address ");
      message.AddHex(facts.FaultAddress, 16);
      message.AddChar('.');
      break;
    case SIGILL:
      type.Add("EExternalException");
      message.Add("Illegal instruction");
      at();
      message.AddChar('.');
      break;
    default:
      type.Add("EExternalException");
      message.Add("The program was aborted.");
      break;
  }
}

std::size_t Compose(const TMinimalFacts& facts) {
  TFixedText out(g_reserve.Text, sizeof g_reserve.Text);
  const std::size_t rows = CollectRows(facts);
  const TCodeRange* module = rows && g_reserve.Rows[0].Address == (facts.Registers ? facts.Registers[R::RIP] : 1)
                                 ? &g_reserve.Rows[0].Range
                                 : nullptr;
  char typeBuffer[256], messageBuffer[1536], dateBuffer[64];
  TFixedText type(typeBuffer, sizeof typeBuffer - 1), message(messageBuffer, sizeof messageBuffer - 1),
      date(dateBuffer, sizeof dateBuffer - 1);
  AddClassAndMessage(type, message, facts, module);
  AddMailDate(date);
  typeBuffer[type.Length()] = messageBuffer[message.Length()] = dateBuffer[date.Length()] = 0;

  out.Add(g_reserve.Words.Banner);
  out.Add("\r\n\r\n");
  const TItem* application = g_reserve.Words.Application;
  const std::size_t appColumn = ColumnOf(application, kApplicationItems);
  std::size_t appWidth = appColumn + 2 + Length(facts.StartDate);
  if (appColumn + 2 + Length(facts.Program) > appWidth) appWidth = appColumn + 2 + Length(facts.Program);
  if (appColumn + 2 + Length(facts.Parameters) > appWidth) appWidth = appColumn + 2 + Length(facts.Parameters);
  AddTitle(out, g_reserve.Words.ApplicationTitle, appWidth);
  AddItemHead(out, application[0], appColumn);
  out.AddCp1252(facts.StartDate);
  AddItemHead(out, application[1], appColumn);
  out.AddCp1252(facts.Program);
  AddItemHead(out, application[2], appColumn);
  out.AddCp1252(facts.Parameters);

  const TItem* exception = g_reserve.Words.Exception;
  const std::size_t column = ColumnOf(exception, kExceptionItems);
  out.Add("\r\n\r\n");
  AddTitle(out, g_reserve.Words.ExceptionTitle, column + 2 + (message.Length() > 32 ? message.Length() : 32));
  AddItemHead(out, exception[0], column);
  out.Add(dateBuffer);
  AddItemHead(out, exception[1], column);
  out.AddHex(facts.Registers ? facts.Registers[R::RIP] : 0, 16);
  AddItemHead(out, exception[2], column);
  if (module) out.Add(module->Name);
  AddItemHead(out, exception[3], column);
  out.Add(typeBuffer);
  AddItemHead(out, exception[4], column);
  out.Add(messageBuffer);
  AddItemHead(out, exception[5], column);
  out.Add("1");
  AddItemHead(out, exception[6], column);
  out.Add("New");

  // The call stack: raw candidates, each as module + offset; nothing of the debug data.
  // Each column as wide as its header; the address as wide as its digits, the module as its
  // longest name.
  std::size_t widths[kColumns];
  for (std::size_t c = 0; c < kColumns; ++c) widths[c] = Length(g_reserve.Words.Columns[c]);
  if (widths[0] < 16) widths[0] = 16;
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t n = Length(g_reserve.Rows[i].Range.Name);
    if (n > widths[1]) widths[1] = n;
  }
  std::size_t total = 0;
  for (const std::size_t w : widths) total += w;
  out.Add("\r\n\r\n");
  out.Add(g_reserve.Words.CallStackTitle);
  out.Add(":\r\n");
  out.AddChar('-', total + 7);
  out.Add("\r\n");
  for (std::size_t c = 0; c < kColumns; ++c) AddCell(out, g_reserve.Words.Columns[c], widths[c]);
  out.Add("|\r\n");
  out.AddChar('-', total + 7);
  out.Add("\r\n");
  char head[128];
  TFixedText thread(head, sizeof head - 1);
  thread.Add(g_reserve.Words.ExceptionThread);
  thread.Add(": ");
  thread.Add(g_reserve.Words.ThreadID);
  thread.AddChar('=');
  thread.AddDecimal(static_cast<std::uint64_t>(facts.ThreadId));
  thread.Add("; ");
  thread.Add(g_reserve.Words.ThreadPriority);
  thread.Add("=??");
  if (facts.MainThread) {
    thread.Add("; [");
    thread.Add(g_reserve.Words.MainThread);
    thread.AddChar(']');
  }
  if (facts.ThreadName && facts.ThreadName[0]) {
    thread.Add(" (");
    thread.AddCp1252(facts.ThreadName);
    thread.AddChar(')');
  }
  head[thread.Length()] = 0;
  AddCell(out, head, total + 5);
  out.Add("|\r\n|");
  out.AddChar('-', total + 5);
  out.Add("|\r\n");
  for (std::size_t i = 0; i < rows; ++i) {
    const TReserve::TRow& row = g_reserve.Rows[i];
    char address[17], offset[24];
    TFixedText a(address, 16), o(offset, sizeof offset - 1);
    a.AddHex(row.Address, 16);
    address[16] = 0;
    o.Add("+0x");
    o.AddShortHex(row.Address - row.Range.ModuleBase);
    offset[o.Length()] = 0;
    const char* cells[kColumns] = {address, row.Range.Name, "", "", offset, ""};
    for (std::size_t c = 0; c < kColumns; ++c) AddCell(out, cells[c], widths[c]);
    out.Add("|\r\n");
  }
  out.AddChar('-', total + 7);
  out.Add("\r\n\r\n");
  // The sections the entry cannot fill keep their titles, as the full report's switched-off ones.
  const TEntryWords& words = g_reserve.Words;
  for (const char* title : {words.ModulesTitle, words.ProcessesTitle, words.AssemblerTitle}) {
    AddTitle(out, title, Length(title) + 1);
    out.Add("\r\n\r\n");
  }
  // The entry's rule here has always been one dash longer than the full report's.
  AddTitle(out, words.RegistersTitle, 46);
  if (facts.Registers) {
    for (const auto& [left, right] : R::Pairs) {
      out.Add("\r\n");
      out.Add(words.Registers[left]);
      out.AddHex(facts.Registers[left], 16);
      out.Add("   ");
      out.Add(words.Registers[right]);
      out.AddHex(facts.Registers[right], 16);
    }
  }
  return out.Length();
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void SleepMs(long ms) {
  timespec t{0, ms * 1000000L};
  nanosleep(&t, nullptr);
}

long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Splits `file` into its folder (g_reserve.Folder) and its name; nullptr when it does not fit.
const char* SplitFolder(const char* file) {
  const std::size_t nameLength = Length(file);
  if (nameLength == 0 || nameLength >= sizeof g_reserve.Folder) return nullptr;
  const char* slash = std::strrchr(file, '/');
  const std::size_t folderLength = slash ? static_cast<std::size_t>(slash - file) : 0;
  std::memcpy(g_reserve.Folder, file, folderLength);
  g_reserve.Folder[folderLength] = 0;
  if (slash && folderLength == 0) std::strcpy(g_reserve.Folder, "/");
  if (!slash) std::strcpy(g_reserve.Folder, ".");
  return slash ? slash + 1 : file;
}

void SyncFolder() {
  const int dir = open(g_reserve.Folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

// Puts the temporary file at the log's name. Over the log only when `replace` (this thread holds
// the log's lock); else only where no file is, so a log another writer made meanwhile stays.
int PutInPlace(const char* logFile, bool replace) {
  if (replace) return rename(g_reserve.Temp, logFile);
  const long result = syscall(SYS_renameat2, AT_FDCWD, g_reserve.Temp, AT_FDCWD, logFile, RENAME_NOREPLACE);
  if (result == 0 || (errno != EINVAL && errno != ENOSYS)) return static_cast<int>(result);
  // A file system without the no-replace rename: a link fails as well when the name is taken.
  if (link(g_reserve.Temp, logFile) != 0) return -1;
  unlink(g_reserve.Temp);
  return 0;
}

enum class TSaved { Yes, No, Locked };

// The log's old text, a line break that ends a cut last entry, then the entry: written beside the
// log, flushed and renamed over it, so the log is whole before and after. Only under the log's
// lock, and only into a log of this process's user: a log another writer keeps locked past the
// wait is left to it (Locked), one of another user is never read or replaced (No). The new file
// is never more open than 0600, whatever the old one was.
TSaved SaveIn(const char* logFile, std::size_t length, bool retried = false) {
  const char* name = SplitFolder(logFile);
  if (!name) return TSaved::No;
  TFixedText temp(g_reserve.Temp, sizeof g_reserve.Temp - 1);
  temp.Add(g_reserve.Folder);
  temp.Add("/.");
  temp.Add(name);
  temp.Add(".last");
  temp.AddDecimal(static_cast<std::uint64_t>(getpid()));
  g_reserve.Temp[temp.Length()] = 0;

  // Another process that saves the log holds its lock a short while; this waits for it, bounded.
  // A save that ends meanwhile renames a new file over the one locked here: then that is the log.
  const long deadline = NowMs() + kLockWaitMs;
  int old = -1;
  struct stat held {};
  for (;;) {
    old = open(logFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (old < 0) {
      if (errno != ENOENT) return TSaved::No;
      break;
    }
    bool locked = false;
    while (!(locked = flock(old, LOCK_EX | LOCK_NB) == 0) && NowMs() < deadline) SleepMs(5);
    if (!locked) {
      close(old);
      return TSaved::Locked;
    }
    if (fstat(old, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid()) {
      close(old);
      return TSaved::No;
    }
    struct stat named {};
    if (lstat(logFile, &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev) break;
    close(old);
    if (NowMs() >= deadline) return TSaved::Locked;
  }
  const mode_t mode = old >= 0 ? (held.st_mode & 0600) : 0600;
  unlink(g_reserve.Temp);
  const int fd = open(g_reserve.Temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  bool ok = fd >= 0;
  if (ok) flock(fd, LOCK_EX);
  char tail[8] = {};
  std::size_t tailLength = 0;
  if (ok && old >= 0) {
    for (;;) {
      const ssize_t n = read(old, g_reserve.Copy, sizeof g_reserve.Copy);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      const auto got = static_cast<std::size_t>(n);
      if (got >= sizeof tail) {
        std::memcpy(tail, g_reserve.Copy + got - sizeof tail, sizeof tail);
        tailLength = sizeof tail;
      } else {
        const std::size_t keep = tailLength + got > sizeof tail ? sizeof tail - got : tailLength;
        std::memmove(tail, tail + tailLength - keep, keep);
        std::memcpy(tail + keep, g_reserve.Copy, got);
        tailLength = keep + got;
      }
      if (!(ok = WriteAll(fd, g_reserve.Copy, got))) break;
    }
  }
  constexpr char kEnd[] = "\r\n\r\n\r\n\r\n";
  if (ok && tailLength > 0 && !(tailLength == 8 && std::memcmp(tail, kEnd, 8) == 0)) ok = WriteAll(fd, kEnd, 8);
  ok = ok && WriteAll(fd, g_reserve.Text, length) && WriteAll(fd, kEnd, 8) && fsync(fd) == 0;
  const int placed = ok ? PutInPlace(logFile, old >= 0) : -1;
  const bool taken = ok && placed != 0 && old < 0 && errno == EEXIST;
  ok = ok && placed == 0;
  if (fd >= 0) close(fd);
  if (!ok) unlink(g_reserve.Temp);
  if (old >= 0) close(old);
  // A writer made the log while this one wrote a new one: once more, under that log's lock.
  if (taken && !retried) return SaveIn(logFile, length, true);
  if (ok) SyncFolder();
  return ok ? TSaved::Yes : TSaved::No;
}

// The entry alone in a file of its own beside `logFile`, named with the process id
// ("program.1234.elf"): for when the log stays locked by another writer.
bool SaveAlone(const char* logFile, std::size_t length) {
  const char* name = SplitFolder(logFile);
  if (!name) return false;
  const char* dot = std::strrchr(name, '.');
  TFixedText own(g_reserve.Temp, sizeof g_reserve.Temp - 1);
  own.Add(g_reserve.Folder);
  own.AddChar('/');
  own.AddN(name, dot && dot != name ? static_cast<std::size_t>(dot - name) : Length(name));
  own.AddChar('.');
  own.AddDecimal(static_cast<std::uint64_t>(getpid()));
  own.Add(dot && dot != name ? dot : "");
  g_reserve.Temp[own.Length()] = 0;
  const int fd = open(g_reserve.Temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  constexpr char kEnd[] = "\r\n\r\n\r\n\r\n";
  const bool ok = WriteAll(fd, g_reserve.Text, length) && WriteAll(fd, kEnd, 8) && fsync(fd) == 0;
  close(fd);
  if (!ok) {
    unlink(g_reserve.Temp);
    return false;
  }
  SyncFolder();
  return true;
}

// The folder of the fallback log and the folders above it that are missing, private as the
// per-user folder is.
void MakeFolderOf(const char* file) {
  const char* slash = std::strrchr(file, '/');
  if (!slash || static_cast<std::size_t>(slash - file) >= sizeof g_reserve.Folder) return;
  std::memcpy(g_reserve.Folder, file, static_cast<std::size_t>(slash - file));
  g_reserve.Folder[slash - file] = 0;
  for (char* at = g_reserve.Folder + 1; *at; ++at) {
    if (*at != '/') continue;
    *at = 0;
    mkdir(g_reserve.Folder, 0700);
    *at = '/';
  }
  mkdir(g_reserve.Folder, 0700);
}

}  // namespace

bool SentByProcess(int signal, int code, int senderPid, int ownPid) {
  return code <= 0 && !(signal == SIGABRT && senderPid == ownPid);
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return nullptr;
  }
}

void PrepareMinimalLog() {
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local)) g_utcOffset = local.tm_gmtoff;
  // The default texts: no options are read on the last road.
  const auto& texts = DefaultCustomizedTexts();
  TEntryWords& w = g_reserve.Words;
  CopyWord(w.Banner, ReportBanner());
  CopyWord(w.ApplicationTitle, texts[kTextApplicationHeader]);
  CopyWord(w.ExceptionTitle, texts[kTextExceptionHeader]);
  auto items = [&texts](TItem* to, const TReportField* fields, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      CopyWord(to[i].Id, HeaderLabel(fields[i]));
      CopyWord(to[i].Label, texts[HeaderText(fields[i])]);
    }
  };
  items(w.Application, kApplicationFields, kApplicationItems);
  items(w.Exception, kExceptionFields, kExceptionItems);
  CopyWord(w.CallStackTitle, texts[kTextCallStackHeader]);
  for (std::size_t c = 0; c < kColumns; ++c) CopyWord(w.Columns[c], texts[kColumnTexts[c]]);
  CopyWord(w.ExceptionThread, texts[kTextExceptionThread]);
  CopyWord(w.ThreadID, texts[kTextThreadID]);
  CopyWord(w.ThreadPriority, texts[kTextThreadPriority]);
  CopyWord(w.MainThread, texts[kTextMainThread]);
  CopyWord(w.ModulesTitle, texts[kTextModulesHeader]);
  CopyWord(w.ProcessesTitle, texts[kTextProcessesHeader]);
  CopyWord(w.AssemblerTitle, texts[kTextAssemblerHeader]);
  CopyWord(w.RegistersTitle, texts[kTextRegisters]);
  // "RAX: ", "R8:  ": the name and its colon in five columns, as the full report's block.
  for (std::size_t r = 0; r < R::Count; ++r) {
    std::string label = std::string(R::Names[r]) + ":";
    label.resize(5, ' ');
    CopyWord(w.Registers[r], label);
  }
}

bool WriteMinimalEntry(const TMinimalFacts& facts, const char* logFile, const char* fallbackLogFile) {
  // A write past the file-size limit fails like one on a full disk: only the crash's own signal
  // ends the process.
  const TFileSizeHold fileSize;
  const std::size_t length = Compose(facts);
  const TSaved first = SaveIn(logFile, length);
  if (first == TSaved::Yes) return true;
  TSaved second = TSaved::No;
  const bool fallback = fallbackLogFile && fallbackLogFile[0] && std::strcmp(fallbackLogFile, logFile) != 0;
  if (fallback) {
    MakeFolderOf(fallbackLogFile);
    second = SaveIn(fallbackLogFile, length);
    if (second == TSaved::Yes) return true;
  }
  // Never over a log another writer holds: the entry goes to a file of its own beside it.
  if (first == TSaved::Locked && SaveAlone(logFile, length)) return true;
  return second == TSaved::Locked && SaveAlone(fallbackLogFile, length);
}

}  // namespace veldorin::crash
