/*
 * Reads a texts file into the options one line at a time and stops at the first bad line,
 * reporting its 1-based number; texts from the lines before it stay set. For example, the line
 * "12=Hi\nthere" sets text 12 to "Hi", CR LF, "there".
 */
#include "tools/TextsFile.h"

#include <charconv>
#include <fstream>

#include "crash/core/ETexts.h"

namespace veldorin::tools {

bool ReadTextsFile(const std::string& path, crash::TZorvakModuleOptions& options, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    int index = -1;
    // Only the part before '=' is parsed. Without '=' the range is empty and parsing fails, and
    // the end check rejects an index followed by anything, such as "12 =".
    const auto [end, ec] = std::from_chars(line.data(), line.data() + (equals == std::string::npos ? 0 : equals), index);
    if (equals == std::string::npos || ec != std::errc() || end != line.data() + equals || index < 0 ||
        index >= static_cast<int>(crash::kCustomizedTextCount)) {
      error = path + ":" + std::to_string(number) + ": not \"index=text\"";
      return false;
    }
    std::string text;
    for (std::size_t i = equals + 1; i < line.size(); ++i) {
      // Only a backslash followed by 'n' is converted; any other backslash, including one at the
      // end of the line, is kept as it is.
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
        text += "\r\n";
        ++i;
      } else {
        text += line[i];
      }
    }
    options.SetCustomizedText(index, text);
  }
  return true;
}

}  // namespace veldorin::tools
