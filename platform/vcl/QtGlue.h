// Small Qt helpers of the layer's own sources (not for screens).
#pragma once
#include <QColor>
#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <string>

#include "platform/vcl/Controls.h"

namespace veldorin::vcl::glue {

// An event filter that calls a function; true from the function eats the event.
class EventWatch final : public QObject {
 public:
  explicit EventWatch(std::function<bool(QObject*, QEvent*)> fn) : fn_(std::move(fn)) {}
  bool eventFilter(QObject* watched, QEvent* event) override { return fn_(watched, event); }

 private:
  std::function<bool(QObject*, QEvent*)> fn_;
};

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }
inline QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline TColor FromQColor(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// A one-line box takes one line: text pasted with line breaks keeps its first line, as the
// system's single-line edit does. Connect before the box's own textEdited handlers.
inline void KeepOneLine(QLineEdit* edit, QObject* context) {
  QObject::connect(edit, &QLineEdit::textEdited, context, [edit](const QString& text) {
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
    if (end < 0) return;
    const int cursor = static_cast<int>(std::min<qsizetype>(edit->cursorPosition(), end));
    edit->setText(text.left(end));
    edit->setCursorPosition(cursor);
  });
}

}  // namespace veldorin::vcl::glue
