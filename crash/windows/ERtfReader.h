// Our reader of the RTF the rich-text converters write (Qt has none): font and colour tables,
// \f \fs \cf \b \plain, \par \pard \tx \tab \line, \'hh, \uN with \ucN, escaped symbols; other
// destinations starting with \* or known to hold no text are skipped, other words ignored.
// Any input is safe: nesting, numbers and lengths are bounded. Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace veldorin::crash {

struct TRtfColour {
  std::uint8_t Red = 0, Green = 0, Blue = 0;
  bool Automatic = false;  // an entry without components
  friend bool operator==(const TRtfColour&, const TRtfColour&) = default;
};

struct TRtfRun {
  std::string Text;  // UTF-8; a tab is '\t', a line break '\n'
  int Colour = 0;    // index into the colour table; 0 (or one past it) is the automatic colour
  bool Bold = false;
  int HalfPoints = 24;
  int Font = 0;
};

struct TRtfParagraph {
  std::vector<int> TabStops;  // twips
  std::vector<TRtfRun> Runs;
  std::string Text() const;
};

struct TRtfDocument {
  std::map<int, std::string> Fonts;  // font number -> face
  std::vector<TRtfColour> Colours;   // entry 0 is the automatic colour's place
  std::vector<TRtfParagraph> Paragraphs;  // the last one is the text after the last \par
  // The paragraphs' texts, each \par a line feed.
  std::string PlainText() const;
  // The colour of an index, or nullptr for the automatic colour.
  const TRtfColour* ColourAt(int index) const;
};

TRtfDocument ReadRTF(std::string_view rtf);

}  // namespace veldorin::crash
