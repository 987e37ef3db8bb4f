#include "crash/windows/ERichTextChars.h"

#include <cstdint>
#include <cstdio>

#include "platform/win/Cp1252.h"
#include "platform/win/Utf8.h"

namespace veldorin::crash {
namespace {

char32_t Cp1252Char(unsigned char b) {
  const std::string utf8 = win::Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(&b), 1));
  const std::u32string one = DecodeUtf8Chars(utf8);
  return one.empty() ? U'\uFFFD' : one[0];
}

void AppendHex(std::string& out, unsigned byte) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\'%02x", byte & 0xFFu);
  out += buf;
}

void AppendUnit(std::string& out, unsigned unit) {
  out += "\\u" + std::to_string(static_cast<int>(static_cast<std::int16_t>(unit))) + "?";
}

}  // namespace

std::u32string DecodeUtf8Chars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const win::Utf8Char c = win::DecodeUtf8(text, i);
    if (c.Valid()) {
      out += c.CodePoint;
      i += c.Length;
    } else {
      out += Cp1252Char(static_cast<unsigned char>(text[i]));
      ++i;
    }
  }
  return out;
}

std::string EncodeRtfChars(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) {
    if (c == U'\t') {
      out += "\\tab ";
    } else if (c == U'\r' || c == U'\n' || (c >= 0x20 && c < 0x7F)) {
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || (c >= 0xA0 && c <= 0xFF)) {
      AppendHex(out, c);
    } else if (c < 0x10000) {
      AppendUnit(out, c);
    } else {
      // A character above U+FFFF becomes a surrogate pair. For U+1F600, v is 0xF600, which gives
      // the units 0xD83D and 0xDE00.
      const char32_t v = c - 0x10000;
      AppendUnit(out, 0xD800 + (v >> 10));
      AppendUnit(out, 0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

}  // namespace veldorin::crash
