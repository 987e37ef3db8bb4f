/*
 * Builds the report header's process texts from /proc, the program's module data and a call stack;
 * each getter turns one raw value into report text and answers with an empty text when its source
 * is missing or invalid. The start time feeds both the start date and the up time, and build dates
 * stored as day counts become epoch seconds before local formatting.
 */
#include "crash/report/EHeaderInfo.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "crash/core/ECore.h"
#include "crash/core/EModules.h"
#include "crash/report/ECallStack.h"
#include "crash/report/EModulesList.h"
#include "crash/report/EReportFiles.h"

namespace veldorin::crash {

namespace {

std::string ModuleText(const std::string& file, const std::string& description) {
  return description.empty() ? file : file + " - (" + description + ")";
}

}  // namespace

// Field 2 may hold spaces and parentheses, so parsing starts after the last ')': close + 2 is
// field 3, and field 22 is the start in clock ticks since boot, added to btime from /proc/stat;
// btime 1000 with 2550 ticks at 100 Hz gives 1025.
std::time_t ProgramStartTime() {
  const std::string stat = LoadTextFile("/proc/self/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  unsigned long long ticks = 0;
  for (int i = 3; fields >> f; ++i)
    if (i == 22) {
      ticks = std::strtoull(f.c_str(), nullptr, 10);
      break;
    }
  std::istringstream procStat(LoadTextFile("/proc/stat"));
  std::time_t boot = 0;
  for (std::string line; std::getline(procStat, line);)
    if (line.rfind("btime ", 0) == 0) boot = static_cast<std::time_t>(std::strtoll(line.c_str() + 6, nullptr, 10));
  const long hz = sysconf(_SC_CLK_TCK);
  if (boot == 0 || hz <= 0) return 0;
  return boot + static_cast<std::time_t>(ticks / static_cast<unsigned long long>(hz));
}

// localtime_r applies the local zone; the month becomes 1-based, the year full, and the last field
// is 0.
win::DateTime LocalDateTime(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0};
}

std::string GetStartDateStr() {
  const std::time_t start = ProgramStartTime();
  return start ? FormatMailDate(LocalDateTime(start)) : "";
}

std::string GetApplicationModuleText() {
  std::string description, version;
  GetApplicationVersionStr(description, version);
  return ModuleText(GetApplicationFileName(), description);
}

std::string GetVersionNumberStr() { return GetApplicationVersion(); }

// A quoted name ends at its closing quote, else at the first blank or tab: "a b.exe" in quotes
// followed by -x gives -x, and an unclosed quote takes the whole line and leaves nothing.
std::string ParametersFromCommandLine(const std::string& commandLine) {
  std::string s = Trim(commandLine);
  std::size_t end;
  if (!s.empty() && s[0] == '"') {
    end = s.find('"', 1);
    end = end == std::string::npos ? s.size() : end + 1;
  } else {
    end = s.find_first_of(" \t");
    if (end == std::string::npos) end = s.size();
  }
  return Trim(s.substr(end));
}

std::string GetParametersStr() { return ParametersFromCommandLine(GetCommandLineStr()); }

std::string CompilationDateStr(double buildDateUtc) {
  // !(x > 0) also rejects NaN; 25570.5 gives 1.5 days past the epoch, 129600 seconds.
  if (!(buildDateUtc > 0)) return "";
  const double seconds = std::round((buildDateUtc - 25569.0) * 86400.0);  // TDateTime of 1970-01-01 is 25569
  // localtime applies the zone's real offset (in minutes) at that date.
  return FormatMailDate(LocalDateTime(static_cast<std::time_t>(seconds)));
}

std::string GetCompilationDateStr() {
  const TZorvakModuleInfo* program = GetModuleInfoByHandle(ProgramModuleHandle());
  if (!program) return "";
  double date = 0;
  std::memcpy(&date, program->BuildDate.data(), sizeof date);
  return CompilationDateStr(date);
}

std::string GetUpTimeStr(std::time_t now) {
  const std::time_t start = ProgramStartTime();
  // A start later than now gives empty text rather than a negative span; the span is passed in
  // days.
  if (start == 0 || now < start) return "";
  return FormatElapsedTime(static_cast<double>(now - start) / 86400.0);
}

std::string GetExceptionModuleText(const TZorvakStackList& stack) {
  if (stack.Count() == 0 || !stack[0].Module) return "";
  return ModuleText(stack[0].Module->FileName, stack[0].Module->Description);
}

std::string GetExceptionModuleVersion(const TZorvakStackList& stack) {
  if (stack.Count() == 0 || !stack[0].Module) return "";
  return stack[0].Module->Version;
}

}  // namespace veldorin::crash
