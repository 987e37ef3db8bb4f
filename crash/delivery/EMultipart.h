// The multipart/form-data bodies of the web delivery (uploads and tracker form posts).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veldorin::crash {

// 27 '-' followed by three groups of four upper-case hexadecimal digits, each of a random number
// below 65535.
std::string NewMultipartBoundary();

// "--boundary" CRLF, Content-Disposition: form-data; name="name"; CRLF CRLF, the value, CRLF.
void AppendMultipartField(std::string& body, std::string_view boundary, std::string_view name, std::string_view value);
// The same with "; filename=" quoted, the octet-stream content type and the file's bytes.
void AppendMultipartFile(std::string& body, std::string_view boundary, std::string_view name,
                         std::string_view fileName, std::string_view bytes);
// The same with the bytes read straight from a file; false (body unchanged) when the file cannot
// be read whole.
bool AppendMultipartFileFrom(std::string& body, std::string_view boundary, std::string_view name,
                             std::string_view fileName, const std::filesystem::path& file);
// "--boundary--" CRLF.
void AppendMultipartEnd(std::string& body, std::string_view boundary);

// Reads a whole file; false when it cannot be opened or read whole.
bool ReadWholeFile(const std::filesystem::path& file, std::string& bytes);

}  // namespace veldorin::crash
