/*
 * Converts text between UTF-8, code points and RTF: DecodeUtf8Chars reads UTF-8 leniently, taking
 * each byte that does not start a valid sequence as a code-page 1252 character; EncodeRtfChars
 * writes code points as RTF text and escapes; AppendUtf8 writes one code point back as UTF-8.
 */
#include "crash/delivery/ERichTextChars.h"

#include <cstdint>
#include <cstdio>

#include "platform/win/Cp1252.h"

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
    const auto b = static_cast<unsigned char>(text[i]);
    int len = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      out += b;
      ++i;
      continue;
    }
    // C0, C1 and F5 to FF never start a sequence, which rules out the overlong two-byte forms.
    if (b >= 0xC2 && b <= 0xDF) len = 2, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, cp = b & 0x07;
    bool ok = len > 0 && i + len <= text.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (ok) {
      out += cp;
      i += len;
    } else {
      // Only the lead byte is consumed, so the bytes after a bad sequence are read again on their
      // own.
      out += Cp1252Char(b);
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
      const char32_t v = c - 0x10000;
      AppendUnit(out, 0xD800 + (v >> 10));
      AppendUnit(out, 0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Example U+00E9: 0xC0|3 and 0x80|0x29 give the bytes C3 A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace veldorin::crash
