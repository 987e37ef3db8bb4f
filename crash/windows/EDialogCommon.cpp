/*
 * Turns the reporter's options into the flags and widgets its windows share. DialogFlagsFor
 * decides which of the send, screenshot and copy boxes and the support link appear, and how tall
 * the band under the buttons is. BuildControls creates a window's controls from a table in dialog
 * units, and the other helpers set the fonts, the window flags, the flat palette, the place on the
 * screen and line wrapping. TAutoCloseWatch and TForegroundKeeper act through an event filter and
 * a timer, so each is created after its window and must not outlive it.
 */
#include "crash/windows/EDialogCommon.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <QTabBar>
#include <QWidget>

#include "crash/windows/ERichEdit.h"

namespace veldorin::crash {

TDialogFlags DialogFlagsFor(const TZorvakModuleOptions& options, bool alreadyLogged) {
  TDialogFlags f;
  const unsigned dialog = options.DialogOptions();
  // Sending needs a mail or web delivery, an error not yet in the log and the offer-sending
  // switch; any one missing turns CanSend off, and with it the screenshot flag below.
  f.CanSend = (options.MailDeliveryKind() != kMailDeliveryNone || options.WebDeliveryKind() != kWebDeliveryNone) &&
              !alreadyLogged && SwitchOn(dialog, kDialogOfferSending);
  f.CanAttachScreenshot = SwitchOn(options.DeliverySwitches(), kDeliveryScreenshot) && f.CanSend &&
                          SwitchOn(dialog, kDialogOfferScreenshot);
  f.ShowCopyBox = SwitchOn(dialog, kDialogShowCopyBox);
  // The support link counts only when the dialog string has something besides blanks.
  f.HasSupportLink = !QString::fromStdString(options.DialogString()).trimmed().isEmpty();
  f.StayOnTop = SwitchOn(dialog, kDialogStayOnTop);
  // Two rows in the band need 34 pixels and one row 20: send with screenshot gives 34, only the
  // copy box gives 20, and nothing offered leaves the band at 0.
  if ((f.CanSend && f.CanAttachScreenshot) || (f.ShowCopyBox && f.HasSupportLink))
    f.BottomBand = 34;
  else if (f.CanSend || f.CanAttachScreenshot || f.ShowCopyBox || f.HasSupportLink)
    f.BottomBand = 20;
  return f;
}

QString Text(const TZorvakModuleOptions& options, int index) {
  return QString::fromStdString(options.GetCustomizedText(index));
}

std::map<int, QWidget*> BuildControls(QWidget& window, std::span<const TControlSpec> table) {
  std::map<int, QWidget*> controls;
  for (const TControlSpec& c : table) {
    // A null resource text becomes an empty caption, as the tab bar and separator rows have.
    const QString text = QString::fromUtf8(c.ResourceText ? c.ResourceText : "");
    QWidget* w = nullptr;
    switch (c.Kind) {
      case TControlKind::Label: {
        auto* label = new QLabel(text, &window);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = label;
        break;
      }
      case TControlKind::ReadOnlyEdit: {
        auto* edit = new QPlainTextEdit(text, &window);
        edit->setReadOnly(true);
        edit->setFrameShape(QFrame::NoFrame);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        w = edit;
        break;
      }
      case TControlKind::MultiLineEdit: {
        auto* edit = new QPlainTextEdit(text, &window);
        edit->setTabChangesFocus(true);
        w = edit;
        break;
      }
      case TControlKind::LineEdit: w = new QLineEdit(text, &window); break;
      case TControlKind::Button:
      case TControlKind::DefaultButton: {
        // Enter presses the focused button; the default one answers it elsewhere.
        auto* button = new QPushButton(text, &window);
        button->setAutoDefault(true);
        button->setDefault(c.Kind == TControlKind::DefaultButton);
        w = button;
        break;
      }
      case TControlKind::CheckBox: w = new QCheckBox(text, &window); break;
      case TControlKind::TabBar: {
        auto* tabs = new QTabBar(&window);
        tabs->setExpanding(false);
        tabs->setDrawBase(true);
        w = tabs;
        break;
      }
      case TControlKind::Progress: {
        auto* bar = new QProgressBar(&window);
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        w = bar;
        break;
      }
      case TControlKind::Separator: {
        auto* line = new QFrame(&window);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        w = line;
        break;
      }
    }
    w->setObjectName(QStringLiteral("id%1").arg(c.Id));
    // Dialog units become pixels at 3/2 across and 13/8 down: the label at 34, 5 sized 432 by 30
    // lands at 51, 8 sized 648 by 48.
    w->setGeometry(DluX(c.X), DluY(c.Y), DluX(c.Width), DluY(c.Height));
    // A repeated Id replaces the earlier map entry, while both widgets stay children of the
    // window.
    controls[c.Id] = w;
  }
  return controls;
}

TDialogFonts MakeDialogFonts() {
  // Character set 0 everywhere here: the faces of the ANSI set at 8 points; fontconfig stands in
  // with its own faces where these are not installed.
  TDialogFonts f;
  f.Message = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // Bold and Link share the message face; Link adds an underline to the bold one, Underlined to
  // the plain one.
  f.Bold = f.Message;
  f.Bold.setBold(true);
  f.Link = f.Bold;
  f.Link.setUnderline(true);
  f.Underlined = f.Message;
  f.Underlined.setUnderline(true);
  f.Fixed = RichTextFixedFont(0, 8);
  f.Second = QFont(QStringLiteral("Tahoma"), 8);
  f.Caption = QFont(QStringLiteral("Verdana"), 8, QFont::Bold);
  return f;
}

namespace {

QPixmap StandardPicture(QStyle::StandardPixmap which) {
  // The current style's standard icon, taken as a 32 by 32 pixmap.
  return QApplication::style()->standardIcon(which).pixmap(32, 32);
}

}  // namespace

QPixmap ErrorPicture() { return StandardPicture(QStyle::SP_MessageBoxCritical); }
QPixmap SendPicture() { return StandardPicture(QStyle::SP_ArrowUp); }

TAutoCloseWatch::TAutoCloseWatch(QDialog& window, std::uint32_t seconds) : window_(window), seconds_(seconds) {
  // The filter is application-wide so that input reaching any child of the window is seen; with 0
  // seconds it is still installed but no timer runs, so nothing closes the window.
  qApp->installEventFilter(this);
  if (seconds_ == 0) return;
  timer_.setInterval(1000);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    // Each tick adds one second; with 30 seconds the window closes on the thirtieth tick without
    // input, and input in between starts the count over.
    if (static_cast<std::uint32_t>(++counter_) >= seconds_) window_.close();
  });
  timer_.start();
}

TAutoCloseWatch::~TAutoCloseWatch() { qApp->removeEventFilter(this); }

bool TAutoCloseWatch::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
      // Only input aimed at the window or one of its descendants resets the count; the filter
      // returns false, so every event still reaches its target.
      if (auto* w = qobject_cast<QWidget*>(watched); w && (w == &window_ || window_.isAncestorOf(w))) counter_ = 0;
      break;
    default: break;
  }
  return false;
}

void StartPaintCheck(QDialog& window, const bool& painted, std::function<void()> onNeverPainted) {
  // Windows expose asynchronously here, so the check waits seconds rather than one tick.
  QTimer::singleShot(kPaintWaitMs, &window, [&painted, f = std::move(onNeverPainted)] {
    if (!painted) f();
  });
}

QRect WorkArea() {
  QScreen* screen = nullptr;
  if (QWidget* active = QApplication::activeWindow()) screen = active->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  // With no screen at all, a 1024 by 768 area at the origin stands in.
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QRect CentredInWorkArea(QSize size) {
  const QRect area = WorkArea();
  // With an area of 0, 0, 1920 by 1040 and a size of 745 by 468 the window goes to 587, 286; a
  // size larger than the area gives an offset left of or above the area.
  return QRect(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2,
               size.width(), size.height());
}

bool FlatLook(const TZorvakModuleOptions& options) { return SwitchOn(options.DialogOptions(), kDialogFlatLook); }

void SetUpReporterWindow(QDialog& window, const TZorvakModuleOptions& options, bool flatAllowed) {
  // The tool-window caption needs both the flat-look option and the caller's consent;
  // CustomizeWindowHint makes the title and close hints the only decorations asked for.
  Qt::WindowFlags flags = flatAllowed && FlatLook(options) ? Qt::Tool : Qt::Dialog;
  flags |= Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;
  if (SwitchOn(options.DialogOptions(), kDialogStayOnTop)) flags |= Qt::WindowStaysOnTopHint;
  window.setWindowFlags(flags);
  window.setModal(true);
}

void ApplyFlatLook(QWidget& window) {
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(212, 208, 200));
  palette.setColor(QPalette::Button, QColor(212, 208, 200));
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  // Only the buttons that exist at the call are made flat.
  for (QPushButton* button : window.findChildren<QPushButton*>()) button->setFlat(true);
}

// The keeper is a child of the window and is deleted with it.
TForegroundKeeper::TForegroundKeeper(QWidget& window, bool stayOnTop) : QObject(&window), window_(window) {
  window_.installEventFilter(this);
  // A stay-on-top window needs only the raise on show: no snapshot is taken and no timer runs.
  if (stayOnTop) return;
  // The snapshot holds the visible top-level widgets at construction through QPointer, so one
  // closed later reads as null and cannot match.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != &window_ && w->isVisible()) snapshot_.emplace_back(w);
  // Every 10 ms the active window is checked against the snapshot.
  timer_.setInterval(10);
  connect(&timer_, &QTimer::timeout, this, [this] { Keep(); });
  timer_.start();
}

bool TForegroundKeeper::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Show) {
    window_.raise();
    window_.activateWindow();
  }
  return false;
}

void TForegroundKeeper::Keep() {
  // Nothing to do while the window is hidden or already active, or when none of the program's
  // windows is active.
  if (!window_.isVisible() || window_.isActiveWindow()) return;
  QWidget* active = QApplication::activeWindow();
  if (!active || active == &window_) return;
  // Only the program's windows of before: a message box of this window or a later window stays.
  const bool earlier = std::any_of(snapshot_.begin(), snapshot_.end(), [&](const QPointer<QWidget>& w) {
    return w && w == active;
  });
  if (!earlier) return;
  window_.raise();
  window_.activateWindow();
}

QString WrapAnywhere(const QString& text, const QFont& font, int width) {
  QStringList out;
  // Windows line ends are made plain newlines first so that no carriage return is left at the end
  // of a line.
  const QStringList paragraphs = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
  for (const QString& paragraph : paragraphs) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    bool any = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // A zero or negative width is laid out as 1 pixel, each line then taking as little text as
      // the layout allows.
      line.setLineWidth(std::max(1, width));
      // The blanks a break leaves at a line's end go; a line's indentation stays.
      QString piece = paragraph.mid(line.textStart(), line.textLength());
      while (!piece.isEmpty() && piece.back().isSpace()) piece.chop(1);
      out << piece;
      any = true;
    }
    layout.endLayout();
    // When the layout gives no line for a paragraph, an empty line stands in so that the paragraph
    // still counts as a line of the result.
    if (!any) out << QString();
  }
  return out.join(QLatin1Char('\n'));
}

}  // namespace veldorin::crash
