#include "crash/windows/EScreenshot.h"

#include "crash/delivery/EReportScreenshot.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <fstream>
#include <mutex>

#include "crash/core/EInternalError.h"
#include "crash/delivery/EOctree.h"
#include "crash/delivery/EPng.h"

namespace veldorin::crash {
namespace {

struct TCapture {
  std::mutex Lock;
  QImage Image;
  QRect Rect;
};

TCapture& Capture() {
  static TCapture capture;
  return capture;
}

// The bounding rectangle of the program's visible top-level windows; invalid when none.
QRect ProcessWindowsRect() {
  QRect r;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && !w->isMinimized()) r = r.united(w->frameGeometry());
  return r;
}

// The screen showing most of a rectangle; none when it lies off every monitor.
QScreen* ScreenOf(const QRect& r) {
  QScreen* best = nullptr;
  qint64 bestArea = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect common = s->geometry().intersected(r);
    const qint64 area = qint64(common.width()) * common.height();
    if (area > bestArea) best = s, bestArea = area;
  }
  return best;
}

void FillFrame(QPainter& p, const QRect& r, const QColor& c) {
  p.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
  p.fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
  p.fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
}

// The pointer: an arrow with its hot spot at the tip, within 32x32.
void DrawPointer(QPainter& p, QPoint tip) {
  static const QPolygon arrow({{0, 0}, {0, 16}, {4, 12}, {7, 19}, {9, 18}, {6, 11}, {11, 11}});
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.translate(tip);
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawPolygon(arrow);
  p.restore();
}

}  // namespace

TScreenshotRequest ScreenshotRequestFor(const TZorvakModuleOptions& options, QWidget* focused, QPoint cursor) {
  TScreenshotRequest r;
  r.ForegroundWindow = SwitchOn(options.DeliverySwitches(), kDeliveryForegroundWindow);
  r.Focused = focused;
  r.Cursor = cursor;
  return r;
}

QImage CaptureScreen(const TScreenshotRequest& request, QRect& captured, std::string& error) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    error = "Screenshot: no application window system to capture from";
    return {};
  }
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) {
    error = "Screenshot: no screen to capture";
    return {};
  }
  QRect rect;
  QWidget* source = nullptr;
  if (request.ForegroundWindow) {
    source = QApplication::activeWindow();
    rect = source ? source->frameGeometry() : primary->virtualGeometry();
  } else {
    rect = ProcessWindowsRect();
    // Off every monitor: the whole desktop.
    if (!rect.isValid() || !ScreenOf(rect)) rect = primary->virtualGeometry();
  }
  rect.setWidth(std::max(1, rect.width()));
  rect.setHeight(std::max(1, rect.height()));

  QScreen* screen = ScreenOf(rect);
  if (!screen) screen = primary;
  const QRect sg = screen->geometry();
  QImage image = screen->grabWindow(0, rect.x() - sg.x(), rect.y() - sg.y(), rect.width(), rect.height()).toImage();
  if (image.isNull() || image.size() != rect.size()) {
    // Where the desktop cannot be read (a compositor that forbids it), the program's own windows
    // are drawn into the picture.
    QImage own(rect.size(), QImage::Format_RGB32);
    own.fill(Qt::black);
    QPainter p(&own);
    bool any = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || (source && w != source)) continue;
      p.drawPixmap(w->geometry().topLeft() - rect.topLeft(), w->grab());
      any = true;
    }
    p.end();
    if (!any) {
      error = "Screenshot: the screen could not be read";
      return {};
    }
    image = own;
  }
  image = image.convertToFormat(QImage::Format_RGB32);
  // Grabs come in device pixels; the frame and pointer are placed in the same scale.
  const qreal scale = image.width() / qreal(rect.width());
  QPainter p(&image);
  if (request.Focused && request.Focused->isVisible()) {
    const QRect f(request.Focused->mapToGlobal(QPoint(0, 0)) - rect.topLeft(), request.Focused->size());
    const QRect scaled(f.topLeft() * scale, f.size() * scale);
    FillFrame(p, scaled, QColor(255, 0, 0));
    FillFrame(p, scaled.adjusted(1, 1, -1, -1), QColor(255, 0, 0));
  }
  if (request.DrawCursor) DrawPointer(p, (request.Cursor - rect.topLeft()) * scale);
  p.end();
  captured = rect;
  return image;
}

bool TakeScreenshot(const TScreenshotRequest& request) {
  QCoreApplication* app = QCoreApplication::instance();
  // Widgets are read on the GUI thread only. Callers elsewhere go through the reporter's bounded
  // call to it: waiting here could hang on a GUI thread that waits for us.
  if (app && QThread::currentThread() != app->thread()) return false;
  std::string error;
  QRect rect;
  QImage image = CaptureScreen(request, rect, error);
  std::lock_guard lock(Capture().Lock);
  Capture().Image = image;
  Capture().Rect = rect;
  if (image.isNull()) {
    ShowInternalWarning(TWarningCode::None, error);
    return false;
  }
  return true;
}

bool SaveScreenshotPNG(const std::string& fileName) {
  if (fileName.empty()) return false;
  QImage image;
  {
    std::lock_guard lock(Capture().Lock);
    image = Capture().Image;
  }
  if (image.isNull()) return false;
  const TPaletteImage reduced = ReduceTo8Bit(reinterpret_cast<const std::uint32_t*>(image.constBits()), image.width(),
                                             image.height(), static_cast<std::size_t>(image.bytesPerLine()) / 4);
  std::string png, error;
  if (!EncodePNG(reduced, png, error)) {
    ShowInternalWarning(TWarningCode::None, error);
    return false;
  }
  // The picture may show what the clerk had on screen: its file is the owner's alone and is
  // never written through a link or over a file someone put there.
  if (!WriteNewPrivateFile(fileName, png)) {
    ShowInternalWarning(TWarningCode::None, "Screenshot: could not write \"" + fileName + "\"");
    return false;
  }
  return true;
}

void FreeScreenshot() {
  std::lock_guard lock(Capture().Lock);
  Capture().Image = QImage();
  Capture().Rect = QRect();
}

QImage ScreenshotImage() {
  std::lock_guard lock(Capture().Lock);
  return Capture().Image;
}

QRect ScreenshotRect() {
  std::lock_guard lock(Capture().Lock);
  return Capture().Rect;
}

}  // namespace veldorin::crash
