// The crash reporter's small text, version, date, path and process helpers.
// Stateless except for the expansion overlay and the start-up facts (start folder, development
// host flag), which are set once at unit start-up; every function may be called from any thread.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Clock.h"

namespace veldorin::crash {

// --- texts ---
bool IsNewerVersion(std::string_view current, std::string_view candidate);
std::vector<std::string> SplitText(std::string_view text, std::string_view delimiters,
                                   bool keepDelimiters, bool keepEmpty);
// Splits skipping leading delimiters, trimming parts and dropping a last empty part.
std::vector<std::string> SplitToList(std::string_view text, std::string_view delimiters);
// Windows-1252 bytes to UTF-8.
std::string StrToUTF8(std::string_view ansi);
// 1-based position of `sub` in `text` at or after 1-based `from`; 0 when absent.
std::size_t PosFrom(std::string_view sub, std::string_view text, std::size_t from);
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
std::string RemoveVSHostSuffix(std::string_view name);
inline std::string IfThenStr(bool condition, std::string_view yes, std::string_view no) {
  return std::string(condition ? yes : no);
}
// Runs of control characters become one blank.
std::string ToSingleLine(std::string_view text);
// Pads with blanks to `width` characters (UTF-8 aware); never cuts.
std::string PadRight(std::string_view text, std::size_t width);
std::string Trim(std::string_view text);
std::string UpperCaseAscii(std::string_view text);
// "1 day, 2 hours, 1 minute, 5 seconds": parts of zero days/hours/minutes are left out.
std::string FormatElapsedTime(double days);

// --- %NAME% expansion ---
// Replaces every %NAME% (NAME of 0-9, A-Z, a-z, '_') by its value; an unknown name gives "".
std::string ExpandEnvVars(std::string_view text);
// The value that %name% expands to: the overlay, the environment, the Windows names mapped to
// this machine, then "date", "time" and "cd".
std::string ExpansionValue(std::string_view name);
// The reporter's own variables (%_ExceptMsg% and its sisters) live in an in-process overlay so
// the handler thread never calls setenv while other threads read the environment.
void SetExpansionVariable(const std::string& name, const std::string& value);
void ClearExpansionVariables();

// --- dates ---
// Minutes between local time and UTC at the given local time (east positive, real minutes).
int GetUTCOffset(const win::DateTime& local);
int GetUTCOffset();
// "Tue, 05 Mar 2024 10:00:00 -0300", as RFC 5322 and `date -R` write it.
std::string FormatMailDate(const win::DateTime& local);
std::optional<win::DateTime> GetFileDateTime(const std::string& file);

// --- paths and folders ---
std::string IncludeTrailingSlash(std::string_view folder);
std::string ExcludeTrailingSlash(std::string_view folder);
bool DirectoryExistsStr(const std::string& folder);
// Expands %NAME%, creates parents first; nothing for paths shorter than 3 characters or existing
// folders. The per-user folder and the folders in it are made private (0700). True when the folder
// exists afterwards.
bool ForceFolders(std::string_view folder);
// $XDG_CONFIG_HOME (else ~/.config, else "/") + "/ZorvakLog", without a trailing slash.
std::string PerUserFolder();
// The path when the file can be opened (for writing when `write`: a missing file is created and
// removed again); else the same file name in the per-user folder (optionally in a subfolder named
// after the program) when that passes; else the expanded path unchanged.
std::string ResolveAccessiblePath(std::string_view path, bool useProgramSubfolder, bool write);
std::string GetTempDir();

// --- report files ---
// The permission bits a report file is created with: read and write for its owner only, and
// never wider than the process's umask allows.
unsigned PrivateFileMode();
// Writes the whole file through a new file of its own in the same folder that is then renamed
// over the name: a link planted at the name is replaced, never followed, and a reader never sees
// half a file. The file gets PrivateFileMode(). 0 on success, else the errno of the failure.
int WritePrivateFile(const std::string& path, std::string_view bytes);

// --- the process ---
std::string GetApplicationFileName();
std::vector<std::string> GetCommandLineArgs();
std::string GetCommandLineStr();
int CurrentProcessId();
// Records the start folder and the development-host flag; run once by the unit's start-up.
void InitProcessFacts();
const std::string& SavedStartFolder();
bool IsRunningInIDE();

// The module's start-up and shut-down (each module that carries the reporter has its own): the
// reporter's start-up marks the initialisation as running unless the module's initialisers have
// all run already; the end of them clears it, and the start of the module's finalisation marks it.
void MarkInitialisationRunning();
void MarkInitialisationEnded();
void MarkFinalisationBegun();
bool InitialisationRunning();
bool FinalisationBegun();
// This module is a library whose initialisation is running or whose finalisation has begun:
// the dynamic linker may hold its lock on this thread, so nothing may wait for another thread.
bool LibraryStartingOrStopping();
// The upper-cased base name of the host program that runs the program under its debugger.
inline constexpr std::string_view kIDEProgramName = "ZVDEVHOST";

// The call-stack flags that the thread switches give the report: 16, or 20 with bit 0; plus 8
// with bit 1.
std::uint32_t ReportCallStackFlags(std::uint8_t threadSwitches);

}  // namespace veldorin::crash
