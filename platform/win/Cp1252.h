// The one Windows-1252 codec between the program's UTF-8 texts and the 8-bit texts of files
// and databases. It is lossless: the five bytes Windows-1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to U+0081, U+008D, U+008F, U+0090, U+009D and back, as Windows does,
// so credential columns that hold such bytes survive a round trip.
#pragma once
#include <string>
#include <string_view>

namespace veldorin::win {

// 8-bit Windows-1252 bytes -> UTF-8.
std::string Cp1252ToUtf8(std::string_view bytes);

// UTF-8 -> Windows-1252 bytes. A character the code page lacks becomes '?', as Windows'
// best-fit conversion does for unmappable characters; invalid UTF-8 bytes are taken as
// Windows-1252 bytes themselves.
std::string Utf8ToCp1252(std::string_view text);

// Number of characters of a UTF-8 text (widths and cuts count characters, not bytes).
size_t Utf8Length(std::string_view text);

// The first `count` characters of a UTF-8 text.
std::string Utf8Left(std::string_view text, size_t count);

// `count` characters from character `index` (from 1) on, as the class library's Copy: an
// index past the end gives an empty text.
std::string Utf8Copy(std::string_view text, size_t index, size_t count);

// Upper case as the pharmacy system's other programs make it: the Windows-1252 letters,
// accented ones included.
std::string UpperCase(std::string_view text);

}  // namespace veldorin::win
