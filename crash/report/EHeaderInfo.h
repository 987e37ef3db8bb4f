// The report header's values that this process and its stack give: start date, program name and
// version, parameters, compilation date, up time and the exception's module. Each getter answers
// with a text ready for the report; the machine's facts live in ESystemInfo.h. Any thread may call.
#pragma once
#include <ctime>
#include <string>

#include "crash/core/ELists.h"
#include "platform/win/Clock.h"

namespace veldorin::crash {

// When the process started (from /proc), as seconds since the epoch; 0 when unknown.
std::time_t ProgramStartTime();
win::DateTime LocalDateTime(std::time_t when);

std::string GetStartDateStr();            // FormatMailDate of the start
std::string GetApplicationModuleText();   // program file + " - (" + description + ")" when it has one
std::string GetVersionNumberStr();
// The command line without the program's name (a leading quoted name up to its closing quote).
std::string ParametersFromCommandLine(const std::string& commandLine);
std::string GetParametersStr();
// The program's build date (UTC, from its module data) in local time; empty when missing.
std::string CompilationDateStr(double buildDateUtc);
std::string GetCompilationDateStr();
// Now minus the start, as elapsed-time text.
std::string GetUpTimeStr(std::time_t now);
// The module of the stack's first entry: file + " - (" + description + ")", and its version.
std::string GetExceptionModuleText(const TZorvakStackList& stack);
std::string GetExceptionModuleVersion(const TZorvakStackList& stack);

}  // namespace veldorin::crash
