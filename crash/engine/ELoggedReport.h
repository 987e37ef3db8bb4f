// What the user adds in the dialog after the report was made: the steps to reproduce and the
// e-mail address go into the report text and into the report's entry already saved in the log
// (the last entry with the report's error id). A log that cannot be updated is told as an internal
// warning; the report goes on.
#pragma once
#include <string>

#include "crash/core/EOptions.h"

namespace veldorin::crash {

// The address the user gave in the dialog goes into the report's entry already in the log.
// The steps to reproduce arrive after the report was logged: the logged report takes them.
void UpdateLoggedReport(const std::string& fileName, const std::string& errorId, const std::string& report);
void UpdateLoggedEmail(const TZorvakModuleOptions& options, const std::string& fileName,
                       const std::string& errorId, const std::string& address);
// Puts the user's e-mail address as the value of the report's user e-mail line.
void SetReportUserEmail(std::string& report, const std::string& address);

}  // namespace veldorin::crash
