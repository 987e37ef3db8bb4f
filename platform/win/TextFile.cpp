/*
 * Reads and writes Windows-1252 text files by Windows-style name. ReadAll maps the name and loads
 * the whole file, reporting absence as nullopt and other failures as EInOutError. SplitTextLines
 * cuts the bytes into lines and decodes each one. WriteTextLines encodes each line and appends
 * CRLF before replacing the file.
 */
#include "platform/win/TextFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/win/Cp1252.h"
#include "platform/win/Paths.h"
#include "platform/win/SysUtils.h"

namespace veldorin::win {
namespace {

std::string FileError(const std::string& what, std::string_view name) {
  return what + " \"" + std::string(name) + "\": " + std::strerror(errno);
}

std::optional<std::string> ReadAll(std::string_view name) {
  auto path = MapPath(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Only a missing file is not an error here; the errno left by the failed open decides which
    // case applies.
    if (errno == ENOENT) return std::nullopt;
    throw EInOutError(FileError("Não foi possível abrir o arquivo", name));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EInOutError(FileError("Erro de leitura do arquivo", name));
  return bytes;
}

}  // namespace

std::vector<std::string> SplitTextLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(Cp1252ToUtf8(bytes.substr(start, i - start)));
    // A CR followed by an LF ends one line, not two.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A final line end adds no empty line. "a\r\n" gives one line, "a\r\n\r\n" gives "a" and "", and
  // empty input gives none.
  if (start < bytes.size()) lines.push_back(Cp1252ToUtf8(bytes.substr(start)));
  return lines;
}

std::vector<std::string> ReadTextLines(std::string_view name) {
  auto bytes = ReadAll(name);
  if (!bytes) {
    // errno is set so the message carries the missing-file reason.
    errno = ENOENT;
    throw EInOutError(FileError("Não foi possível abrir o arquivo", name));
  }
  return SplitTextLines(*bytes);
}

std::optional<std::string> ReadFirstLine(std::string_view name) {
  auto bytes = ReadAll(name);
  if (!bytes) return std::nullopt;
  auto lines = SplitTextLines(*bytes);
  return lines.empty() ? std::string() : lines.front();
}

void WriteTextLines(std::string_view name, const std::vector<std::string>& lines) {
  std::string bytes;
  // The whole content is encoded before the file is opened, since opening truncates it.
  for (const auto& line : lines) bytes += Utf8ToCp1252(line) + "\r\n";
  auto path = MapPath(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw EInOutError(FileError("Não foi possível criar o arquivo", name));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) throw EInOutError(FileError("Erro de gravação do arquivo", name));
}

}  // namespace veldorin::win
