/*
 * Routes every message box, yes/no question, colour pick and beep through one replaceable Dialogs
 * service. A process-wide atomic pointer starts at a Qt-backed implementation. ScopedDialogs swaps
 * another service in and restores the one it displaced when it is destroyed. The Qt implementation
 * prints to stderr when no QApplication exists. After each modal box it checks whether event
 * processing has stopped, and if so throws the exit exception instead of returning an answer.
 */
#include "platform/vcl/Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <atomic>
#include <cstdio>

#include "platform/vcl/Application.h"
#include "platform/win/SysUtils.h"

namespace veldorin::vcl {
namespace {

// A box closed because the program ends answered nothing: the code that asked goes no further.
void LeaveIfEnded() {
  // The thrown exception carries the application's exit code.
  if (EventsStopped()) throw win::EProgramExit(TApplication::Instance()->ExitCode());
}

QMessageBox::Icon QtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::None: break;
  }
  // MessageIcon::None, and any value outside the enum, falls through to no icon.
  return QMessageBox::NoIcon;
}

QString Caption(const std::string& caption) {
  // An empty caption falls back to the application's display name.
  return caption.empty() ? QApplication::applicationDisplayName() : QString::fromStdString(caption);
}

class QtDialogs final : public Dialogs {
 public:
  void ShowMessage(const std::string& text) override { ShowMessageBox(text, "", MessageIcon::None); }

  ModalResult AskYesNo(const std::string& text) override { return AskYesNoBox(text, "", MessageIcon::Question); }

  void ShowMessageBox(const std::string& text, const std::string& caption, MessageIcon icon) override {
    if (!QApplication::instance()) {
      // No screen yet (a tool or a test without one): the text still reaches the user.
      std::fprintf(stderr, "%s\n", text.c_str());
      return;
    }
    QMessageBox box(QtIcon(icon), Caption(caption), QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
    LeaveIfEnded();
  }

  ModalResult AskYesNoBox(const std::string& text, const std::string& caption, MessageIcon icon) override {
    if (!QApplication::instance()) {
      // With no Qt application the question cannot be shown, so the answer is always No, printed
      // with the text.
      std::fprintf(stderr, "%s (assumed No)\n", text.c_str());
      return ModalResult::No;
    }
    QMessageBox box(QtIcon(icon), Caption(caption), QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No);
    // The users read Portuguese, whatever translations the machine has.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Sim"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Não"));
    const bool sim = box.exec() == QMessageBox::Yes;
    LeaveIfEnded();
    return sim ? ModalResult::Yes : ModalResult::No;
  }

  bool ChooseColor(int32_t& color) override {
    if (!QApplication::instance()) return false;
    // Unpacks the 0x00BBGGRR layout: 0x00336699 gives red 0x99, green 0x66, blue 0x33, and the top
    // byte is ignored.
    QColor initial(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    QColor chosen = QColorDialog::getColor(initial);
    if (!chosen.isValid()) return false;
    // Packs the choice back in the same layout. A cancelled dialog returns earlier and leaves
    // color untouched.
    color = chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16);
    return true;
  }
};

QtDialogs g_qt_dialogs;
// ScopedDialogs exchanges this pointer and later stores back whatever it replaced, so it only ever
// holds addresses of services that were passed in.
std::atomic<Dialogs*> g_dialogs{&g_qt_dialogs};

}  // namespace

Dialogs& Dialogs::Current() { return *g_dialogs.load(); }

// These base versions drop the caption and icon and forward to the plain calls, so a scripted
// service only has to answer ShowMessage and AskYesNo.
void Dialogs::ShowMessageBox(const std::string& text, const std::string&, MessageIcon) { ShowMessage(text); }

ModalResult Dialogs::AskYesNoBox(const std::string& text, const std::string&, MessageIcon) { return AskYesNo(text); }

void Dialogs::Beep() {
  if (QApplication::instance()) QApplication::beep();
}

// Nested scopes must end in reverse order, because each destructor restores the pointer its own
// constructor displaced.
ScopedDialogs::ScopedDialogs(Dialogs& dialogs) : previous_(g_dialogs.exchange(&dialogs)) {}
ScopedDialogs::~ScopedDialogs() { g_dialogs.store(previous_); }

void ShowMessage(const std::string& text) { Dialogs::Current().ShowMessage(text); }
void Beep() { Dialogs::Current().Beep(); }

}  // namespace veldorin::vcl
