// The files that travel with a report: the names of the temporary files (in GetTempDir), the XML
// copy of the log, and the repeat check against the log. The screenshot lies in a folder of its
// report's own (TReportScreenshot) and the send road lists the attachments itself. The options
// object and the facts of the exception come in as arguments; nothing here keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crash/core/EOptions.h"
#include "platform/win/Clock.h"

namespace veldorin::crash {

// "name__COMPUTER__yyyymmddhhnnss.ext" as the options ask.
std::string AppendFileNameTags(const std::string& name, const TZorvakModuleOptions& options,
                               const std::string& computerName, const win::DateTime& exceptionTime);
std::string GetBugReportZipFileName();
// Process id and module handle in hexadecimal, ".bin".
std::string GetModuleTempFileName(int processId, std::uintptr_t moduleHandle);
std::string GetLastHTMLPageFileName(const TZorvakModuleOptions& options);
std::string GetSavedHTMLPageFileName(const TZorvakModuleOptions& options, bool pageCaptured);
// The temporary copy of the log and its XML export.
std::string GetTempLogFileName(const std::string& logFileName);
std::string GetXMLLogFileName(const TZorvakModuleOptions& options, const std::string& logFileName);

// Writes the page when one was captured; raises with the file's name when it cannot.
void SaveLastHTMLPage(const TZorvakModuleOptions& options, bool pageCaptured, const std::string& html);
// Writes the XML export of the temporary log copy; false when the option is off.
bool SaveLogAsXML(const TZorvakModuleOptions& options, const std::string& logFileName, const std::string& password);
// The whole text of a file; empty when it does not exist.
std::string LoadTextFile(const std::string& name);

// Adds the report to the options' log (unless `add` is false), keeping at most `limit` entries
// (-1: no limit), and saves it. When the log's place cannot be written (a full disk, a shared
// folder of another user), the log of the same name in the per-user folder takes the report and a
// warning names it. Returns the file that holds the report; raises when neither place takes it.
std::string SaveReportInLog(const TZorvakModuleOptions& options, const std::string& report, long long limit, bool add);
// The same for the log `named`, which the options give as `configured`.
std::string SaveReportInLogFile(const std::string& named, const std::string& configured, const std::string& report,
                                long long limit, bool add);

// With duplicate detection on (log switch bit 0): whether the log holds a report of this error
// id; with `increment` its "Count" goes up by one and the log is saved.
bool CheckErrorAlreadyLogged(const TZorvakModuleOptions& options, const std::string& logFileName,
                             const std::string& errorId, bool increment);

}  // namespace veldorin::crash
