// The one UTF-8 codec of the program. What a valid character is, for every caller: a lead byte
// announces the length (0xxxxxxx one byte, 110xxxxx two, 1110xxxx three, 11110xxx four), every
// byte after it is a continuation byte (10xxxxxx), and the value is a Unicode scalar value in its
// shortest form: no overlong form, no surrogate (U+D800..U+DFFF), nothing past U+10FFFF. Anything
// else starts no character; what it is then is the caller's choice (U+FFFD, a Windows-1252 byte,
// '?'). Pure functions; any thread. Decoding allocates nothing and takes no lock: the last
// resort's short log entry decodes inside a signal handler.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace veldorin::win {

enum class Utf8Fault {
  None,
  // A byte that cannot lead, or a lead whose continuation bytes are missing or cut off.
  Broken,
  // A whole form whose value is overlong, a surrogate or past U+10FFFF.
  Forbidden,
};

struct Utf8Char {
  char32_t CodePoint = 0;  // the character; for a fault, nothing to rely on
  // Bytes of the character. Broken: 1. Forbidden: the whole form, which a caller may skip as one
  // or take byte by byte.
  std::size_t Length = 1;
  Utf8Fault Fault = Utf8Fault::Broken;
  bool Valid() const { return Fault == Utf8Fault::None; }
};

// The character that starts at text[at]; `at` is within the text.
Utf8Char DecodeUtf8(std::string_view text, std::size_t at);

// Whether the whole text is valid UTF-8.
bool IsValidUtf8(std::string_view text);

// Appends a code point as UTF-8 (up to four bytes); the caller passes a value of at most U+10FFFF.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace veldorin::win
