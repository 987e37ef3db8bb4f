// Small Qt helpers of the layer's own sources (not for screens).
#pragma once
#include <QColor>
#include <QEvent>
#include <QObject>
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

}  // namespace veldorin::vcl::glue
