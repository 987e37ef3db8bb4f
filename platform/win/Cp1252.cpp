#include "platform/win/Cp1252.h"

#include <array>
#include <cstdint>

namespace veldorin::win {
namespace {

// Code points of bytes 0x80..0x9F; the undefined ones map to their C1 control points.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t ByteToCodePoint(unsigned char b) {
  return (b >= 0x80 && b <= 0x9F) ? kHigh[b - 0x80] : b;
}

int CodePointToByte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is not valid.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp) {
  auto b = static_cast<unsigned char>(text[i]);
  size_t len;
  if (b < 0x80) { cp = b; return 1; }
  if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; len = 2; }
  else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; len = 3; }
  else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; len = 4; }
  else return 0;
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF) return 0;
  return len;
}

// Calls `visit(code point, its bytes)` for each character; a byte that starts no valid sequence
// is visited alone with code point -1 (it is taken as a Windows-1252 byte).
template <typename Visit>
void ForEachCharacter(std::string_view text, Visit visit) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) {
      visit(static_cast<char32_t>(-1), text.substr(i, 1));
      ++i;
    } else {
      visit(cp, text.substr(i, len));
      i += len;
    }
  }
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(out, ByteToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCharacter(text, [&](char32_t cp, std::string_view bytes) {
    if (cp == static_cast<char32_t>(-1)) {
      out += bytes;
      return;
    }
    int b = CodePointToByte(cp);
    out += b < 0 ? '?' : static_cast<char>(b);
  });
  return out;
}

size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  ForEachCharacter(text, [&](char32_t, std::string_view) { ++n; });
  return n;
}

std::string Utf8Left(std::string_view text, size_t count) {
  size_t n = 0, bytes = 0;
  ForEachCharacter(text, [&](char32_t, std::string_view c) {
    if (n++ < count) bytes += c.size();
  });
  return std::string(text.substr(0, bytes));
}

std::string Utf8Copy(std::string_view text, size_t index, size_t count) {
  if (index < 1) index = 1;
  std::string head = Utf8Left(text, index - 1);
  return Utf8Left(text.substr(head.size()), count);
}

std::string UpperCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCharacter(text, [&](char32_t cp, std::string_view bytes) {
    if (cp == static_cast<char32_t>(-1)) {
      out += bytes;
      return;
    }
    if (cp >= 'a' && cp <= 'z') cp -= 32;
    else if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) cp -= 32;  // à..þ but ÷
    else if (cp == 0x161 || cp == 0x153 || cp == 0x17E) --cp;   // š œ ž
    else if (cp == 0xFF) cp = 0x178;                            // ÿ
    AppendUtf8(out, cp);
  });
  return out;
}

}  // namespace veldorin::win
