// The report's files; see EReportFiles.h.
#include "crash/report/EReportFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "crash/core/EAddressWidth.h"
#include "crash/core/ECore.h"
#include "crash/report/ELogFile.h"
#include "crash/report/ELogXML.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;

bool On(const TZorvakModuleOptions& options, std::uint16_t bit) { return (options.DeliverySwitches() & bit) != 0; }

std::string InTemp(const std::string& name) { return GetTempDir() + name; }

void WriteText(const std::string& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("Cannot write the file " + file);
}

}  // namespace

std::string AppendFileNameTags(const std::string& name, const TZorvakModuleOptions& options,
                               const std::string& computerName, const win::DateTime& exceptionTime) {
  const fs::path path(name);
  std::string stem = (path.parent_path() / path.stem()).string();
  if (On(options, kDeliveryNameComputer)) stem += "__" + computerName;
  if (On(options, kDeliveryNameDate)) stem += "__" + win::FormatDateTime("yyyymmddhhnnss", exceptionTime);
  return stem + path.extension().string();
}

std::string GetScreenshotFileName(const TZorvakModuleOptions& options) {
  return On(options, kDeliveryScreenshot) ? InTemp("Screenshot.png") : std::string();
}

std::string GetBugReportZipFileName() { return InTemp("BugReport.zip"); }

std::string GetModuleTempFileName(int processId, std::uintptr_t moduleHandle) {
  return InTemp(HexAddress(static_cast<std::uint32_t>(processId), 8) + HexAddress(moduleHandle) + ".bin");
}

std::string GetLastHTMLPageFileName(const TZorvakModuleOptions& options) {
  return On(options, kDeliveryHTMLPage) ? InTemp("LastHTMLPage.html") : std::string();
}

std::string GetSavedHTMLPageFileName(const TZorvakModuleOptions& options, bool pageCaptured) {
  return pageCaptured ? GetLastHTMLPageFileName(options) : std::string();
}

std::string GetTempLogFileName(const std::string& logFileName) {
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
  TLogFile log(GetTempLogFileName(logFileName), true);
  log.Password = password;
  WriteText(xml, LogsToXMLDoc(log));
  return true;
}

std::string LoadTextFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> GetAttachedFiles(bool forSending, const TZorvakModuleOptions& options,
                                          const std::string& logFileName, bool screenshotTaken, bool pageCaptured) {
  std::vector<std::string> files = SplitToList(options.AttachedFiles(), ";");
  if (!forSending || options.LogAttachmentSwitch() == 0) files.push_back(GetTempLogFileName(logFileName));
  if (screenshotTaken && !GetScreenshotFileName(options).empty()) files.push_back(GetScreenshotFileName(options));
  if (pageCaptured && !GetLastHTMLPageFileName(options).empty()) files.push_back(GetLastHTMLPageFileName(options));
  if (const std::string xml = GetXMLLogFileName(options, logFileName); !xml.empty()) files.push_back(xml);
  return files;
}

bool CheckErrorAlreadyLogged(const TZorvakModuleOptions& options, const std::string& logFileName,
                             const std::string& errorId, bool increment) {
  if ((options.LogSwitches() & 1) == 0) return false;
  TLogFile log(logFileName, false);
  const int index = log.FindEntry({"2.7"}, {errorId});
  if (index < 0) return false;
  if (increment) {
    const std::string count = log.GetFieldValue("2.8", index);
    long long n = 1;
    try {
      std::size_t used = 0;
      n = std::stoll(count, &used);
      if (used != count.size()) n = 1;
    } catch (const std::exception&) {
      n = 1;
    }
    log.SetFieldValue("2.8", std::to_string(n + 1), index, options.GetCustomizedText(52));
    log.Save();
  }
  return true;
}

}  // namespace veldorin::crash
