/*
 * Pulls form values out of HTML text by scanning, without building a tree. NextTag finds an
 * opening tag by case-insensitive search, and ParseAttributes reads its attributes into a map with
 * lower-cased names. FindNamedTag walks those tags to the first one whose name attribute matches,
 * and ForEachOption walks the option tags between a select and its closing tag. The public finders
 * build on these, and every value passes through DecodeHTMLEntities.
 */
#include "crash/delivery/EHTMLFormScraper.h"

#include <cctype>
#include <map>

#include "platform/win/Utf8.h"

namespace veldorin::crash {

namespace {

// tolower gets the char as unsigned char, so bytes above 127, such as UTF-8 lead bytes, are never
// passed as negative values.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string LowerCopy(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = Lower(c);
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string TrimCopy(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

using Attributes = std::map<std::string, std::string>;

// Parses the attributes from `at` (just after the tag name) to the tag's '>'; `at` ends after it.
Attributes ParseAttributes(std::string_view page, std::size_t& at) {
  Attributes attributes;
  while (at < page.size()) {
    while (at < page.size() && (IsBlank(page[at]) || page[at] == '/')) ++at;
    if (at >= page.size()) break;
    if (page[at] == '>') {
      ++at;
      break;
    }
    const std::size_t nameStart = at;
    while (at < page.size() && !IsBlank(page[at]) && page[at] != '=' && page[at] != '>') ++at;
    std::string name = LowerCopy(page.substr(nameStart, at - nameStart));
    // Looks past blanks for '=' without moving at, so "name = x" still pairs, while a bare name
    // followed by another attribute leaves at on that attribute.
    std::size_t look = at;
    while (look < page.size() && IsBlank(page[look])) ++look;
    std::string value;
    if (look < page.size() && page[look] == '=') {
      at = look + 1;
      while (at < page.size() && IsBlank(page[at])) ++at;
      if (at < page.size() && (page[at] == '"' || page[at] == '\'')) {
        const char quote = page[at++];
        const std::size_t end = page.find(quote, at);
        // An unclosed quote takes the rest of the page as the value and ends the scan there.
        const std::size_t stop = end == std::string_view::npos ? page.size() : end;
        value = DecodeHTMLEntities(page.substr(at, stop - at));
        at = end == std::string_view::npos ? page.size() : end + 1;
      } else {
        const std::size_t start = at;
        while (at < page.size() && !IsBlank(page[at]) && page[at] != '>') ++at;
        value = DecodeHTMLEntities(page.substr(start, at - start));
      }
    }
    // map::emplace keeps the first of duplicate attribute names; an empty name, from a stray '=',
    // is dropped.
    if (!name.empty()) attributes.emplace(std::move(name), std::move(value));
  }
  return attributes;
}

struct Tag {
  // start stays npos when no tag was found, and callers test it as the not-found mark.
  std::size_t start = std::string_view::npos;  // of '<'
  std::size_t end = 0;                          // after '>'
  Attributes attributes;
};

// The next tag `<name` (followed by a blank or '>') at or after `from`.
Tag NextTag(std::string_view page, std::string_view name, std::size_t from, std::size_t limit) {
  const std::string open = "<" + std::string(name);
  for (std::size_t at = FindNoCase(page, open, from); at != std::string_view::npos && at < limit;
       at = FindNoCase(page, open, at + 1)) {
    std::size_t after = at + open.size();
    // Rejects longer tag names that share the prefix, such as "<options" when looking for
    // "<option"; a tag at the very end of the page is accepted.
    if (after < page.size() && !IsBlank(page[after]) && page[after] != '>' && page[after] != '/') continue;
    Tag tag;
    tag.start = at;
    tag.attributes = ParseAttributes(page, after);
    tag.end = after;
    return tag;
  }
  return {};
}

// The named tag: the first `<tag` whose name attribute is `name`.
Tag FindNamedTag(std::string_view page, std::string_view tagName, std::string_view name) {
  for (Tag tag = NextTag(page, tagName, 0, page.size()); tag.start != std::string_view::npos;
       tag = NextTag(page, tagName, tag.end, page.size())) {
    const auto it = tag.attributes.find("name");
    // The name attribute's value compares exactly, with case; only tag and attribute names ignore
    // case.
    if (it != tag.attributes.end() && it->second == name) return tag;
  }
  return {};
}

struct Option {
  std::string value;
  std::string text;
  bool selected = false;
};

template <typename Visit>
bool ForEachOption(std::string_view page, std::string_view select, Visit visit) {
  const Tag tag = FindNamedTag(page, "select", select);
  if (tag.start == std::string_view::npos) return false;
  // Options are searched only up to "</select", so options of a later select are not taken; an
  // unclosed select runs to the page's end.
  std::size_t limit = FindNoCase(page, "</select", tag.end);
  if (limit == std::string_view::npos) limit = page.size();
  for (Tag option = NextTag(page, "option", tag.end, limit); option.start != std::string_view::npos;
       option = NextTag(page, "option", option.end, limit)) {
    // An option's text runs to the next '<', its closing tag or the next option, and never past
    // the select's end.
    std::size_t textEnd = FindNoCase(page, "<", option.end);
    if (textEnd == std::string_view::npos || textEnd > limit) textEnd = limit;
    Option o;
    o.text = TrimCopy(DecodeHTMLEntities(page.substr(option.end, textEnd - option.end)));
    const auto value = option.attributes.find("value");
    // Without a value attribute, an option's value is its trimmed text.
    o.value = value != option.attributes.end() ? value->second : o.text;
    o.selected = option.attributes.count("selected") > 0;
    if (visit(o)) return true;
  }
  // Returns true for a found select whether or not visit stopped the walk.
  return true;
}

}  // namespace

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from) {
  // An empty pattern matches at from itself when from is inside the text or at its end.
  if (what.empty()) return from <= text.size() ? from : std::string_view::npos;
  // The bound i + what.size() <= text.size() keeps the comparison inside the text; a from past the
  // end returns npos.
  for (std::size_t i = from; i + what.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < what.size() && Lower(text[i + k]) == Lower(what[k])) ++k;
    if (k == what.size()) return i;
  }
  return std::string_view::npos;
}

std::string DecodeHTMLEntities(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"&amp;", "&"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", " "}, {"&apos;", "'"}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    bool done = false;
    for (const auto& [entity, replacement] : kNamed) {
      // substr clamps at the text's end, so a truncated "&am" never matches and is copied as is.
      if (text.substr(i, entity.size()) == entity) {
        out += replacement;
        i += entity.size();
        done = true;
        break;
      }
    }
    if (done) continue;
    if (text.substr(i, 2) == "&#") {
      std::size_t k = i + 2;
      unsigned long code = 0;
      // At most seven digits are read (k < i + 9), enough for 1114111 (0x10FFFF); a longer run
      // fails the ';' check and stays literal.
      while (k < text.size() && k < i + 9 && std::isdigit(static_cast<unsigned char>(text[k])))
        code = code * 10 + static_cast<unsigned long>(text[k++] - '0');
      // "&#233;" becomes U+00E9 appended as UTF-8; "&#0;", a missing ';' or a code above 0x10FFFF
      // leaves the '&' literal, and the rest is copied char by char.
      if (k > i + 2 && k < text.size() && text[k] == ';' && code > 0 && code <= 0x10FFFF) {
        win::AppendUtf8(out, static_cast<char32_t>(code));
        i = k + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::optional<std::string> FindInputValue(std::string_view page, std::string_view name) {
  const Tag tag = FindNamedTag(page, "input", name);
  if (tag.start == std::string_view::npos) return std::nullopt;
  const auto value = tag.attributes.find("value");
  // A matching input with no value attribute gives an empty string rather than nullopt, so callers
  // can tell absent from empty.
  return value == tag.attributes.end() ? std::string() : value->second;
}

std::optional<std::string> FindTextAreaValue(std::string_view page, std::string_view name) {
  const Tag tag = FindNamedTag(page, "textarea", name);
  if (tag.start == std::string_view::npos) return std::nullopt;
  std::size_t end = FindNoCase(page, "</textarea", tag.end);
  if (end == std::string_view::npos) end = page.size();
  // The text runs raw to "</textarea", or to the page's end, and is decoded but not trimmed.
  return DecodeHTMLEntities(page.substr(tag.end, end - tag.end));
}

std::optional<std::string> FindSelectedValue(std::string_view page, std::string_view name) {
  std::optional<std::string> first, selected;
  ForEachOption(page, name, [&](const Option& o) {
    // first is kept so that a select with no marked option still answers with its first option's
    // value.
    if (!first) first = o.value;
    if (o.selected) {
      selected = o.value;
      return true;
    }
    return false;
  });
  return selected ? selected : first;
}

std::optional<std::string> FindOptionValueByText(std::string_view page, std::string_view select,
                                                 std::string_view text) {
  // Both sides are compared lower-cased and trimmed; ForEachOption has already trimmed and decoded
  // the option texts.
  const std::string wanted = LowerCopy(TrimCopy(text));
  std::optional<std::string> found;
  ForEachOption(page, select, [&](const Option& o) {
    if (LowerCopy(o.text) != wanted) return false;
    found = o.value;
    return true;
  });
  return found;
}

std::string FindTextAfter(std::string_view page, std::string_view marker, int nth) {
  std::size_t at = std::string_view::npos;
  // An nth of 0 or below skips the loop and returns empty; each pass resumes after the previous
  // match, so matches never overlap.
  for (std::size_t from = 0; nth > 0; --nth) {
    at = FindNoCase(page, marker, from);
    if (at == std::string_view::npos) return "";
    from = at + marker.size();
  }
  if (at == std::string_view::npos) return "";
  std::size_t start = at + marker.size(), end = start;
  while (end < page.size() && std::string_view("\"'<>& \t").find(page[end]) == std::string_view::npos) ++end;
  return std::string(page.substr(start, end - start));
}

}  // namespace veldorin::crash
