/*
 * Runs a modal dialog that asks for the steps that reproduce the error. The text is pre-filled
 * from the options and, on the way out, written back to both the dialog state and the options. The
 * controls are built from a spec table and looked up by id. The label is measured to place the
 * edit box and the button. OK, Escape, reject and the close box all lead into Ok, which runs once
 * because of ending_; only the paint-check callback ends the dialog without saving.
 * ShowRequestDialog decides whether to run the dialog and reports whether it was painted.
 */
#include "crash/windows/ERequestDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <array>

namespace veldorin::crash {
namespace {

// The ids 100, 101 and 2 are how the constructor and Ok find the label, the edit and the button;
// the constructor's layout replaces these positions.
constexpr std::array<TControlSpec, 3> kRequestControls{{
    {100, TControlKind::Label, "Please describe the steps to reproduce the error:", 8, 6, 301, 10},
    {101, TControlKind::MultiLineEdit, "", 8, 16, 302, 115},
    {2, TControlKind::DefaultButton, "OK", 260, 135, 50, 14},
}};
constexpr int kWidth = 474, kHeight = 260;

}  // namespace

TRequestDialogWindow::TRequestDialogWindow(const TDialogInput& input, TDialogState& state)
    : input_(input), state_(state) {
  const TZorvakModuleOptions& options = *input.Options;
  SetUpReporterWindow(*this, options, true);
  const TDialogFonts fonts = MakeDialogFonts();
  setFont(fonts.Message);
  controls_ = BuildControls(*this, kRequestControls);
  setWindowTitle(Text(options, kTextRequestCaption));
  auto* label = static_cast<QLabel*>(controls_[100]);
  auto* edit = static_cast<QPlainTextEdit*>(controls_[101]);
  auto* ok = static_cast<QPushButton*>(controls_[2]);
  label->setText(Text(options, kTextRequestMessage));
  label->setFont(fonts.Bold);
  ok->setText(Text(options, kTextRequestOKButton));
  ok->setFont(fonts.Bold);
  edit->setFont(fonts.Fixed);
  edit->setPlainText(QString::fromStdString(options.ReproduceText()));
  // The layout: the label's measured height moves the edit and the button down.
  const int w = kWidth - 27;
  // The label's height when wrapped at width w in the bold font.
  const int h = QFontMetrics(fonts.Bold).boundingRect(QRect(0, 0, w, 1000), Qt::TextWordWrap, label->text()).height();
  // Trace with h = 16: e = 161, the edit spans y 30 to 191, OK sits at y 197, and the dialog is
  // 474x234. The total height is 234 for any h; a taller label shrinks the edit.
  const int e = kHeight - 83 - h;
  label->setGeometry(10, 10, w, h);
  edit->setGeometry(10, h + 14, w, e);
  ok->setGeometry(w - 65, h + 20 + e, 75, 25);
  const QSize size(kWidth, h + 20 + e + 25 + 12);
  setFixedSize(size);
  setGeometry(CentredInWorkArea(size));
  connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
  if (FlatLook(options)) ApplyFlatLook(*this);
  edit->setFocus();
  // Held in a unique_ptr, so Ok can stop it by resetting it.
  watch_ = std::make_unique<TAutoCloseWatch>(*this, options.AutoCloseTime());
  new TForegroundKeeper(*this, SwitchOn(options.DialogOptions(), kDialogStayOnTop));
  StartPaintCheck(*this, state_.Painted, [this] {
    // ending_ is set first, so Ok, reject and closeEvent no longer save anything. The dialog ends
    // rejected, and the text is not kept.
    ending_ = true;
    done(QDialog::Rejected);
  });
}

TRequestDialogWindow::~TRequestDialogWindow() = default;

QWidget* TRequestDialogWindow::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void TRequestDialogWindow::Ok() {
  // Only the first call saves and ends the dialog.
  if (ending_) return;
  ending_ = true;
  // The trimmed text goes to the state, and then to the options for later dialogs.
  state_.ReproduceText = static_cast<QPlainTextEdit*>(controls_[101])->toPlainText().trimmed().toStdString();
  state_.ReproduceTextSet = true;
  input_.Options->SetReproduceText(state_.ReproduceText);
  state_.Painted = true;  // ended by the user: it did appear
  watch_.reset();
  done(QDialog::Accepted);
}

void TRequestDialogWindow::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  state_.Painted = true;
}

void TRequestDialogWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Ok();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TRequestDialogWindow::reject() {
  // Reject saves just as OK does; once ending, the default reject runs.
  if (!ending_) Ok();
  else QDialog::reject();
}

void TRequestDialogWindow::closeEvent(QCloseEvent* event) {
  // Only OK ends it; the close box and the quiet-time watch do what OK does.
  if (!ending_) Ok();
  event->accept();
}

bool ShowRequestDialog(const TDialogInput& input, TDialogState& state) {
  const TZorvakModuleOptions& options = *input.Options;
  if (!SwitchOn(options.LogSwitches(), kLogAskReproduce) || input.AlreadyLogged || state.DialogFailed) return false;
  if (!(state.Send || options.SaveLogSwitch())) return false;
  // Widgets need a QApplication; any other application gets no dialog.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  // Painted is cleared before and after the run, so the result belongs to this run and nothing
  // carries into the next.
  state.Painted = false;
  TRequestDialogWindow dialog(input, state);
  dialog.exec();
  const bool shown = state.Painted;
  state.Painted = false;
  return shown;
}

}  // namespace veldorin::crash
