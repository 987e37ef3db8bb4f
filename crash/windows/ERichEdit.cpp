/*
 * Shows converter RTF in a QTextEdit: the RTF is parsed by ReadRTF, then rebuilt as a
 * QTextDocument with one block per paragraph and one formatted fragment per run. Fonts are
 * requested as a family list that ends in generic monospace, so a missing face still gives fixed
 * pitch. RichTextFontFor returns a width function measured with that same font.
 * SetRichEditBackground takes either a packed RGB colour or a system colour index.
 */
#include "crash/windows/ERichEdit.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>

namespace veldorin::crash {
namespace {

// The order of preference is the requested face, then the system fixed font when it is non-empty
// and different, then generic monospace.
QStringList Families(const QString& face) {
  const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  QStringList families{face};
  if (!fixed.isEmpty() && fixed != face) families << fixed;
  families << QStringLiteral("monospace");
  return families;
}

// The system colours the dialogs ask for, by their index.
QColor SystemColour(int index, const QPalette& palette) {
  // The listed indices map to palette roles; any other index gives Base.
  switch (index) {
    case 1: case 4: case 15: return palette.color(QPalette::Window);     // desktop, menu, button face
    case 8: case 18: return palette.color(QPalette::WindowText);          // window and button text
    case 13: return palette.color(QPalette::Highlight);
    case 14: return palette.color(QPalette::HighlightedText);
    case 16: return palette.color(QPalette::Dark);
    case 20: return palette.color(QPalette::Light);
    case 24: return palette.color(QPalette::ToolTipBase);
    default: return palette.color(QPalette::Base);                         // 5: window
  }
}

}  // namespace

QFont RichTextFixedFont(int charset, int pointSize) {
  QFont font;
  font.setFamilies(Families(QString::fromStdString(FixedFontFace(charset))));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSize(pointSize);
  return font;
}

TRichTextFont RichTextFontFor(int charset, int pointSize) {
  TRichTextFont f;
  f.Charset = charset;
  f.PointSize = pointSize;
  const QFont font = RichTextFixedFont(charset, pointSize);
  // The lambda keeps its own copy of the font, so the width function stays usable after this call.
  // It reads its text as UTF-8.
  f.TextWidth = [font](std::string_view text) {
    return QFontMetrics(font).horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  };
  return f;
}

void BuildRichTextDocument(QTextDocument& document, const TRtfDocument& rtf) {
  document.clear();
  QTextCursor cursor(&document);
  bool first = true;
  for (const TRtfParagraph& p : rtf.Paragraphs) {
    QTextBlockFormat block;
    QList<QTextOption::Tab> tabs;
    // A twip is 1/15 of a pixel at the dialogs' 96 dots per inch.
    for (const int tx : p.TabStops) tabs.append(QTextOption::Tab(tx / 15.0, QTextOption::LeftTab));
    block.setTabPositions(tabs);
    // The first paragraph reuses the empty block that clear() leaves, so the document does not
    // start with a blank line.
    if (first) {
      cursor.setBlockFormat(block);
      first = false;
    } else {
      cursor.insertBlock(block);
    }
    for (const TRtfRun& run : p.Runs) {
      QTextCharFormat format;
      // An unknown colour index paints black.
      if (const TRtfColour* c = rtf.ColourAt(run.Colour))
        format.setForeground(QColor(c->Red, c->Green, c->Blue));
      else
        format.setForeground(QColor(Qt::black));
      format.setFontWeight(run.Bold ? QFont::Bold : QFont::Normal);
      // Half-points: 20 gives 10 points.
      format.setFontPointSize(run.HalfPoints / 2.0);
      const auto face = rtf.Fonts.find(run.Font);
      format.setFontFamilies(Families(face != rtf.Fonts.end() ? QString::fromStdString(face->second)
                                                              : QStringLiteral("monospace")));
      format.setFontFixedPitch(true);
      format.setFontStyleHint(QFont::TypeWriter);
      QString text = QString::fromUtf8(run.Text.data(), static_cast<qsizetype>(run.Text.size()));
      // Line separators keep line breaks inside one block, which shares the paragraph's tab stops,
      // instead of starting new paragraphs.
      text.replace(QLatin1Char('\n'), QChar::LineSeparator);
      cursor.insertText(text, format);
    }
  }
}

void LoadRTF(QTextEdit& richEdit, std::string_view rtf) {
  BuildRichTextDocument(*richEdit.document(), ReadRTF(rtf));
  // The caret goes to the start, so the view opens at the top.
  richEdit.moveCursor(QTextCursor::Start);
}

void SetRichEditBackground(QTextEdit& richEdit, int colour) {
  QPalette palette = richEdit.palette();
  // A negative value picks a system colour by its low byte. Otherwise the bytes unpack as red,
  // green and blue: 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
  const QColor c = colour < 0 ? SystemColour(colour & 0xFF, palette)
                              : QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  palette.setColor(QPalette::Base, c);
  richEdit.setPalette(palette);
}

}  // namespace veldorin::crash
