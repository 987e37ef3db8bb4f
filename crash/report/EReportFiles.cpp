// The report's files; see EReportFiles.h.
#include "crash/report/EReportFiles.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "crash/core/EAddressWidth.h"
#include "crash/core/ECore.h"
#include "crash/core/EInternalError.h"
#include "crash/report/ELogFile.h"
#include "crash/report/ELogXML.h"
#include "crash/report/EReport.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;

// Tests one delivery-switch bit of the options; every file name below that depends on an option
// asks through here.
bool On(const TZorvakModuleOptions& options, std::uint16_t mask) { return SwitchOn(options.DeliverySwitches(), mask); }

// Joins by plain concatenation with no separator added, so the name lands inside the temporary
// folder only when GetTempDir's text ends with one.
std::string InTemp(const std::string& name) { return GetTempDir() + name; }

// WritePrivateFile reports failure as an error number (0 is success), which becomes an exception
// naming the file and the system's reason.
void WriteText(const std::string& file, const std::string& text) {
  if (const int error = WritePrivateFile(file, text); error != 0)
    throw std::runtime_error("Cannot write the file " + file + ": " + std::strerror(error));
}

// The report is appended; the file is rewritten only when the limit drops old reports.
void SaveIn(const std::string& fileName, const std::string& report, long long limit, bool add, std::string& saved) {
  TLogFile log(fileName, false, TLogOpen::Stream);
  // The resolved name is taken before AddEntry runs, so when the append throws, the caller still
  // learns which file the log opened.
  saved = log.FileName();
  // With `add` false nothing is appended; only the file's name comes back.
  if (add) log.AddEntry(report, limit);
}

}  // namespace

// The folder and stem are kept, the tags appended in order, then the extension put back:
// "logs/app.el" with only the computer switch on and computer "PC1" gives "app__PC1.el" inside
// "logs".
std::string AppendFileNameTags(const std::string& name, const TZorvakModuleOptions& options,
                               const std::string& computerName, const win::DateTime& exceptionTime) {
  const fs::path path(name);
  std::string stem = (path.parent_path() / path.stem()).string();
  if (On(options, kDeliveryNameComputer)) stem += "__" + computerName;
  if (On(options, kDeliveryNameDate)) stem += "__" + win::FormatDateTime("yyyymmddhhnnss", exceptionTime);
  return stem + path.extension().string();
}

std::string GetBugReportZipFileName() { return InTemp("BugReport.zip"); }

std::string GetModuleTempFileName(int processId, std::uintptr_t moduleHandle) {
  // The process id is padded to 8 hexadecimal digits, the handle to HexAddress's default width:
  // process 4096 starts the name with "00001000".
  return InTemp(HexAddress(static_cast<std::uint32_t>(processId), 8) + HexAddress(moduleHandle) + ".bin");
}

std::string GetLastHTMLPageFileName(const TZorvakModuleOptions& options) {
  return On(options, kDeliveryHTMLPage) ? InTemp("LastHTMLPage.html") : std::string();
}

std::string GetSavedHTMLPageFileName(const TZorvakModuleOptions& options, bool pageCaptured) {
  // Empty unless a page was captured and the HTML option is on; SaveLastHTMLPage reads empty as
  // nothing to write.
  return pageCaptured ? GetLastHTMLPageFileName(options) : std::string();
}

std::string GetTempLogFileName(const std::string& logFileName) {
  // Only the log's file name is kept, so the temporary copy lies in the temporary folder under the
  // same name; SaveLogAsXML reads it from there.
  return InTemp(fs::path(logFileName).filename().string());
}

std::string GetXMLLogFileName(const TZorvakModuleOptions& options, const std::string& logFileName) {
  if (!On(options, kDeliveryXMLLog)) return {};
  return InTemp(fs::path(logFileName).stem().string() + ".xml");
}

void SaveLastHTMLPage(const TZorvakModuleOptions& options, bool pageCaptured, const std::string& html) {
  const std::string file = GetSavedHTMLPageFileName(options, pageCaptured);
  if (!file.empty()) WriteText(file, html);
}

bool SaveLogAsXML(const TZorvakModuleOptions& options, const std::string& logFileName, const std::string& password) {
  const std::string xml = GetXMLLogFileName(options, logFileName);
  if (xml.empty()) return false;
  // The export reads the temporary copy, not the log in place, with the password set before
  // LogsToXMLDoc reads its entries.
  TLogFile log(GetTempLogFileName(logFileName), true);
  log.Password = password;
  WriteText(xml, LogsToXMLDoc(log));
  return true;
}

std::string LoadTextFile(const std::string& name) {
  // Binary mode keeps CR LF bytes as stored; a file that cannot be opened gives the same empty
  // text as an empty file.
  std::ifstream in(name, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string SaveReportInLog(const TZorvakModuleOptions& options, const std::string& report, long long limit, bool add) {
  return SaveReportInLogFile(options.GetLogFileName(), options.GetConfiguredLogFileName(), report, limit, add);
}

// Tries the named log first; on failure rethrows when that file already lay in the per-user
// folder, else creates that folder and retries there under the same file name, warning on success
// and raising with both messages when that fails too.
std::string SaveReportInLogFile(const std::string& named, const std::string& configured, const std::string& report,
                                long long limit, bool add) {
  const fs::path perUserFolder(PerUserFolder());
  const auto inPerUserFolder = [&](const std::string& file) { return fs::path(file).parent_path() == perUserFolder; };
  std::string saved;
  try {
    SaveIn(named, report, limit, add, saved);
  } catch (const std::exception& e) {
    // `saved` is empty when TLogFile failed before resolving a name; then the requested name
    // decides.
    if (inPerUserFolder(saved.empty() ? named : saved)) throw;
    ForceFolders(perUserFolder.string());
    try {
      SaveIn((perUserFolder / fs::path(named).filename()).string(), report, limit, add, saved);
    } catch (const std::exception& second) {
      // Both places named: where the report should have gone, and where it was tried after.
      const std::string first = e.what();
      // "Disk full" and "Access denied" become "Disk full. Access denied"; a first message already
      // ending in "." gets only a space.
      throw std::runtime_error(first + (first.ends_with('.') ? " " : ". ") + second.what());
    }
    ShowInternalWarning(TWarningCode::None, std::string(e.what()) + " The report was saved in \"" + saved + "\".");
    return saved;
  }
  // The first try succeeded but the log resolved into the per-user folder while the configured
  // name lies elsewhere, so the user is told the configured file was not written.
  if (inPerUserFolder(saved) && !inPerUserFolder(configured))
    ShowInternalWarning(TWarningCode::None, "The log file \"" + configured +
                                                "\" cannot be written; the report was saved in \"" + saved + "\".");
  return saved;
}

bool CheckErrorAlreadyLogged(const TZorvakModuleOptions& options, const std::string& logFileName,
                             const std::string& errorId, bool increment) {
  if (!SwitchOn(options.LogSwitches(), kLogCountRepeats)) return false;
  // The log is searched where it lies; a missing one is not made here.
  TLogFile log(logFileName, false, TLogOpen::StreamExisting);
  // The keys are the line numbers every report carries, so matches depend on those numbers staying
  // fixed.
  const std::string idLabel = HeaderLabel(kFieldExceptionID), countLabel = HeaderLabel(kFieldExceptionCount);
  std::string found;
  // A negative index means no stored entry holds this id; `found` receives the matching entry's
  // text.
  const int index = log.FindEntry({idLabel}, {errorId}, &found);
  if (index < 0) return false;
  if (increment) {
    // Any count that is not wholly a number counts as 1: "3" becomes "4", while "3x" (two
    // characters, one used) and an empty text (stoll throws) both become "2".
    const std::string count = FieldValueIn(found, countLabel);
    long long n = 1;
    try {
      std::size_t used = 0;
      n = std::stoll(count, &used);
      if (used != count.size()) n = 1;
    } catch (const std::exception&) {
      n = 1;
    }
    SetFieldValueIn(found, countLabel, std::to_string(n + 1), options.GetCustomizedText(kTextExcCount));
    // The entry is rewritten at the index it was found at.
    log.ReplaceStored(index, found);
  }
  return true;
}

}  // namespace veldorin::crash
