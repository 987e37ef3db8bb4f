// The XML export of the crash log: each stored report text parsed back into its General header,
// CallStack, Modules, Processes, Assembler and CPU parts, locked call-stack names deciphered with
// the log's password. Columns of addresses, dumps and registers follow AddressDigits. Text that
// does not have the report's shape yields empty elements, never an error. Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "crash/report/ELogFile.h"

namespace veldorin::crash {

// One report as "<Log Version=...>" ... "</Log>", CR LF lines.
std::string LogEntryToXML(std::string_view entry, const std::string& password);
std::string LogToXML(const TLogFile& log, int index);
// "<Doc>" with the reports of the log, oldest first: all of them, or the newest that fit in
// kMaxXMLDocBytes.
inline constexpr std::size_t kMaxXMLDocBytes = 16u << 20;
std::string LogsToXMLDoc(const TLogFile& log);

}  // namespace veldorin::crash
