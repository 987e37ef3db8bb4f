// TLogItem; see ELogItem.h.
#include "crash/report/ELogItem.h"

#include <algorithm>
#include <vector>

#include "crash/core/ECore.h"

namespace veldorin::crash {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each character counts
// once: "é" (C3 A9) gives 1.
std::size_t CharCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Owned strings, because Render and AddItem edit the lines in place.
std::vector<std::string> SplitLines(std::string_view text) {
  const std::vector<std::string_view> views = SplitCrLfLines(text);
  return {views.begin(), views.end()};
}

// A title is "Name:" at the start of a line. Item and continuation lines start with a blank, so
// a continuation line such as " Details:" is never taken for a title.
bool IsTitle(const std::string& line) {
  if (line.empty() || line[0] == ' ') return false;
  const auto colon = line.find(':');
  // Only a colon that is the line's first and last counts, so "Os: x" and "a:b:" are not titles.
  return colon == line.size() - 1;
}

// Character position (1-based) of the first ": ", 0 when absent; and its byte index.
std::size_t SeparatorPosition(const std::string& line, std::size_t& byteIndex) {
  byteIndex = line.find(": ");
  if (byteIndex == std::string::npos) {
    byteIndex = 0;
    return 0;
  }
  // The +1 makes the position 1-based so that 0 can mean absent: in "  1.2 Os: x" the ": " is at
  // byte 9, giving 10.
  return CharCount(std::string_view(line).substr(0, byteIndex)) + 1;
}

}  // namespace

std::string NormalizeBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += kCrLf;
      // A CR followed by LF is consumed as one pair, so "a\r\nb" keeps a single break.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += kCrLf;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string_view> SplitCrLfLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Empty text gives one empty line, and a trailing CR LF gives a trailing empty line.
  for (;;) {
    const std::size_t at = text.find(kCrLf, start);
    if (at == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
}


void TLogItem::Clear() {
  text_.clear();
  // The first AddSection then numbers its section firstSection_ + 1.
  section_ = firstSection_;
  item_ = 0;
}

void TLogItem::AddSection(std::string_view title) {
  ++section_;
  item_ = 0;
  if (!text_.empty()) text_ += "\r\n\r\n";
  text_ += title;
  text_ += ":\r\n-";
}

void TLogItem::AddItem(std::string_view label, std::string_view value, bool visible) {
  // The number is taken before the visibility check, so a hidden item still uses up its number.
  ++item_;
  if (!visible) return;
  const std::string prefix =
      "  " + std::to_string(section_) + "." + std::to_string(item_) + " " + std::string(label) + ": ";
  std::string normal = NormalizeBreaks(value);
  text_ += kCrLf;
  text_ += prefix;
  if (normal.find(kCrLf) == std::string::npos) {
    text_ += normal;
    return;
  }
  // Render pads each line at its first ": ". A continuation line has none, so it gets padding at
  // its start, which lines it up under the value. FieldValueOf turns ":_" back into ": ".
  std::vector<std::string> lines = SplitLines(ReplaceAll(normal, ": ", ":_"));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // An empty line would end the section in Render, so a blank line becomes "." instead.
    if (Trim(lines[i]).empty()) lines[i] = ".";
    if (i > 0) {
      text_ += kCrLf;
      text_ += ' ';
    }
    text_ += lines[i];
  }
}

std::string TLogItem::Render() const {
  std::vector<std::string> lines = SplitLines(text_);
  // Split of empty text yields one empty line, which is dropped here.
  if (text_.empty()) lines.clear();

  // Sections whose first item line is missing show nothing: the title, its rule and the blank
  // line after it go.
  for (std::size_t i = 0; i < lines.size();) {
    if (!IsTitle(lines[i])) {
      ++i;
      continue;
    }
    // The title is at i, its rule at i+1 and its first item at i+2. Up to three lines go, and i
    // stays where it is, so the next line is checked too.
    if (i + 2 >= lines.size() || lines[i + 2].empty()) {
      const std::size_t end = std::min(lines.size(), i + 3);
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.begin() + static_cast<std::ptrdiff_t>(end));
    } else {
      i += 3;
    }
  }

  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!IsTitle(lines[i])) continue;
    std::size_t end = i + 2;
    while (end < lines.size() && !lines[end].empty()) ++end;
    std::size_t widest = 0;
    for (std::size_t k = i + 2; k < end; ++k) {
      std::size_t byteIndex = 0;
      widest = std::max(widest, SeparatorPosition(lines[k], byteIndex));
    }
    std::size_t longest = 0;
    for (std::size_t k = i + 2; k < end; ++k) {
      std::size_t byteIndex = 0;
      const std::size_t pos = SeparatorPosition(lines[k], byteIndex);
      // Pads before ": ": with widest 12 and pos 10, two blanks are inserted.
      lines[k].insert(byteIndex, widest - pos, ' ');
      longest = std::max(longest, CharCount(lines[k]));
    }
    // The rule is as wide as the longest line, counted in characters.
    if (i + 1 < lines.size()) lines[i + 1] = std::string(longest, '-');
  }

  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += kCrLf;
  }
  return out;
}

}  // namespace veldorin::crash
