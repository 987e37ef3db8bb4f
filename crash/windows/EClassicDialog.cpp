/*
 * Builds and runs the classic error dialog. A fixed set of controls is made from a spec table and
 * given the options' texts and fonts. Layout then places them top to bottom, hides the parts the
 * options turn off and sizes the window to what is left. Every way out (Send, Don't Send, the
 * custom button, the details link, Escape, closing, the paint check) writes its choice into the
 * shared TDialogState. Most go through AcceptClassicDialog, which stores a valid e-mail address
 * and the reproduce text in the options and the state before ending. The ending_ flag lets reject
 * and closeEvent pass straight through once the dialog is ending.
 */
#include "crash/windows/EClassicDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <array>

#include "crash/core/EIni.h"

namespace veldorin::crash {
namespace {

// Each spec gives a control id, kind, default text and placement. The ids are the keys of
// controls_ used below, and the constructor and Layout replace the texts and positions of the
// controls that are shown.
constexpr std::array<TControlSpec, 13> kClassicControls{{
    {102, TControlKind::Label, "The application has encountered a problem. We are sorry for the ???.", 5, 5, 236, 21},
    {103, TControlKind::ReadOnlyEdit, "List index out of bound (-1).", 5, 36, 277, 23},
    {104, TControlKind::CheckBox, "Restart application", 5, 58, 266, 14},
    {105, TControlKind::Label, "Please tell us about this problem.", 6, 75, 276, 11},
    {106, TControlKind::Label, "We have created an error report that you can send to us.", 6, 87, 264, 23},
    {107, TControlKind::Label, "To see what data this error report contains,", 7, 115, 139, 12},
    {108, TControlKind::Label, "What were you doing when the problem happended (optional)?", 8, 129, 258, 10},
    {109, TControlKind::MultiLineEdit, "", 7, 140, 259, 60},
    {110, TControlKind::Label, "Email address (optional):", 7, 203, 81, 13},
    {111, TControlKind::LineEdit, "", 88, 202, 177, 14},
    {1002, TControlKind::Button, "Help", 6, 221, 60, 14},
    {1000, TControlKind::DefaultButton, "Send Error Report", 137, 221, 71, 14},
    {1001, TControlKind::Button, "Don't Send", 215, 221, 51, 14},
}};

// The width of the text column. The window is this plus kLeft on each side, 417 pixels.
constexpr int kTextWidth = 397;
constexpr int kLeft = 10;
// The height of the white band painted across the top, which holds the icon and the headline.
constexpr int kBand = 51;

// Measures text wrapped at width inside a 10000-pixel-tall box, so the height is not clipped.
int MeasuredHeight(const QFont& font, const QString& text, int width) {
  return QFontMetrics(font).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height();
}

}  // namespace

bool ValidUserEmail(const QString& address) {
  if (!address.contains(QLatin1Char('@')) || !address.contains(QLatin1Char('.'))) return false;
  if (address.count(QLatin1Char('@')) != 1) return false;
  for (const QChar c : address)
    if (c.isSpace() || c.category() == QChar::Other_Control) return false;
  return true;
}

TClassicDialogWindow::TClassicDialogWindow(const TDialogInput& input, TDialogState& state)
    : input_(input), state_(state), options_(*input.Options) {
  SetUpReporterWindow(*this, options_, false);
  fonts_ = MakeDialogFonts();
  setFont(fonts_.Message);
  // controls_ maps each spec id to its widget, and the static casts below rely on the kinds given
  // in kClassicControls.
  controls_ = BuildControls(*this, kClassicControls);
  controls_[102]->setFont(fonts_.Bold);
  controls_[105]->setFont(fonts_.Bold);
  auto* steps = static_cast<QPlainTextEdit*>(controls_[109]);
  steps->setFont(fonts_.Fixed);
  steps->setPlainText(QString::fromStdString(options_.ReproduceText()));
  auto* message = static_cast<QPlainTextEdit*>(controls_[103]);
  message->setPlainText(QString::fromStdString(input_.Message));
  message->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
  // The address last saved by AcceptClassicDialog in the dialog's ini file is offered again.
  static_cast<QLineEdit*>(controls_[111])->setText(
      QString::fromStdString(ReadIniString(kDialogIniFile, "User", "Email", "")));
  setWindowTitle(Text(options_, kTextDialogCaption));

  canSend_ = DialogFlagsFor(options_, input_.AlreadyLogged).CanSend;
  auto* send = static_cast<QPushButton*>(controls_[1000]);
  auto* dontSend = static_cast<QPushButton*>(controls_[1001]);
  auto* custom = static_cast<QPushButton*>(controls_[1002]);
  // When sending is not possible, Send is hidden and disabled and Don't Send becomes the default
  // button.
  if (!canSend_) {
    send->hide();
    send->setEnabled(false);
    send->setDefault(false);
    dontSend->setDefault(true);
  }
  custom->setText(Text(options_, kTextCustomButton));
  custom->setVisible(SwitchOn(options_.DialogOptions(), kDialogCustomButton));
  // Don't Send reads OK when sending is off or the state does not start as sending.
  dontSend->setText(Text(options_, !state_.Send || !canSend_ ? kTextOKButton : kTextClassicDontSendButton));
  send->setText(Text(options_, kTextClassicSendButton));

  // Send is the only path that passes sending = true, so only Send waits on an invalid address.
  connect(send, &QPushButton::clicked, this, [this] {
    state_.Send = true;
    state_.Variant = kDialogVariantNone;
    AcceptClassicDialog(true);
  });
  connect(dontSend, &QPushButton::clicked, this, [this] {
    // When sending is not possible, the state's Send is left as it came.
    if (canSend_) state_.Send = false;
    state_.Variant = kDialogVariantNone;
    AcceptClassicDialog();
  });
  connect(custom, &QPushButton::clicked, this, [this] {
    // The click resets the auto-close watch, and the dialog ends only when a custom handler exists
    // and returns true.
    if (watch_) watch_->Reset();
    if (input_.CustomButton && input_.CustomButton()) {
      state_.Variant = kDialogVariantNone;
      AcceptClassicDialog();
    }
  });
  // The details link is a QLabel outside the spec table. Its text is HTML-escaped so that
  // characters such as '<' in the option text show as written, and clicking it ends the dialog
  // with the detailed variant.
  link_ = new QLabel(this);
  link_->setObjectName(QStringLiteral("link"));
  link_->setFont(fonts_.Underlined);
  link_->setText(QStringLiteral("<a href=\"details\" style=\"color:#0000ff\">%1</a>")
                     .arg(Text(options_, kTextClassicClickHere).toHtmlEscaped()));
  link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  connect(link_, &QLabel::linkActivated, this, [this] {
    state_.Variant = kDialogVariantDetailed;
    AcceptClassicDialog();
  });
  Layout();
  (canSend_ ? send : dontSend)->setFocus();
  // The auto-close watch is made after layout and is dropped in AcceptClassicDialog. The paint
  // check ends the dialog as rejected with no variant, setting ending_ first so that a later close
  // or reject is not sent back into AcceptClassicDialog.
  watch_ = std::make_unique<TAutoCloseWatch>(*this, options_.AutoCloseTime());
  new TForegroundKeeper(*this, SwitchOn(options_.DialogOptions(), kDialogStayOnTop));
  StartPaintCheck(*this, state_.Painted, [this] {
    state_.Variant = kDialogVariantNone;
    ending_ = true;
    done(QDialog::Rejected);
  });
}

TClassicDialogWindow::~TClassicDialogWindow() = default;

// Returns null for an id not in the table; unlike controls_[id], the lookup adds no entry.
QWidget* TClassicDialogWindow::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void TClassicDialogWindow::Layout() {
  const QFontMetrics fm(fonts_.Message);
  // place sets a label's or check box's text and sizes it to the wrapped height, at least one
  // line. A check box wraps 24 pixels narrower. It then shows the control and moves y 12 pixels
  // below it.
  auto place = [&](int id, const QString& text, const QFont& font, int x, int& y, int width) {
    QWidget* w = controls_[id];
    if (auto* label = qobject_cast<QLabel*>(w)) label->setText(text);
    if (auto* box = qobject_cast<QCheckBox*>(w)) box->setText(text);
    const int h = std::max(fm.height(), MeasuredHeight(font, text, width - (qobject_cast<QCheckBox*>(w) ? 24 : 0)));
    w->setGeometry(x, y, width, h + 2);
    w->show();
    y += h + 12;
  };
  // The headline on the white band.
  const QString headline = Text(options_, kTextClassicErrorMessage);
  // The headline sits right of the icon at x 48, 356 pixels wide, centred vertically in the band
  // but never above y 2. For example, a 30-pixel headline starts at (51 - 30) / 2 = 10.
  const int headlineHeight = MeasuredHeight(fonts_.Bold, headline, 356);
  static_cast<QLabel*>(controls_[102])->setText(headline);
  controls_[102]->setGeometry(48, std::max(2, (kBand - headlineHeight) / 2), 356, headlineHeight + 2);
  // The message.
  auto* messageEdit = static_cast<QPlainTextEdit*>(controls_[103]);
  const int margin = static_cast<int>(messageEdit->document()->documentMargin());
  // The edit breaks a word too long for its width, as WrapAnywhere does.
  const QString wrapped = WrapAnywhere(QString::fromStdString(input_.Message), fonts_.Message, kTextWidth - 2 * margin - 4);
  // Counts the wrapped lines: three line breaks give four lines.
  const int textHeight = static_cast<int>(wrapped.count(QLatin1Char('\n')) + 1) * fm.lineSpacing();
  // At most four lines show, and the scroll bar is kept only when there is more text. Two lines at
  // 16-pixel spacing with margin 4 give 32 + 8 + 4 = 44 pixels.
  const int messageHeight = std::min(4 * fm.lineSpacing(), textHeight) + 2 * margin + 4;
  if (textHeight <= 4 * fm.lineSpacing()) messageEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  controls_[103]->setGeometry(kLeft, 59, kTextWidth, messageHeight);
  int y = 59 + messageHeight + 8;
  // The restart box appears only when a final action is set and more exceptions were processed
  // than the threshold; with threshold 2, a count of 3 is needed.
  const bool showRestart = options_.FinalAction() != kTerminateNone &&
                           input_.ProcessedCount > static_cast<int>(options_.TerminateThreshold());
  if (showRestart)
    place(104, Text(options_, options_.FinalAction() == kTerminateProgram ? kTextClassicTerminateMessage : kTextClassicRestartMessage), fonts_.Message, kLeft, y, kTextWidth);
  else
    controls_[104]->hide();
  // The please and details labels are shown only when sending is possible.
  for (int id : {105, 106}) {
    if (canSend_)
      place(id, Text(options_, id == 105 ? kTextClassicPleaseMessage : kTextClassicDetailsMessage),
            id == 105 ? fonts_.Bold : fonts_.Message, kLeft, y, kTextWidth);
    else
      controls_[id]->hide();
  }
  // The lead text and the link share one line, with the link placed just after the lead's measured
  // width.
  if (SwitchOn(options_.DialogOptions(), kDialogOfferDetails)) {
    const QString lead = Text(options_, kTextClassicToSeeMessage).trimmed() + QLatin1Char(' ');
    auto* label = static_cast<QLabel*>(controls_[107]);
    label->setText(lead);
    const int w = fm.horizontalAdvance(lead);
    label->setGeometry(kLeft, y, w + 2, fm.height() + 2);
    link_->adjustSize();
    link_->move(kLeft + w, y);
    link_->show();
    y += fm.height() + 12;
  } else {
    controls_[107]->hide();
    link_->hide();
  }
  if (SwitchOn(options_.LogSwitches(), kLogAskReproduce)) {
    place(108, Text(options_, kTextClassicHowToReproduce), fonts_.Message, kLeft, y, kTextWidth);
    // Leaves 4 pixels between the label and the edit instead of the 12 that place added.
    y -= 8;
    // Fits four lines of the fixed font, plus 8 pixels above and 8 below.
    const int h = 8 * 2 + 4 * QFontMetrics(fonts_.Fixed).lineSpacing();
    controls_[109]->setGeometry(kLeft, y, kTextWidth, h);
    y += h + 10;
  } else {
    controls_[108]->hide();
    controls_[109]->hide();
  }
  // The address row is hidden when sending is off, or when mail goes by MAPI and there is no web
  // road.
  if (canSend_ &&
      !(options_.MailDeliveryKind() == kMailDeliveryMAPI && options_.WebDeliveryKind() == kWebDeliveryNone)) {
    const QString label = Text(options_, kTextClassicEmailAddress);
    static_cast<QLabel*>(controls_[110])->setText(label);
    const int w = fm.horizontalAdvance(label) + 6;
    const int h = std::max(fm.height() + 8, controls_[111]->sizeHint().height());
    // The label is centred against the taller of a padded text line and the edit's own size hint.
    controls_[110]->setGeometry(kLeft, y + (h - fm.height()) / 2, w, fm.height() + 2);
    controls_[111]->setGeometry(kLeft + w, y, kTextWidth - w, h);
    y += h + 12;
  } else {
    controls_[110]->hide();
    controls_[111]->hide();
  }
  // The buttons: each as wide as its text, at least 75 pixels.
  auto buttonWidth = [&](int id) {
    const QString t = static_cast<QPushButton*>(controls_[id])->text().remove(QLatin1Char('&'));
    // '&' mnemonics are removed before measuring, then 24 pixels of padding are added: a 60-pixel
    // text gives 84.
    return std::max(75, fm.horizontalAdvance(t) + 16 + 8);
  };
  const int h = 25;
  // Don't Send is right-aligned to the text column and Send sits 8 pixels left of it, while the
  // custom button goes at the left edge.
  int right = kLeft + kTextWidth;
  const int w1001 = buttonWidth(1001);
  controls_[1001]->setGeometry(right - w1001, y, w1001, h);
  right -= w1001 + 8;
  const int w1000 = buttonWidth(1000);
  controls_[1000]->setGeometry(right - w1000, y, w1000, h);
  controls_[1002]->setGeometry(kLeft, y, buttonWidth(1002), h);
  // The window is fixed at the column plus its margins in width, ends 10 pixels below the buttons,
  // and is centred in the work area.
  const QSize size(kTextWidth + 2 * kLeft, y + h + 10);
  setFixedSize(size);
  setGeometry(CentredInWorkArea(size));
}

void TClassicDialogWindow::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // Any paint marks the dialog as shown, which is the flag the paint check started in the
  // constructor was given.
  state_.Painted = true;
  QPainter p(this);
  p.fillRect(QRect(0, 0, width(), kBand), Qt::white);
  p.setPen(Qt::black);
  // The band gets a one-pixel black frame, and the 32-pixel error picture is centred vertically at
  // x 8.
  p.drawRect(QRect(0, 0, width() - 1, kBand));
  p.drawPixmap(8, (kBand - 32) / 2, ErrorPicture());
}

bool TClassicDialogWindow::AcceptClassicDialog(bool sending) {
  const QString address = static_cast<QLineEdit*>(controls_[111])->text().trimmed();
  // A valid address becomes the options' mail sender and is saved in the ini file for the next
  // dialog. An empty address, or an invalid one on a path other than Send, is dropped without a
  // message.
  if (ValidUserEmail(address)) {
    input_.Options->SetMailFrom(address.toStdString());
    state_.UserEmail = address.toStdString();
    WriteIniString(kDialogIniFile, "User", "Email", state_.UserEmail);
  } else if (!address.isEmpty() && sending) {
    // Only the user's own Send waits for a correction: leaving, cancelling and the auto-close of
    // an unattended program end at once, without the address.
    QMessageBox box(QMessageBox::Critical, Text(options_, kTextError), Text(options_, kTextInvalidEmail),
                    QMessageBox::Ok, this);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    // Returns false and leaves the dialog open so the user can correct the address.
    return false;
  }
  const QString steps = static_cast<QPlainTextEdit*>(controls_[109])->toPlainText().trimmed();
  state_.ReproduceText = steps.toStdString();
  // ReproduceTextSet records that the dialog wrote the text, even when that text is empty.
  state_.ReproduceTextSet = true;
  input_.Options->SetReproduceText(state_.ReproduceText);
  // A terminate already requested stays requested and a checked box adds one, but
  // TerminateForbidden clears both.
  state_.TerminateRequested =
      (state_.TerminateRequested || static_cast<QCheckBox*>(controls_[104])->isChecked()) && !input_.TerminateForbidden;
  // The user ended it, so it did appear, whether or not its first paint was seen yet.
  state_.Painted = true;
  // Setting ending_ before done lets reject and closeEvent pass through, and the auto-close watch
  // is destroyed before the dialog ends.
  ending_ = true;
  watch_.reset();
  done(QDialog::Accepted);
  return true;
}

void TClassicDialogWindow::Escape() {
  state_.Send = false;
  state_.Cancelled = true;
  state_.Variant = kDialogVariantNone;
  // Only Escape sets Cancelled and clears Send. close() then reaches closeEvent, which still ends
  // the dialog through AcceptClassicDialog.
  close();
}

void TClassicDialogWindow::keyPressEvent(QKeyEvent* event) {
  // Only a bare Escape is caught here; with modifiers the key goes to QDialog, whose Escape
  // handling reaches reject below.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    Escape();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TClassicDialogWindow::reject() {
  // Once the dialog is ending, a reject goes through unchanged. Before that, any reject ends the
  // dialog through AcceptClassicDialog with no variant.
  if (ending_) {
    QDialog::reject();
    return;
  }
  state_.Variant = kDialogVariantNone;
  AcceptClassicDialog();
}

void TClassicDialogWindow::closeEvent(QCloseEvent* event) {
  if (ending_) {
    event->accept();
    return;
  }
  state_.Variant = kDialogVariantNone;
  // A close is ignored only when AcceptClassicDialog refused to end the dialog.
  if (!AcceptClassicDialog()) event->ignore();
}

}  // namespace veldorin::crash
