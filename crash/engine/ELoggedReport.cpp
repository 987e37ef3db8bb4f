#include "crash/engine/ELoggedReport.h"

#include <exception>

#include "crash/core/EInternalError.h"
#include "crash/report/ELogFile.h"
#include "crash/report/EReport.h"

namespace veldorin::crash {
namespace {

// The last stored entry of the error, read one entry at a time; -1 when none.
int LastEntryWithId(const TLogFile& log, const std::string& errorId, std::string* found) {
  int index = -1;
  const std::string label = HeaderLabel(kFieldExceptionID);
  log.ForEachStored([&](int i, const std::string& entry) {
    if (FieldHolds(entry, label, errorId)) {
      index = i;
      if (found) *found = entry;
    }
    return true;
  });
  return index;
}

}  // namespace

// The address the user gave in the dialog goes into the report's entry already in the log.
// The steps to reproduce arrive after the report was logged: the logged report takes them.
void UpdateLoggedReport(const std::string& fileName, const std::string& errorId, const std::string& report) {
  try {
    TLogFile log(fileName, false, TLogOpen::StreamExisting);
    const int index = LastEntryWithId(log, errorId, nullptr);
    if (index < 0) return;
    log.ReplaceStored(index, report);
  } catch (const std::exception& e) {
    ShowInternalWarning(TWarningCode::None, std::string("Log file: ") + e.what());
  }
}

void UpdateLoggedEmail(const TZorvakModuleOptions& options, const std::string& fileName,
                       const std::string& errorId, const std::string& address) {
  try {
    TLogFile log(fileName, false, TLogOpen::StreamExisting);
    std::string entry;
    const int index = LastEntryWithId(log, errorId, &entry);
    if (index < 0) return;
    SetFieldValueIn(entry, HeaderLabel(kFieldUserEmail), address, options.GetCustomizedText(kTextUserEmail));
    log.ReplaceStored(index, entry);
  } catch (const std::exception& e) {
    ShowInternalWarning(TWarningCode::None, std::string("Log file: ") + e.what());
  }
}

void SetReportUserEmail(std::string& report, const std::string& address) {
  const std::size_t line = report.find("\r\n  " + HeaderLabel(kFieldUserEmail) + " ");
  if (line == std::string::npos) return;
  const std::size_t colon = report.find(": ", line + 2);
  const std::size_t end = report.find("\r\n", line + 2);
  if (colon == std::string::npos || (end != std::string::npos && colon > end)) return;
  report.replace(colon + 2, (end == std::string::npos ? report.size() : end) - colon - 2, address);
}

}  // namespace veldorin::crash
