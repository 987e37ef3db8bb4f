#include "crash/windows/ERichText.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "crash/core/EAddressWidth.h"
#include "crash/windows/ERichTextChars.h"

namespace veldorin::crash {
namespace {

using Line = std::u32string;

constexpr int D = AddressDigits;

bool IsLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// A fixed column may fall inside an escape ("\{") or a control word ("\par") on a line shorter
// or odder than the layout: the position moves to the start of that escape, so the RTF stays
// well formed.
std::size_t SafePosition(const Line& line, std::size_t at) {
  at = std::min(at, line.size());
  for (std::size_t i = 0; i < line.size() && i < at;) {
    if (line[i] != U'\\') {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    if (end < line.size() && IsLetter(line[end])) {
      while (end < line.size() && IsLetter(line[end])) ++end;
      if (end < line.size() && line[end] == U'-') ++end;
      while (end < line.size() && line[end] >= U'0' && line[end] <= U'9') ++end;
      if (end < line.size() && line[end] == U' ') ++end;
    } else {
      end = std::min(end + 1, line.size());
    }
    if (at > i && at < end) return i;
    i = end;
  }
  return at;
}

// The class library's Insert/Delete with 0-based positions, clamped to the line: a position past
// the end appends, so a short or empty line never throws.
void Insert(Line& line, std::size_t at, std::u32string_view s) { line.insert(SafePosition(line, at), s); }
void Delete(Line& line, std::size_t at, std::size_t count) {
  if (at >= line.size() || SafePosition(line, at) != at) return;
  count = std::min(count, line.size() - at);
  if (line.find(U'\\', at) < at + count) return;  // never cut an escape or a control word
  line.erase(at, count);
}

Line U(std::string_view ascii) { return Line(ascii.begin(), ascii.end()); }

bool StartsWith(const Line& line, std::u32string_view s) {
  return line.size() >= s.size() && std::u32string_view(line).substr(0, s.size()) == s;
}
bool EndsWith(const Line& line, std::u32string_view s) {
  return line.size() >= s.size() && std::u32string_view(line).substr(line.size() - s.size()) == s;
}

// The report's line breaks made CR LF (a lone CR or LF would end no RTF paragraph).
std::string NormaliseLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Escaped, then split at CR LF: every line but the last ends with "\par".
std::vector<Line> EscapedLines(std::string_view text) {
  const Line all = DecodeUtf8Chars(EscapeRTF(NormaliseLineBreaks(text)));
  std::vector<Line> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = all.find(U"\r\n", start);
    if (at == Line::npos) {
      lines.emplace_back(all.substr(start));
      return lines;
    }
    lines.emplace_back(all.substr(start, at - start));
    start = at + 2;
  }
}

std::string Document(const std::vector<Line>& lines, const TRichTextFont& font) {
  std::string out = RichTextHeader(font);
  out += "\\f0\\fs" + std::to_string(font.PointSize * 2) + "\r\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += EncodeRtfChars(lines[i]);
  }
  out += "}";
  return out;
}

// A line that holds nothing but its paragraph end gets no colour marks.
bool IsEmpty(const Line& line) { return line.empty() || line == U"\\par"; }

int TextWidth(const TRichTextFont& font, std::string_view text) {
  return font.TextWidth ? font.TextWidth(text) : static_cast<int>(text.size()) * 7;
}

Line Trim(std::u32string_view s) {
  const auto b = s.find_first_not_of(U' ');
  if (b == std::u32string_view::npos) return {};
  const auto e = s.find_last_not_of(U' ');
  return Line(s.substr(b, e - b + 1));
}

bool IsValueChar(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'F') || (c >= U'a' && c <= U'f') || c == U'?';
}

// A register line holds "NAME: value" pairs: each value dark blue, the names black.
void ColourRegisterLine(Line& line) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = line.find(U": ", from);
    if (colon == Line::npos) return;
    const std::size_t value = colon + 2;
    std::size_t end = value;
    while (end < line.size() && end - value < static_cast<std::size_t>(D) && IsValueChar(line[end])) ++end;
    Insert(line, end, U"\\cf2 ");
    Insert(line, value, U"\\cf4 ");
    from = end + 10;
  }
}

}  // namespace

std::string FixedFontFace(int charset) { return charset == 0 ? "Lucida Console" : "Courier New"; }

std::string RichTextHeader(const TRichTextFont& font) {
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset" +
         std::to_string(font.Charset) + " " + FixedFontFace(font.Charset) +
         ";}}\r\n{\\colortbl ;\\red0\\green100\\blue100;\\red0\\green0\\blue0;\\red40\\green40\\blue40;"
         "\\red0\\green0\\blue160;\\red160\\green0\\blue0;\\red80\\green80\\blue80;\\red0\\green100\\blue0;}\r\n";
}

std::string EscapeRTF(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += c;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\\par\r\n";
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string GeneralTextToRTF(std::string_view text, const TRichTextFont& font) {
  std::vector<Line> lines = EscapedLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Line& line = lines[i];
    if (i == 0) {
      line = U"\\cf1\\b " + line + U"\\b0";
    } else if (EndsWith(line, U":\\par") && !StartsWith(line, U" ")) {
      line = U"\\cf3\\b " + line + U"\\b0";
    } else if (StartsWith(line, U"-")) {
      line = U"\\cf3 " + line;
    } else if (const std::size_t p = line.find(U": "); p != Line::npos) {
      // Item number dark red, label black, value dark blue.
      const std::size_t blank = line.find(U' ', std::min<std::size_t>(2, line.size()));
      Line out = U"\\cf5 " + line.substr(0, p + 1) + U"\\cf4 " + line.substr(p + 1);
      if (blank != Line::npos) Insert(out, blank + (blank <= p ? 5 : 10), U"\\cf2 ");
      line = std::move(out);
    }
  }
  return Document(lines, font);
}

std::string AssemblerTextToRTF(std::string_view text, const TRichTextFont& font) {
  // "ADDRESS  mnemonic operands  ; comment": the code starts two blanks after the address.
  const std::size_t codeAt = D + 6;       // after "\cf5 " and the address, before the second blank
  const std::size_t operandsFrom = D + 14;  // the mnemonic's first character, after "\cf4\b "
  std::vector<Line> lines = EscapedLines(text);
  for (Line& line : lines) {
    if (IsEmpty(line)) continue;
    if (!StartsWith(line, U";")) {
      line = U"\\cf5 " + line;
      Insert(line, codeAt, U"\\cf4\\b ");
      const std::size_t blank = line.find(U' ', std::min(operandsFrom, line.size()));
      if (blank == Line::npos)
        line += U"\\b0";
      else
        Insert(line, blank, U"\\b0\\cf7 ");
    }
    if (const std::size_t semi = line.find(U';'); semi != Line::npos) Insert(line, semi, U"\\cf6 ");
  }
  return Document(lines, font);
}

std::string CPUTextToRTF(std::string_view text, const TRichTextFont& font) {
  // The stack column holds "ADDRESS: WORD" and three blanks before the memory column.
  const std::size_t stackWidth = 2 * D + 5;
  std::vector<Line> lines = EscapedLines(text);
  std::size_t i = 0;
  auto at = [&](std::size_t k) -> Line* { return k < lines.size() ? &lines[k] : nullptr; };

  if (Line* l = at(i++)) *l = U"\\cf3\\b " + *l + U"\\cf2\\b0";
  if (Line* l = at(i++)) *l = U"\\cf3 " + *l + U"\\cf2";
  // Register lines up to the blank line.
  for (; i < lines.size() && !IsEmpty(lines[i]); ++i) ColourRegisterLine(lines[i]);
  ++i;
  if (Line* l = at(i); l && !IsEmpty(*l)) {
    // Stack and memory titles, the second one at a tab stop as wide as the stack column.
    const std::u32string_view whole(*l);
    const std::size_t split = SafePosition(*l, stackWidth);  // never inside an escape
    const Line first = Trim(whole.substr(0, split));
    const Line rest = whole.size() > split ? Trim(whole.substr(split)) : Line();
    const int tabStop = TextWidth(font, std::string(stackWidth, '-')) * 15;
    *l = U"\\pard\\tx" + U(std::to_string(tabStop)) + U"\\cf3\\b " + first + U"\\tab " + rest +
         U"\\cf2\\b0";
  }
  ++i;
  if (Line* l = at(i); l && !IsEmpty(*l)) {
    Delete(*l, 2 * D + 2, 3);
    Insert(*l, 2 * D + 2, U"\\tab ");
    *l = U"\\cf3 " + *l + U"\\cf2";
  }
  ++i;
  // Dump lines: "STACK: WORD   MEMORY: XX XX ..  chars".
  for (; i < lines.size(); ++i) {
    Line& l = lines[i];
    if (IsEmpty(l)) continue;
    Insert(l, D + 2, U"\\cf4 ");
    Insert(l, 2 * D + 7, U"\\cf2 ");
    Delete(l, 2 * D + 12, 3);
    Insert(l, 2 * D + 12, U"\\tab ");
    Insert(l, 3 * D + 19, U"\\cf4 ");
    Insert(l, 3 * D + 71, U"\\cf5 ");
    l += U"\\cf2 ";
  }
  return Document(lines, font);
}

}  // namespace veldorin::crash
