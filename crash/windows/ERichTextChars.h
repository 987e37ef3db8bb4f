// Characters between the report's UTF-8 texts and the ASCII of the rich text: the converters
// count positions in characters, so they work on code points.
#pragma once

#include <string>
#include <string_view>

namespace veldorin::crash {

// UTF-8 -> code points; a byte that starts no valid sequence is taken as a Windows-1252 byte.
std::u32string DecodeUtf8Chars(std::string_view text);

// Code points -> RTF text: ASCII as it stands (the caller escaped it), a tab as "\tab ",
// U+00A0..U+00FF and other control characters as \'hh, everything else as \uN? (UTF-16 units,
// signed as RTF writes them).
std::string EncodeRtfChars(std::u32string_view text);

}  // namespace veldorin::crash
