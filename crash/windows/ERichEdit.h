// The rich-edit pages of the exception dialog: RTF from the converters shown in a QTextEdit
// through our own reader (Qt reads no RTF). GUI thread only.
#pragma once

#include <QFont>
#include <QTextDocument>
#include <QTextEdit>
#include <string_view>

#include "crash/windows/ERichText.h"
#include "crash/windows/ERtfReader.h"

namespace veldorin::crash {

// The dialogs' fixed-pitch font at a point size (the face of the character set, monospace
// fallback where it is not installed).
QFont RichTextFixedFont(int charset, int pointSize);
// Converter settings for that font: its pixel widths measure the CPU page's tab stop.
TRichTextFont RichTextFontFor(int charset, int pointSize);

// Replaces the document's content by the parsed RTF: one block per paragraph with its tab
// stops, one fragment per run with its colour, weight, size and face.
void BuildRichTextDocument(QTextDocument& document, const TRtfDocument& rtf);

// Streams the RTF into the control (its document replaced).
void LoadRTF(QTextEdit& richEdit, std::string_view rtf);

// The control's background: a colour 0x00BBGGRR, or a negative value naming a system colour by
// its low byte.
void SetRichEditBackground(QTextEdit& richEdit, int colour);

}  // namespace veldorin::crash
