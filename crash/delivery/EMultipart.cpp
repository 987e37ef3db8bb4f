/*
 * Builds multipart/form-data request bodies in a string the caller owns: a boundary from
 * NewMultipartBoundary, then any number of field and file parts, each opened by "--" and that same
 * boundary, then AppendMultipartEnd to close the body. ReadWholeFile loads a file's bytes into a
 * string.
 */
#include "crash/delivery/EMultipart.h"

#include <cstdio>
#include <fstream>
#include <random>

namespace veldorin::crash {

std::string NewMultipartBoundary() {
  std::random_device device;
  std::uniform_int_distribution<unsigned> below(0, 65534);
  // The result is 27 dashes plus three groups, 39 characters in all; each draw is at most 0xFFFE,
  // so "%.4X" always gives exactly four digits.
  std::string boundary(27, '-');
  char group[8];
  for (int i = 0; i < 3; ++i) {
    std::snprintf(group, sizeof group, "%.4X", below(device));
    boundary += group;
  }
  return boundary;
}

void AppendMultipartField(std::string& body, std::string_view boundary, std::string_view name, std::string_view value) {
  body.append("--").append(boundary).append("\r\n");
  body.append("Content-Disposition: form-data; name=\"").append(name).append("\";\r\n\r\n");
  body.append(value).append("\r\n");
}

void AppendMultipartFile(std::string& body, std::string_view boundary, std::string_view name,
                         std::string_view fileName, std::string_view bytes) {
  body.append("--").append(boundary).append("\r\n");
  body.append("Content-Disposition: form-data; name=\"").append(name).append("\"; filename=\"");
  body.append(fileName).append("\";\r\n");
  body.append("Content-Type: application/octet-stream\r\n\r\n");
  body.append(bytes).append("\r\n");
}

bool AppendMultipartFileFrom(std::string& body, std::string_view boundary, std::string_view name,
                             std::string_view fileName, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (!in || ec) return false;
  const std::size_t start = body.size();
  // Writing the part with no bytes lays down its whole header and its closing CR LF once; start
  // lets a short read cut the body back to what it was.
  AppendMultipartFile(body, boundary, name, fileName, "");
  // The bytes go between the part's header and its closing CR LF.
  const std::size_t at = body.size() - 2;
  // The gap is opened before the read, so the bytes land in place with no second copy. Example: a
  // part ending at size 250 gives at = 248; a 10-byte file grows the body to 260, the CR LF moves
  // to 258 and the read fills 248 to 257.
  body.resize(body.size() + size);
  std::char_traits<char>::move(body.data() + at + size, "\r\n", 2);
  in.read(body.data() + at, static_cast<std::streamsize>(size));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) {
    body.resize(start);
    return false;
  }
  return true;
}

void AppendMultipartEnd(std::string& body, std::string_view boundary) {
  body.append("--").append(boundary).append("--\r\n");
}

bool ReadWholeFile(const std::filesystem::path& file, std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::error_code ec;
  // The size is taken after opening, so a file that shrinks between the two steps reads short and
  // gives false.
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return false;
  bytes.resize(size);
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  return static_cast<std::uintmax_t>(in.gcount()) == size;
}

}  // namespace veldorin::crash
