#include "crash/windows/ERtfReader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "crash/windows/ERichTextChars.h"
#include "platform/win/Cp1252.h"
#include "platform/win/Utf8.h"

namespace veldorin::crash {
namespace {

enum class TDestination : std::uint8_t { Text, FontTable, ColourTable, Skip };

// The formatting of one group. Each '{' copies its parent's, so the matching '}' restores the
// parent's colour, bold, size, font and destination.
struct TState {
  int Colour = 0;
  bool Bold = false;
  int HalfPoints = 24;
  int Font = 0;
  int SkipAfterUnicode = 1;  // \ucN
  TDestination Destination = TDestination::Text;
};

// Bounds nesting and tab stops so that hostile input cannot grow the stack or a paragraph without
// limit.
constexpr std::size_t kMaxDepth = 256;
constexpr std::size_t kMaxTabStops = 64;

// Words that open a destination holding no text of the document.
bool IsSkippedDestination(std::string_view word) {
  static constexpr std::string_view kSkipped[] = {
      "stylesheet", "info",   "pict",     "object",    "themedata", "listtable", "listoverridetable",
      "rsidtbl",    "header", "footer",   "headerl",   "headerr",   "footerl",   "footerr",
      "fldinst",    "xmlnstbl", "datastore", "latentstyles", "colorschememapping", "generator"};
  return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

class TReader {
 public:
  // The document starts with one empty paragraph so that text before the first \par has a place.
  // stack_ starts with one default state, which CloseGroup never pops.
  explicit TReader(std::string_view rtf) : in_(rtf) { doc_.Paragraphs.emplace_back(); }

  TRtfDocument Read() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_++];
      if (c == '{') {
        OpenGroup();
      } else if (c == '}') {
        CloseGroup();
      } else if (c == '\\') {
        ControlWordOrSymbol();
      } else if (c == '\r' || c == '\n') {
        // Line ends of the RTF source carry no text.
      } else if (c == '\t') {
        Char(U'\t');
      } else {
        Byte(static_cast<unsigned char>(c));
      }
    }
    // At the end, a dangling high surrogate becomes U+FFFD. The current tab stops go to the last
    // paragraph, because Paragraph stores them only when a \par arrives.
    FlushSurrogate();
    doc_.Paragraphs.back().TabStops = tabs_;
    return std::move(doc_);
  }

 private:
  TState& S() { return stack_.back(); }

  void OpenGroup() {
    pendingSkip_ = 0;
    if (stack_.size() >= kMaxDepth) {
      // Past the limit the group is only counted. Skipping() is then true, so its contents are
      // dropped until the matching closes bring the count back to zero.
      ++overflow_;
      return;
    }
    stack_.push_back(stack_.back());
    // Marks the next control word or \* as the first of the group, the only place where a
    // destination word takes effect.
    groupStart_ = true;
  }

  void CloseGroup() {
    pendingSkip_ = 0;
    groupStart_ = false;
    if (overflow_) {
      --overflow_;
      return;
    }
    // The base state is never popped, so a surplus '}' changes nothing.
    if (stack_.size() > 1) {
      // A font entry that ends at its group's close rather than at a ';' is still recorded.
      if (S().Destination == TDestination::FontTable) EndFont();
      stack_.pop_back();
    }
  }

  bool Skipping() const { return overflow_ > 0 || stack_.back().Destination == TDestination::Skip; }

  // A number parameter: optional '-', digits, saturated to the int range.
  bool Number(int& value) {
    bool negative = false;
    std::size_t p = pos_;
    if (p < in_.size() && in_[p] == '-') negative = true, ++p;
    if (p >= in_.size() || !std::isdigit(static_cast<unsigned char>(in_[p]))) return false;
    std::int64_t v = 0;
    while (p < in_.size() && std::isdigit(static_cast<unsigned char>(in_[p]))) {
      // Digits past about eleven are consumed but no longer accumulated, so v stays well within
      // int64 and the clamp saturates, e.g. \fs99999999999999 yields INT32_MAX.
      if (v < 100000000000LL) v = v * 10 + (in_[p] - '0');
      ++p;
    }
    pos_ = p;
    if (negative) v = -v;
    value = static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    return true;
  }

  void ControlWordOrSymbol() {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      Symbol(c);
      return;
    }
    const std::size_t start = pos_;
    while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_])) && pos_ - start < 32) ++pos_;
    const std::string_view word = in_.substr(start, pos_ - start);
    int param = 0;
    const bool hasParam = Number(param);
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
    const bool atGroupStart = groupStart_;
    groupStart_ = false;
    if (pendingSkip_ > 0) {
      --pendingSkip_;
      return;
    }
    Word(word, hasParam, param, atGroupStart);
  }

  void Symbol(char c) {
    const bool atGroupStart = groupStart_;
    groupStart_ = false;
    if (c == '\'') {
      int hi = pos_ < in_.size() ? Hex(in_[pos_]) : -1;
      int lo = pos_ + 1 < in_.size() ? Hex(in_[pos_ + 1]) : -1;
      // With fewer than two hex digits, pos_ stays put and whatever follows is read as ordinary
      // text.
      if (hi < 0 || lo < 0) return;
      pos_ += 2;
      if (pendingSkip_ > 0) {
        --pendingSkip_;
        return;
      }
      Byte(static_cast<unsigned char>(hi * 16 + lo), true);
      return;
    }
    if (pendingSkip_ > 0) {
      --pendingSkip_;
      return;
    }
    switch (c) {
      case '\\': case '{': case '}': Char(static_cast<unsigned char>(c)); break;
      case '~': Char(U'\u00A0'); break;
      case '_': Char(U'\u2011'); break;
      // A backslash before a source line end is a paragraph end, like \par.
      case '\r': case '\n': Paragraph(); break;
      case '*':
        // \* marks the group as skipped only when it opens the group, as in {\*\generator ...}.
        if (atGroupStart && !stack_.empty()) S().Destination = TDestination::Skip;
        break;
      default: break;  // \- and other symbols show nothing
    }
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  void Word(std::string_view w, bool hasParam, int param, bool atGroupStart) {
    if (overflow_) return;
    TState& s = S();
    // The destination words are honoured only at the start of a group, e.g. {\info ...}.
    if (atGroupStart && IsSkippedDestination(w)) {
      s.Destination = TDestination::Skip;
      return;
    }
    if (s.Destination == TDestination::Skip) return;
    if (w == "fonttbl") {
      s.Destination = TDestination::FontTable;
    } else if (w == "colortbl") {
      s.Destination = TDestination::ColourTable;
      // A new colour table drops any entry being built.
      colour_ = {};
      colourSet_ = false;
    } else if (s.Destination == TDestination::FontTable) {
      // \fN starts a font entry and discards an unfinished name. The entry is recorded by EndFont
      // at ';' or at the group's close.
      if (w == "f" && hasParam) fontNumber_ = param, fontName_.clear();
    } else if (s.Destination == TDestination::ColourTable) {
      // Components are clamped, so \red300 gives 255; a component word without a number gives 0.
      const auto v = static_cast<std::uint8_t>(std::clamp(param, 0, 255));
      if (w == "red") colour_.Red = v, colourSet_ = true;
      else if (w == "green") colour_.Green = v, colourSet_ = true;
      else if (w == "blue") colour_.Blue = v, colourSet_ = true;
    } else if (w == "par") {
      Paragraph();
    } else if (w == "line") {
      Char(U'\n');
    } else if (w == "tab") {
      Char(U'\t');
    } else if (w == "pard") {
      tabs_.clear();
    } else if (w == "tx" && hasParam) {
      if (tabs_.size() < kMaxTabStops) tabs_.push_back(param);
    } else if (w == "cf") {
      s.Colour = hasParam ? std::max(param, 0) : 0;
    } else if (w == "b") {
      s.Bold = !hasParam || param != 0;
    } else if (w == "fs") {
      // Sizes are capped at 3276 half-points. A missing, zero or negative size falls back to 24.
      s.HalfPoints = hasParam && param > 0 ? std::min(param, 3276) : 24;
    } else if (w == "f" && hasParam) {
      s.Font = param;
    } else if (w == "plain") {
      s.Colour = 0, s.Bold = false, s.HalfPoints = 24, s.Font = 0;
    } else if (w == "uc" && hasParam) {
      s.SkipAfterUnicode = std::clamp(param, 0, 16);
    } else if (w == "u" && hasParam) {
      Unit(static_cast<std::uint16_t>(param));
      pendingSkip_ = s.SkipAfterUnicode;
    } else if (w == "emdash") {
      Char(U'\u2014');
    } else if (w == "endash") {
      Char(U'\u2013');
    } else if (w == "bullet") {
      Char(U'\u2022');
    }
  }

  void Unit(std::uint16_t u) {
    // A new high surrogate first writes any unpaired earlier one as U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF) {
      FlushSurrogate();
      highSurrogate_ = u;
      return;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) {
      if (highSurrogate_) {
        // Joins the pair, e.g. 0xD83D and 0xDE00 give U+1F600.
        const char32_t c = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (u - 0xDC00);
        highSurrogate_ = 0;
        Char(c);
      } else {
        Char(U'\uFFFD');
      }
      return;
    }
    Char(u);
  }

  void FlushSurrogate() {
    if (highSurrogate_) {
      highSurrogate_ = 0;
      AppendText(U'\uFFFD');
    }
  }

  // A byte of the text: ASCII as itself, above that Windows-1252.
  void Byte(unsigned char b, bool escaped = false) {
    if (pendingSkip_ > 0) {
      --pendingSkip_;
      return;
    }
    // Raw control bytes other than tab are dropped; the same bytes written as \'hh are kept.
    if (b < 0x20 && b != '\t' && !escaped) return;
    if (b < 0x80) {
      Char(b);
      return;
    }
    // Bytes from 0x80 up are decoded through Windows-1252. The \ansicpg word is not read.
    const std::u32string c = DecodeUtf8Chars(win::Cp1252ToUtf8(std::string(1, static_cast<char>(b))));
    Char(c.empty() ? U'\uFFFD' : c[0]);
  }

  void Char(char32_t c) {
    if (Skipping()) return;
    TState& s = S();
    if (s.Destination == TDestination::FontTable) {
      // In the font table a ';' ends the entry, and other characters build the name up to 256
      // bytes.
      if (c == U';') EndFont();
      else if (fontName_.size() < 256) win::AppendUtf8(fontName_, c);
      return;
    }
    if (s.Destination == TDestination::ColourTable) {
      if (c == U';') {
        TRtfColour entry = colour_;
        // An entry without components, like the leading ';' of "{\colortbl ;", is marked
        // Automatic, so index 0 keeps the automatic colour's place.
        entry.Automatic = !colourSet_;
        if (doc_.Colours.size() < 4096) doc_.Colours.push_back(entry);
        colour_ = {};
        colourSet_ = false;
      }
      return;
    }
    // Any text character ends a pending surrogate pair, writing it as U+FFFD.
    FlushSurrogate();
    AppendText(c);
  }

  void AppendText(char32_t c) {
    if (Skipping() || S().Destination != TDestination::Text) return;
    const TState& s = S();
    auto& runs = doc_.Paragraphs.back().Runs;
    // A new run starts whenever colour, bold, size or font differs from the last run's; characters
    // with the same formatting share a run.
    if (runs.empty() || runs.back().Colour != s.Colour || runs.back().Bold != s.Bold ||
        runs.back().HalfPoints != s.HalfPoints || runs.back().Font != s.Font)
      runs.push_back(TRtfRun{{}, s.Colour, s.Bold, s.HalfPoints, s.Font});
    win::AppendUtf8(runs.back().Text, c);
  }

  void Paragraph() {
    if (Skipping() || S().Destination != TDestination::Text) return;
    FlushSurrogate();
    // The tab stops current at \par belong to the paragraph being closed. They carry on to later
    // paragraphs until a \pard clears them.
    doc_.Paragraphs.back().TabStops = tabs_;
    doc_.Paragraphs.emplace_back();
  }

  void EndFont() {
    // With no \fN since the last entry, a stray ';' records nothing.
    if (fontNumber_ < 0) return;
    std::string name = fontName_;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    // A later entry with the same number replaces the earlier face.
    doc_.Fonts[fontNumber_] = name;
    fontNumber_ = -1;
    fontName_.clear();
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  std::vector<TState> stack_{TState{}};
  std::size_t overflow_ = 0;  // groups opened past the depth limit
  bool groupStart_ = false;
  int pendingSkip_ = 0;
  std::uint16_t highSurrogate_ = 0;
  std::vector<int> tabs_;
  int fontNumber_ = -1;
  std::string fontName_;
  TRtfColour colour_;
  bool colourSet_ = false;
  TRtfDocument doc_;
};

}  // namespace

std::string TRtfParagraph::Text() const {
  std::string out;
  for (const auto& r : Runs) out += r.Text;
  return out;
}

std::string TRtfDocument::PlainText() const {
  std::string out;
  for (std::size_t i = 0; i < Paragraphs.size(); ++i) {
    // A \line inside a paragraph also appears as '\n', so the plain text does not tell the two
    // apart.
    if (i) out += '\n';
    out += Paragraphs[i].Text();
  }
  return out;
}

const TRtfColour* TRtfDocument::ColourAt(int index) const {
  // Returns nullptr for index 0, negative indexes, indexes past the table and Automatic entries.
  // In the converters' table, index 4 gives 0,0,160.
  if (index <= 0 || static_cast<std::size_t>(index) >= Colours.size()) return nullptr;
  return Colours[index].Automatic ? nullptr : &Colours[index];
}

TRtfDocument ReadRTF(std::string_view rtf) { return TReader(rtf).Read(); }

}  // namespace veldorin::crash
