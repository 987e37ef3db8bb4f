// Text files as the program's Windows counterparts write them: Windows-1252 bytes with CRLF
// line ends. Reading also takes LF or a lone CR as a line end. Names are Windows-style and go
// through MapPath. Failures raise EInOutError naming the file.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldorin::win {

// All lines of a file as UTF-8 texts.
std::vector<std::string> ReadTextLines(std::string_view name);

// The first line of a file; nullopt when the file does not exist. An empty file gives "".
std::optional<std::string> ReadFirstLine(std::string_view name);

// Replaces a file with the lines, each ended by CRLF.
void WriteTextLines(std::string_view name, const std::vector<std::string>& lines);

// Splits Windows-1252 bytes into lines (CRLF, LF or CR) and decodes them to UTF-8.
std::vector<std::string> SplitTextLines(std::string_view bytes);

}  // namespace veldorin::win
