// TXMLItem; see EXMLItem.h.
#include "crash/report/EXMLItem.h"

#include <cstdint>

#include "platform/win/Utf8.h"

namespace veldorin::crash {
namespace {

// The next code point of a UTF-8 text; a byte that starts no valid sequence counts as U+FFFD, and
// so does a whole forbidden form (overlong, surrogate, past U+10FFFF).
std::uint32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const win::Utf8Char c = win::DecodeUtf8(text, i);
  i += c.Length;
  return c.Valid() ? c.CodePoint : 0xFFFD;
}

bool AllowedInXML(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

std::string Reference(std::uint32_t cp) {
  std::string digits = std::to_string(cp);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return "&#" + digits + ";";
}

}  // namespace

std::string XMLEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::uint32_t cp = NextCodePoint(text, i);
    if (!AllowedInXML(cp)) continue;
    if (cp < 0x20 || cp >= 0x7F || cp == '"' || cp == '&' || cp == '\'' || cp == '<' || cp == '>')
      out += Reference(cp);
    else
      out += static_cast<char>(cp);
  }
  return out;
}

TXMLItems::~TXMLItems() {
  while (!items_.empty()) items_.pop_back();
}

TXMLItem& TXMLItems::Add(std::unique_ptr<TXMLItem> item) {
  items_.push_back(std::move(item));
  return *items_.back();
}

void TXMLItem::AddAttribute(std::string_view name, std::string_view value) {
  Attributes += " ";
  Attributes += name;
  Attributes += "=\"" + XMLEscape(value) + "\"";
}

TXMLItem& TXMLItem::AddChild(std::string name) { return Children.Add(std::make_unique<TXMLItem>(std::move(name), this)); }

std::string TXMLItem::AsText() const {
  std::string out;
  AppendText(out);
  return out;
}

// One output string for the whole tree: each element's text is written once, not copied up
// through every level above it.
void TXMLItem::AppendText(std::string& out) const {
  out += Indent;
  out += '<';
  out += Name;
  out += Attributes;
  if (Value.empty() && Children.Count() == 0) {
    out += "/>\r\n";
    return;
  }
  out += '>';
  out += XMLEscape(Value);
  if (Children.Count() > 0) {
    out += "\r\n";
    for (std::size_t i = 0; i < Children.Count(); ++i) {
      Children[i].Indent = Indent + "  ";
      Children[i].AppendText(out);
    }
    out += Indent;
  }
  out += "</";
  out += Name;
  out += ">\r\n";
}

}  // namespace veldorin::crash
