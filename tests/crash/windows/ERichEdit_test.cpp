/*
 * Loads RTF into a plain QTextEdit with LoadRTF and checks, character by character, the colour and
 * boldness the document ends up with. The general and assembler pages come from checked-in golden
 * RTF files. The CPU page is converted from its text fixture by CPUTextToRTF with a font from
 * RichTextFontFor, and that same font's TextWidth gives the expected tab stop. FormatAt maps a
 * block and column to the fragment holding it, and ExpectSpans runs it over every column of each
 * span. A last test sets the background from a colour value and from a system colour.
 */
#include "crash/windows/ERichEdit.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextEdit>

#include "tests/crash/windows/UiApp.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

// Golden pages are loaded as they are, not converted from a fixture, so these tests check how
// LoadRTF renders the checked-in documents.
std::string Golden(const std::string& name) {
  return test::ReadBytes(test::SourceDir() / "tests/crash/windows/golden" / name);
}
std::string Fixture(const std::string& name) {
  return test::ReadBytes(test::SourceDir() / "tests/crash/windows/fixtures" / name);
}

// Compared with QColor equality, so each must match exactly the colour the loaded RTF gives its
// characters.
const QColor kTeal(0, 100, 100), kBlack(0, 0, 0), kDarkGrey(40, 40, 40), kDarkBlue(0, 0, 160),
    kDarkRed(160, 0, 0), kGrey(80, 80, 80), kDarkGreen(0, 100, 0);

// The format of the character at a column of a block.
QTextCharFormat FormatAt(const QTextDocument& doc, int block, int column) {
  const QTextBlock b = doc.findBlockByNumber(block);
  // A fragment's position is counted from the document start; subtracting the block's start gives
  // its first column. For example, a fragment at 110 in a block starting at 100 with length 5
  // covers columns 10 to 14.
  for (auto it = b.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    const int start = f.position() - b.position();
    if (column >= start && column < start + f.length()) return f.charFormat();
  }
  // A column past the block's text adds a non-fatal failure and returns a default format, whose
  // colour and weight then also fail in ExpectSpans.
  ADD_FAILURE() << "no character at block " << block << " column " << column;
  return {};
}

struct TSpan {
  int block, from, to;  // columns [from, to)
  QColor colour;
  bool bold;
};

// Each column is checked alone, so one wrongly coloured character reports its own block and
// column, along with the block's text.
void ExpectSpans(const QTextDocument& doc, const std::vector<TSpan>& spans) {
  for (const TSpan& s : spans)
    for (int c = s.from; c < s.to; ++c) {
      const QTextCharFormat f = FormatAt(doc, s.block, c);
      EXPECT_EQ(f.foreground().color(), s.colour)
          << "block " << s.block << " column " << c << ": " << doc.findBlockByNumber(s.block).text().toStdString();
      // Any weight other than QFont::Bold counts as not bold.
      EXPECT_EQ(f.fontWeight() == QFont::Bold, s.bold) << "block " << s.block << " column " << c;
    }
}

class RichEdit : public ::testing::Test {
 protected:
  void SetUp() override { test::UiApp(); }
  // Declared before edit, so the application already exists when the QTextEdit member is built,
  // ahead of SetUp.
  QApplication& app = test::UiApp();
  QTextEdit edit;
};

TEST_F(RichEdit, GeneralPageColoursNumbersLabelsAndValues) {
  LoadRTF(edit, Golden("general.rtf"));
  const QTextDocument& doc = *edit.document();
  std::string text;
  // Every CR is dropped, because toPlainText ends lines with a single line feed.
  for (const char c : Fixture("general.txt"))
    if (c != '\r') text += c;
  EXPECT_EQ(doc.toPlainText().toStdString(), text);
  // "  1.1 Start Date      : Tue, ..." is block 4.
  ExpectSpans(doc, {{0, 0, 16, kTeal, true},
                    {2, 0, 12, kDarkGrey, true},
                    {3, 0, 56, kDarkGrey, false},
                    {4, 0, 5, kDarkRed, false},
                    {4, 5, 23, kBlack, false},
                    {4, 23, 54, kDarkBlue, false},
                    {20, 12, 20, kDarkBlue, false}});
}

TEST_F(RichEdit, AssemblerPageColoursAddressMnemonicOperandsAndComment) {
  LoadRTF(edit, Golden("assembler.rtf"));
  const QTextDocument& doc = *edit.document();
  // Block 4: "0000555555555144  mov eax, dword ptr [rax]  ; <-- EXCEPTION"
  ASSERT_EQ(doc.findBlockByNumber(4).text(), QStringLiteral("0000555555555144  mov eax, dword ptr [rax]  ; <-- EXCEPTION"));
  ExpectSpans(doc, {{0, 0, 30, kGrey, false},           // a heading line starting with ";" is grey
                    {4, 0, 17, kDarkRed, false},         // the address and the first blank
                    {4, 17, 21, kDarkBlue, true},        // " mov"
                    {4, 21, 44, kDarkGreen, false},      // operands
                    {4, 44, 59, kGrey, false},           // the comment
                    {6, 18, 21, kDarkBlue, true}});      // "ret": no operands, still bold
}

TEST_F(RichEdit, CpuPageColoursRegistersAndDumpColumns) {
  // The same font converts the page and, in the tab-stop test, measures the expected width, so the
  // two cannot disagree.
  const TRichTextFont font = RichTextFontFor(0, 8);
  LoadRTF(edit, CPUTextToRTF(Fixture("cpu.txt"), font));
  const QTextDocument& doc = *edit.document();
  // Register values (16 digits) dark blue, names black; the dump: word and bytes dark blue, the
  // characters dark red.
  ExpectSpans(doc, {{0, 0, 10, kDarkGrey, true},
                    {2, 0, 5, kBlack, false},
                    {2, 5, 21, kDarkBlue, false},
                    {2, 21, 29, kBlack, false},
                    {2, 29, 45, kDarkBlue, false},
                    {12, 0, 19, kDarkGrey, true},
                    {14, 0, 18, kBlack, false},
                    {14, 18, 34, kDarkBlue, false},
                    {14, 35, 53, kBlack, false},
                    {14, 53, 100, kDarkBlue, false},
                    {14, 100, 118, kDarkRed, false}});
  // "ADDR: WORD\tMEM: XX .. XX  chars": the tab stands where the three blanks stood.
  EXPECT_EQ(doc.findBlockByNumber(14).text().indexOf('\t'), 34);
}

TEST_F(RichEdit, TabStopOfTheCpuPageIsTheStackColumnWidth) {
  const TRichTextFont font = RichTextFontFor(0, 8);
  LoadRTF(edit, CPUTextToRTF(Fixture("cpu.txt"), font));
  const QTextBlock title = edit.document()->findBlockByNumber(12);
  const auto tabs = title.blockFormat().tabPositions();
  ASSERT_EQ(tabs.size(), 1);
  // The single stop is compared with the width this font gives 37 dashes.
  EXPECT_DOUBLE_EQ(tabs[0].position, font.TextWidth(std::string(37, '-')));
}

TEST_F(RichEdit, BackgroundTakesAColourOrASystemColour) {
  SetRichEditBackground(edit, 0x00FF8040);  // 0x00BBGGRR
  EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(0x40, 0x80, 0xFF));
  SetRichEditBackground(edit, -2147483633);  // 0x8000000F: the button face
  // The system-colour value gives the palette's window colour, not an RGB value made from its
  // bytes.
  EXPECT_EQ(edit.palette().color(QPalette::Base), edit.palette().color(QPalette::Window));
}

}  // namespace
}  // namespace veldorin::crash
