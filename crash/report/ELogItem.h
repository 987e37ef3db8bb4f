// TLogItem: composes a text of numbered sections of "s.i Label: value" items, the form of the
// report's header and of the dialogs' general pages. Render drops the sections that show no item,
// lines the values up and widens each section's rule to its longest line. One object per composed
// text, used by one thread. Lines are CR LF; widths count characters (UTF-8), not bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veldorin::crash {

class TLogItem final {
 public:
  explicit TLogItem(int firstSection = 0) : firstSection_(firstSection) { Clear(); }

  void Clear();
  // Opens the next section: a blank line before it unless it is the first, the title, ":" and a
  // one-dash rule that Render widens.
  void AddSection(std::string_view title);
  // The item takes the next number whether or not it is shown.
  void AddItem(std::string_view label, std::string_view value, bool visible = true);
  // The finished text, every line ending in CR LF.
  std::string Render() const;

  const std::string& Text() const { return text_; }
  int Section() const { return section_; }
  int Item() const { return item_; }
  int FirstSection() const { return firstSection_; }

 private:
  std::string text_;
  int section_ = 0;
  int item_ = 0;
  int firstSection_;
};

// Lone CR and lone LF become CR LF.
std::string NormalizeBreaks(std::string_view text);
// The lines between CR LF pairs (the last one without its break).
std::vector<std::string_view> SplitCrLfLines(std::string_view text);

}  // namespace veldorin::crash
