// Private-profile (INI) files of the crash reporter, such as "ZorvakLog.ini": Windows-1252 text
// with CRLF lines, "[Section]" headers and "Key=Value" lines; sections and keys are found
// without regard to case, the first occurrence wins, ';' and '#' start comment lines. A file name
// without a folder lives in the per-user folder. Any thread may call; writes replace the file
// atomically.
#pragma once
#include <string>

namespace veldorin::crash {

// The value (trimmed, at most 2047 characters) or `defaultValue` when the file, section or key
// is missing.
std::string ReadIniString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& defaultValue);
// Writes the value, adding the section and key when missing and keeping every other line.
// False when the file cannot be written.
bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);

}  // namespace veldorin::crash
