/*
 * Implements the crash reporter's text, version, %NAME% expansion, date, path, report-file and
 * process helpers on top of POSIX calls and /proc. ExpandEnvVars resolves each name through
 * ExpansionValue. That lookup checks a mutex-guarded overlay map first, then the environment, then
 * Windows names mapped to local equivalents. ForceFolders and ResolveAccessiblePath build on
 * PerUserFolder and on expansion, and WritePrivateFile writes through a temporary file that is
 * renamed over the target. Shared state is the overlay, the start facts filled once through
 * call_once, the program's file name cached at load, and three atomic flags for the module's
 * start-up and shut-down.
 */
#include "crash/core/ECore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "crash/core/EFileSizeHold.h"
#include "crash/core/EModules.h"
#include "crash/core/EOptions.h"
#include "platform/win/Cp1252.h"

namespace veldorin::crash {

namespace fs = std::filesystem;

namespace {

// Left-pads the digits before the first blank to five places so that string order matches numeric
// order; the rest is kept as a suffix, so "12 beta" becomes "00012 beta". Parts of five or more
// digits stay as they are.
std::string PadVersionPart(std::string_view part) {
  std::string_view digits = part, suffix;
  if (auto blank = part.find(' '); blank != std::string_view::npos) {
    digits = part.substr(0, blank);
    suffix = part.substr(blank);
  }
  std::string padded(digits.size() < 5 ? 5 - digits.size() : 0, '0');
  padded.append(digits);
  padded.append(suffix);
  return padded;
}

// Pads every dot-separated part: "1.10" becomes "00001.00010" and "1.9" becomes "00001.00009", so
// "1.10" compares greater. An empty version gives "00000".
std::string PaddedVersion(std::string_view version) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    auto dot = version.find('.', start);
    if (!out.empty()) out += '.';
    // When no dot is left, npos as the length takes the rest of the string.
    out += PadVersionPart(version.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Holds the values set by SetExpansionVariable; they are looked up before the environment, and
// every access locks the mutex.
struct Overlay {
  std::mutex lock;
  std::map<std::string, std::string> values;
};
// A function-local static, built on first use whatever the order of static initialisation.
Overlay& ExpansionOverlay() {
  static Overlay overlay;
  return overlay;
}

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// HOME wins; the passwd entry is used only when HOME is unset or empty.
std::string HomeFolder() {
  std::string home = EnvOrEmpty("HOME");
  if (home.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  return home;
}

// The opposite order to HomeFolder: the passwd entry first, USER only when it has no name.
std::string UserName() {
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
  return EnvOrEmpty("USER");
}

std::string HostName() {
  char buf[256] = {};
  // One byte short of the buffer, so the zeroed last byte still ends the string if the name is
  // cut.
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

struct StartFacts {
  std::once_flag once;
  std::string folder;
  bool ide = false;
};
StartFacts& Facts() {
  static StartFacts facts;
  return facts;
}

}  // namespace

// Compares padded strings; an equal version is not newer.
bool IsNewerVersion(std::string_view current, std::string_view candidate) {
  return PaddedVersion(candidate) > PaddedVersion(current);
}

// Each delimiter ends a part. With keepDelimiters the delimiter stays at the end of its part, and
// that part is not trimmed. The final flush adds the text after the last delimiter. For example,
// "a, b,," split on "," without keepEmpty gives ["a","b"].
std::vector<std::string> SplitText(std::string_view text, std::string_view delimiters,
                                   bool keepDelimiters, bool keepEmpty) {
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&] {
    std::string p = keepDelimiters ? part : Trim(part);
    if (!p.empty() || keepEmpty) parts.push_back(std::move(p));
    part.clear();
  };
  for (char c : text) {
    if (delimiters.find(c) != std::string_view::npos) {
      if (keepDelimiters) part += c;
      flush();
    } else {
      part += c;
    }
  }
  flush();
  return parts;
}

// Inner empty parts are kept and one trailing empty part is dropped: ";a;;b;" split on ";" gives
// ["a","","b"].
std::vector<std::string> SplitToList(std::string_view text, std::string_view delimiters) {
  std::size_t start = text.find_first_not_of(delimiters);
  std::vector<std::string> parts;
  if (start == std::string_view::npos) return parts;
  text.remove_prefix(start);
  parts = SplitText(text, delimiters, false, true);
  if (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

std::string StrToUTF8(std::string_view ansi) { return win::Cp1252ToUtf8(ansi); }

// Converts the 1-based from to a 0-based index; from 0 or an empty sub gives 0.
// PosFrom("b","abcb",3) finds index 3 and returns 4.
std::size_t PosFrom(std::string_view sub, std::string_view text, std::size_t from) {
  if (from < 1 || sub.empty()) return 0;
  auto at = text.find(sub, from - 1);
  return at == std::string_view::npos ? 0 : at + 1;
}

// An empty from returns the text as is. Each search resumes after the last match, so "aaa" with
// "aa" replaced by "b" gives "ba".
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t start = 0;
  for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string RemoveVSHostSuffix(std::string_view name) { return ReplaceAll(name, ".vshost", ""); }

// Covers every byte below 32, including tab, CR and LF, so "a\r\nb" becomes "a b"; a leading run
// also becomes one blank.
std::string ToSingleLine(std::string_view text) {
  std::string out;
  bool inRun = false;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32) {
      if (!inRun) out += ' ';
      inRun = true;
    } else {
      out += c;
      inRun = false;
    }
  }
  return out;
}

// Width counts UTF-8 characters, not bytes, so multibyte text gets as many blanks as its visible
// length needs.
std::string PadRight(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t length = win::Utf8Length(text);
  if (length < width) out.append(width - length, ' ');
  return out;
}

// Every byte up to 32 counts as blank, control characters included.
std::string Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return std::string(text.substr(b, e - b));
}

std::string UpperCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Rounds to whole seconds and clamps negative values to 0. For example, 1.5 days is 129600 s,
// which gives "1 day, 12 hours, 0 seconds"; seconds are always shown.
std::string FormatElapsedTime(double days) {
  long long total = std::llround(days * 86400.0);
  if (total < 0) total = 0;
  const long long d = total / 86400, h = total / 3600 % 24, m = total / 60 % 60, s = total % 60;
  auto part = [](long long n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
  };
  std::string out;
  if (d > 0) out += part(d, "day") + ", ";
  if (h > 0) out += part(h, "hour") + ", ";
  if (m > 0) out += part(m, "minute") + ", ";
  return out + part(s, "second");
}

// --- expansion ---

std::string ExpandEnvVars(std::string_view text) {
  auto isNameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '%') {
      std::size_t j = i + 1;
      while (j < text.size() && isNameChar(text[j])) ++j;
      // A name needs at least one character and a closing %; otherwise the % is copied and
      // scanning goes on from the next byte. So "50% off" stays as it is, and "%A%B%" gives A's
      // value followed by "B%".
      if (j > i + 1 && j < text.size() && text[j] == '%') {
        out += ExpansionValue(text.substr(i + 1, j - i - 1));
        i = j + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string ExpansionValue(std::string_view name) {
  const std::string key(name);
  {
    Overlay& overlay = ExpansionOverlay();
    std::lock_guard guard(overlay.lock);
    // An overlay entry with an empty value is passed over, so the lookup falls through to the
    // environment.
    if (auto it = overlay.values.find(key); it != overlay.values.end() && !it->second.empty())
      return it->second;
  }
  // Windows names are case-insensitive: try the name as written, then in capitals.
  if (std::string v = EnvOrEmpty(key.c_str()); !v.empty()) return v;
  const std::string upper = UpperCaseAscii(key);
  if (std::string v = EnvOrEmpty(upper.c_str()); !v.empty()) return v;
  // The Windows variables that the reporter documents, mapped to this machine.
  if (upper == "APPDATA") return ExcludeTrailingSlash(fs::path(PerUserFolder()).parent_path().string());
  if (upper == "COMPUTERNAME") return HostName();
  if (upper == "USERNAME") return UserName();
  if (upper == "USERPROFILE" || upper == "HOMEPATH") return HomeFolder();
  // GetTempDir always ends in a slash, which is stripped here.
  if (upper == "TEMP" || upper == "TMP") return ExcludeTrailingSlash(GetTempDir());
  if (upper == "SYSTEMROOT" || upper == "WINDIR" || upper == "SYSTEMDRIVE") return "/";
  const std::string lower = [&] {
    std::string l = key;
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
  }();
  // The clock is read only for names not matched above.
  const win::DateTime now = win::Clock::Current().Now();
  if (lower == "date") return win::FormatDateTime("dd/mm/yyyy", now);
  if (lower == "time") return win::FormatDateTime("hh:nn:ss", now);
  if (lower == "cd") {
    std::error_code ec;
    // If current_path fails, the error_code leaves an empty path, which gives "".
    return fs::current_path(ec).string();
  }
  return "";
}

void SetExpansionVariable(const std::string& name, const std::string& value) {
  Overlay& overlay = ExpansionOverlay();
  std::lock_guard guard(overlay.lock);
  // Replaces any earlier value; storing "" makes ExpansionValue skip the entry.
  overlay.values[name] = value;
}

void ClearExpansionVariables() {
  Overlay& overlay = ExpansionOverlay();
  std::lock_guard guard(overlay.lock);
  overlay.values.clear();
}

// --- dates ---

int GetUTCOffset(const win::DateTime& local) {
  // tm_isdst -1 lets mktime decide on daylight saving for that local time. mktime then fills
  // tm_gmtoff in seconds east of UTC, so -10800 gives -180 minutes; if mktime fails, the offset is
  // 0.
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  if (mktime(&tm) == static_cast<std::time_t>(-1)) return 0;
  return static_cast<int>(tm.tm_gmtoff / 60);
}

int GetUTCOffset() { return GetUTCOffset(win::Clock::Current().Now()); }

std::string FormatMailDate(const win::DateTime& local) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Day of the week by Sakamoto's rule, so no time-zone conversion can shift the date.
  static constexpr int kT[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count in the previous year; (month + 11) % 12 maps months 1..12 to
  // indexes 0..11.
  int y = local.year - (local.month < 3 ? 1 : 0);
  const int wday = (y + y / 4 - y / 100 + y / 400 + kT[(local.month + 11) % 12] + local.day) % 7;
  const int offset = GetUTCOffset(local);
  const int absOffset = offset < 0 ? -offset : offset;
  char buf[64];
  // An offset of -180 prints as "-0300" from its absolute hours and minutes.
  std::snprintf(buf, sizeof buf, "%s, %02d %s %d %02d:%02d:%02d %c%02d%02d", kDays[wday],
                local.day, kMonths[(local.month + 11) % 12], local.year, local.hour, local.minute,
                local.second, offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
  return buf;
}

// nullopt when stat fails; otherwise the modification time in local time, with milliseconds taken
// from the nanoseconds.
std::optional<win::DateTime> GetFileDateTime(const std::string& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return std::nullopt;
  std::tm tm{};
  const std::time_t t = st.st_mtim.tv_sec;
  localtime_r(&t, &tm);
  return win::DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       tm.tm_sec, static_cast<int>(st.st_mtim.tv_nsec / 1000000)};
}

// --- paths ---

std::string IncludeTrailingSlash(std::string_view folder) {
  std::string out(folder);
  // An empty folder becomes "/".
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::string ExcludeTrailingSlash(std::string_view folder) {
  std::string out(folder);
  // The size check keeps a lone "/" intact.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool DirectoryExistsStr(const std::string& folder) {
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceFolders(std::string_view folder) {
  const std::string path = ExcludeTrailingSlash(ExpandEnvVars(folder));
  // Paths this short, such as "/" or "", are only checked, never created.
  if (path.size() < 3) return DirectoryExistsStr(path);
  if (DirectoryExistsStr(path)) return true;
  const std::string parent = fs::path(path).parent_path().string();
  // Creates the parents first. Their result is ignored because the final mkdir decides, and the
  // parent != path test stops the recursion at the root.
  if (!parent.empty() && parent != path) ForceFolders(parent);
  // The per-user folder holds reports: private to its owner, like the report's other folders.
  const std::string perUser = PerUserFolder();
  const bool isPrivate = path == perUser || path.starts_with(perUser + "/");
  // A folder made meanwhile by someone else still counts, through the second check; the mode is
  // further narrowed by the umask.
  return mkdir(path.c_str(), isPrivate ? 0700 : 0777) == 0 || DirectoryExistsStr(path);
}

// With neither XDG_CONFIG_HOME nor a home folder, the base is empty and the folder sits at the
// root.
std::string PerUserFolder() {
  std::string base = EnvOrEmpty("XDG_CONFIG_HOME");
  if (base.empty()) {
    const std::string home = HomeFolder();
    base = home.empty() ? "" : home + "/.config";
  }
  return ExcludeTrailingSlash(base) + "/ZorvakLog";
}

namespace {

// Links at the name count as not openable: report files are never written through one.
bool CanOpen(const std::string& path, bool write) {
  if (path.empty()) return false;
  // O_NOFOLLOW fails on a link at the last component, and O_NONBLOCK keeps a FIFO from blocking
  // the open; only regular files count.
  const int existing = open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (existing >= 0) {
    struct stat st {};
    const bool regular = fstat(existing, &st) == 0 && S_ISREG(st.st_mode);
    close(existing);
    return regular;
  }
  // Any error other than a missing file, or a missing file when only reading, means the path
  // cannot be opened.
  if (errno != ENOENT || !write) return false;
  // A missing file: the probe is a file of its own, so a writer that creates the real one
  // meanwhile never sees it removed.
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // A hidden name beside the target, whose six X's mkostemp fills in, proves the folder is
  // writable without creating the target itself.
  std::string probe = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

mode_t CurrentUmask() {
  // Read from the kernel: umask() itself would change it for every thread for a moment.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The value after "Umask:" is octal. If the line is missing, 077 is returned, which leaves
    // PrivateFileMode at 0600.
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 077;
}

}  // namespace

std::string ResolveAccessiblePath(std::string_view path, bool useProgramSubfolder, bool write) {
  const std::string expanded = ExpandEnvVars(path);
  if (CanOpen(expanded, write)) return expanded;
  std::string folder = PerUserFolder();
  // The subfolder is the program's file name without extension: "/opt/app/tool.bin" gives "tool".
  if (useProgramSubfolder) folder += "/" + fs::path(GetApplicationFileName()).stem().string();
  ForceFolders(folder);
  const std::string moved = folder + "/" + fs::path(expanded).filename().string();
  if (CanOpen(moved, write)) return moved;
  return expanded;
}

// With umask 022 the mode is 0600, and with umask 0200 it is 0400.
unsigned PrivateFileMode() { return 0600u & ~static_cast<unsigned>(CurrentUmask()); }

int WritePrivateFile(const std::string& path, std::string_view bytes) {
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkostemp always makes a new file, so the name cannot already exist.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (fchmod(fd, PrivateFileMode()) != 0) error = errno;
  // Past the file-size limit the write fails with EFBIG, as on a full disk, and the file goes.
  const TFileSizeHold fileSize;
  while (error == 0 && !bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    // EINTR retries the same bytes; a short write advances past what was written.
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Synced before the rename, so the name never points to a file whose contents are not yet
  // stored.
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  // On any failure the temporary file is removed and the target is left untouched.
  if (error != 0) unlink(temp.c_str());
  return error;
}

std::string GetTempDir() {
  std::string dir = EnvOrEmpty("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  return IncludeTrailingSlash(dir);
}

// --- the process ---

namespace {

std::string ReadApplicationFileName() {
  std::error_code ec;
  std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
  if (!ec) {
    // The kernel's mark of a file renamed over or deleted is no part of the program's name.
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
    return exe;
  }
  // Without /proc: the name the program was started by.
  const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (!started || !*started) return {};
  fs::path path(started);
  // A relative start name is resolved against the current folder at the time of reading.
  if (path.is_relative()) path = fs::current_path(ec) / path;
  return path.lexically_normal().string();
}

// Read as the program loads, before an upgrade can rename a new file over it.
[[maybe_unused]] const bool g_applicationFileNameRead = !GetApplicationFileName().empty();

}  // namespace

std::string GetApplicationFileName() {
  // The name the program started with, for the whole run: the log's name, the header and the
  // program's module record stay the same after an upgrade or a deletion of its file.
  static const std::string name = ReadApplicationFileName();
  return name;
}

std::vector<std::string> GetCommandLineArgs() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

std::string GetCommandLineStr() {
  std::string line;
  for (const std::string& arg : GetCommandLineArgs()) {
    if (!line.empty()) line += ' ';
    // Empty arguments and arguments with blanks are wrapped in quotes.
    line += arg.find(' ') == std::string::npos && !arg.empty() ? arg : "\"" + arg + "\"";
  }
  return line;
}

int CurrentProcessId() { return static_cast<int>(getpid()); }

void InitProcessFacts() {
  StartFacts& facts = Facts();
  // Concurrent callers wait until the facts are set, so SavedStartFolder and IsRunningInIDE never
  // see them half-filled.
  std::call_once(facts.once, [&] {
    std::error_code ec;
    facts.folder = fs::current_path(ec).string();
    facts.ide = UpperCaseAscii(fs::path(GetApplicationFileName()).filename().string()) ==
                kIDEProgramName;
  });
}

const std::string& SavedStartFolder() {
  InitProcessFacts();
  return Facts().folder;
}

bool IsRunningInIDE() {
  InitProcessFacts();
  return Facts().ide;
}

namespace {
std::atomic<bool> g_initialisationRunning{false};
std::atomic<bool> g_initialisationEnded{false};
std::atomic<bool> g_finalisationBegun{false};
}  // namespace

void MarkInitialisationRunning() {
  // Looked up now, so that nothing later (a fault handler among them) takes the loader's lock.
  CurrentModuleHandle();
  ProgramModuleHandle();
  g_finalisationBegun = false;
  // A later call after the initialisation has ended does not mark it as running again, but it does
  // clear the finalisation flag.
  if (!g_initialisationEnded.load()) g_initialisationRunning = true;
}
void MarkInitialisationEnded() {
  g_initialisationEnded = true;
  g_initialisationRunning = false;
}
void MarkFinalisationBegun() { g_finalisationBegun = true; }
bool InitialisationRunning() { return g_initialisationRunning.load(); }
bool FinalisationBegun() { return g_finalisationBegun.load(); }

bool LibraryStartingOrStopping() {
  // True only inside a library, where the current module differs from the program's.
  return (g_initialisationRunning.load() || g_finalisationBegun.load()) &&
         CurrentModuleHandle() != ProgramModuleHandle();
}

std::uint32_t ReportCallStackFlags(std::uint8_t threadSwitches) {
  // With kThreadShowProcedures the base is 20 instead of 16, and kThreadShowUnits adds 8, so both
  // together give 28.
  std::uint32_t flags = SwitchOn(threadSwitches, kThreadShowProcedures) ? 20 : 16;
  if (SwitchOn(threadSwitches, kThreadShowUnits)) flags += 8;
  return flags;
}

}  // namespace veldorin::crash
