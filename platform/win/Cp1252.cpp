/*
 * Converts between Windows-1252 bytes and UTF-8, and works on UTF-8 texts by character. Bytes
 * 0x80..0x9F go through the kHigh table, and every other byte equals its code point.
 * ForEachCharacter walks a text with DecodeUtf8 and hands each invalid byte on its own with code
 * point -1. Length, cuts, conversion and upper case therefore all count an invalid byte as one
 * character.
 */
#include "platform/win/Cp1252.h"

#include <array>
#include <cstdint>

#include "platform/win/Utf8.h"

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
  // ASCII and 0xA0..0xFF map to themselves. Anything else is searched in the table, so a C1 point
  // the table lacks, such as U+0080, gives -1.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

// Calls `visit(code point, its bytes)` for each character; a byte that starts no valid sequence
// is visited alone with code point -1 (it is taken as a Windows-1252 byte).
template <typename Visit>
void ForEachCharacter(std::string_view text, Visit visit) {
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = DecodeUtf8(text, i);
    if (!c.Valid()) {
      visit(static_cast<char32_t>(-1), text.substr(i, 1));
      ++i;
    } else {
      visit(c.CodePoint, text.substr(i, c.Length));
      i += c.Length;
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
      // A byte that is not valid UTF-8 is kept as it is, so Windows-1252 input passes through
      // unchanged.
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
    // Characters past count are still visited but add no bytes.
    if (n++ < count) bytes += c.size();
  });
  return std::string(text.substr(0, bytes));
}

std::string Utf8Copy(std::string_view text, size_t index, size_t count) {
  if (index < 1) index = 1;
  // Index 0 counts as 1. For index 2 and count 2 on "ação", the head is "a" (one byte) and the
  // result is "çã" (four bytes). An index past the end leaves nothing to cut.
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
    // Invalid bytes never reach this point, so every code point appended here is one DecodeUtf8
    // accepted or its upper-case form.
    AppendUtf8(out, cp);
  });
  return out;
}

}  // namespace veldorin::win
