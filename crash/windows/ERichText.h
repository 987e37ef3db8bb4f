// The rich text of the exception dialog's General, Assembler and CPU pages: report sections turned
// into RTF with the dialogs' fixed font and a seven-colour table, the colours placed by the report
// lines' column layout. Address columns follow AddressDigits. Pure functions; any thread.
//
// Texts are UTF-8. The RTF is plain ASCII: characters U+00A0..U+00FF are written as \'hh (the
// same byte in Windows-1252 and Latin-1), every other non-ASCII character as \uN?.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace veldorin::crash {

// Colour indexes of the table every converter writes.
enum TRichTextColour : int {
  rcTeal = 1,      // 0,100,100: the page title
  rcBlack = 2,     // labels
  rcDarkGrey = 3,  // headings and rules
  rcDarkBlue = 4,  // values, code
  rcDarkRed = 5,   // item numbers, addresses
  rcGrey = 6,      // comments
  rcDarkGreen = 7  // operands
};

struct TRichTextFont {
  int Charset = 0;    // the locale's default character set
  int PointSize = 8;  // the dialog's point size (8 or 10)
  // Pixel width of a text in the dialog's fixed font; the CPU page's tab stop comes from it.
  // Without one a character counts 7 pixels.
  std::function<int(std::string_view)> TextWidth;
};

// "Lucida Console" for character set 0, else "Courier New".
std::string FixedFontFace(int charset);

// The header every converter writes: RTF version, font table and colour table.
std::string RichTextHeader(const TRichTextFont& font);

// "\" -> "\\", "{" -> "\{", "}" -> "\}", then CR LF -> "\par" CR LF.
std::string EscapeRTF(std::string_view text);

std::string GeneralTextToRTF(std::string_view text, const TRichTextFont& font = {});
std::string AssemblerTextToRTF(std::string_view text, const TRichTextFont& font = {});
std::string CPUTextToRTF(std::string_view text, const TRichTextFont& font = {});

}  // namespace veldorin::crash
