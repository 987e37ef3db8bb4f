/*
 * Reads and writes key=value entries of INI files, kept as Windows-1252 with CRLF on disk and
 * handled as UTF-8 in memory. Both calls load the whole file as lines and compare section and key
 * names case-insensitively. ReadIniString takes the first matching key in any matching section,
 * while WriteIniString edits or extends only the first matching section. A write rebuilds the
 * whole file in a temporary file and renames it over the original.
 */
#include "crash/core/EIni.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "crash/core/ECore.h"
#include "platform/win/Cp1252.h"

namespace veldorin::crash {

namespace {

constexpr std::size_t kValueLimit = 2047;  // the 2048-character buffer of the profile API

// A bare file name is placed in the per-user folder, which is created first; a name with a
// directory part is used as given. Either path then goes through ResolveAccessiblePath with the
// write flag.
std::string IniPath(const std::string& file, bool write) {
  std::string path = file;
  if (std::filesystem::path(file).parent_path().empty()) {
    ForceFolders(PerUserFolder());
    path = PerUserFolder() + "/" + file;
  }
  return ResolveAccessiblePath(path, false, write);
}

// A missing or unreadable file yields no lines, so a read returns the default and a write starts a
// new file. The trailing CR is stripped so that CRLF and LF files read alike.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(win::Cp1252ToUtf8(line));
  }
  return lines;
}

bool IsComment(const std::string& trimmed) {
  return trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#';
}

// The section name of a "[name]" line, or nothing.
bool SectionOf(const std::string& trimmed, std::string& name) {
  // "[ Net ] x" yields "Net"; "[]" yields an empty name.
  if (trimmed.size() < 2 || trimmed.front() != '[') return false;
  const auto close = trimmed.find(']');
  if (close == std::string::npos) return false;
  name = Trim(trimmed.substr(1, close - 1));
  return true;
}

bool KeyOf(const std::string& trimmed, std::string& key, std::string& value) {
  // The split is at the first '=', so a value may contain '=': "a = b=c" gives key "a" and value
  // "b=c".
  const auto eq = trimmed.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(trimmed.substr(0, eq));
  value = Trim(trimmed.substr(eq + 1));
  return true;
}

bool SameName(const std::string& a, const std::string& b) {
  return UpperCaseAscii(a) == UpperCaseAscii(b);
}

}  // namespace

std::string ReadIniString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& defaultValue) {
  const std::vector<std::string> lines = ReadLines(IniPath(file, false));
  bool inSection = false;
  for (const std::string& line : lines) {
    const std::string t = Trim(line);
    std::string name, k, v;
    if (SectionOf(t, name)) {
      // Every header decides membership again, so a key is also found in a later section with the
      // same name.
      inSection = SameName(name, section);
    } else if (inSection && !IsComment(t) && KeyOf(t, k, v) && SameName(k, key)) {
      // The returned value is limited to kValueLimit through win::Utf8Left.
      return win::Utf8Left(v, kValueLimit);
    }
  }
  return defaultValue;
}

bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
  const std::string path = IniPath(file, true);
  std::vector<std::string> lines = ReadLines(path);
  const std::string entry = key + "=" + value;
  bool inSection = false, done = false;
  std::ptrdiff_t sectionEnd = -1;  // index after the last content line of the first match
  for (std::size_t i = 0; i < lines.size() && !done; ++i) {
    const std::string t = Trim(lines[i]);
    std::string name, k, v;
    if (SectionOf(t, name)) {
      // The search stops at the first header after the first matching section, so later sections
      // with the same name are not searched.
      if (inSection) break;
      inSection = SameName(name, section);
      if (inSection) sectionEnd = static_cast<std::ptrdiff_t>(i) + 1;
    } else if (inSection) {
      // Blank lines do not move sectionEnd, so a new key goes after the section's last non-blank
      // line (comments count) and before any blank separator. With the header at 3, keys at 4–5
      // and a blank line at 6, the insert is at index 6.
      if (!t.empty()) sectionEnd = static_cast<std::ptrdiff_t>(i) + 1;
      if (!IsComment(t) && KeyOf(t, k, v) && SameName(k, key)) {
        lines[i] = entry;
        done = true;
      }
    }
  }
  if (!done) {
    if (sectionEnd >= 0) {
      lines.insert(lines.begin() + sectionEnd, entry);
    } else {
      // A new section is separated from non-blank earlier content by one empty line.
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
      lines.push_back("[" + section + "]");
      lines.push_back(entry);
    }
  }
  std::string bytes;
  for (const std::string& line : lines) bytes += win::Utf8ToCp1252(line) + "\r\n";
  // The temporary name carries the process id, so writers in different processes do not share it;
  // the rename then replaces the file in one step.
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << bytes;
    // A failed write removes the partial temporary file and leaves the original untouched.
    if (!out.flush()) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace veldorin::crash
