// What the reporter's windows share: the facts one exception brings to them, the results they
// leave, the flags the options give, the control tables the windows are built from, the fonts,
// and the watch that closes a window after a quiet while. GUI thread only, but for the plain
// structures.
#pragma once

#include <QDialog>
#include <QFont>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "crash/core/ELists.h"
#include "crash/core/EOptions.h"

namespace veldorin::crash {

inline constexpr const char* kDialogIniFile = "ZorvakLog.ini";

// One exception as the windows see it.
struct TDialogInput {
  TZorvakModuleOptions* Options = nullptr;  // the options in force; the dialogs write back to them
  std::string Message;                      // the exception message, or the text that replaces it
  std::string GeneralText;                  // the report's general section
  std::string AssemblerText;
  std::string CPUText;
  const TZorvakStackList* CallStack = nullptr;
  const TZorvakModulesList* Modules = nullptr;
  const TZorvakProcessesList* Processes = nullptr;
  bool AlreadyLogged = false;     // the same error is in the log file already
  int ProcessedCount = 0;         // exceptions shown so far in this process
  std::int64_t MainThread = 0;
  bool TerminateForbidden = false;
  // The custom button's event; returns whether the dialog should close.
  std::function<bool()> CustomButton;
  // The header row of the call-stack group that opens at this entry, as the report writes it.
  std::function<std::string(const TSourceInfo& first)> ThreadHeader;
  // Told that the user asked to end the program; false when a handler cancelled the end (the
  // dialog then shows again).
  std::function<bool()> Terminating;
};

// The results the windows leave for the core procedure.
struct TDialogState {
  std::uint8_t Variant = kDialogVariantNone;
  bool Send = false;
  bool Screenshot = false;
  bool CopyToClipboard = false;
  bool Cancelled = false;
  bool TerminateRequested = false;
  bool Painted = false;
  bool DialogFailed = false;  // a window could not be shown: later windows are not tried
  std::string UserEmail;      // the address accepted by the classic dialog
  std::string ReproduceText;  // what the user typed in a steps box
  bool ReproduceTextSet = false;
};

// The flags the options give a dialog.
struct TDialogFlags {
  bool CanSend = false;
  bool CanAttachScreenshot = false;
  bool ShowCopyBox = false;
  bool HasSupportLink = false;
  bool StayOnTop = false;
  int BottomBand = 0;  // pixels
};
TDialogFlags DialogFlagsFor(const TZorvakModuleOptions& options, bool alreadyLogged);

// A customizable text, as Qt text.
QString Text(const TZorvakModuleOptions& options, int index);

// --- control tables ----------------------------------------------------------------------------

enum class TControlKind { Label, ReadOnlyEdit, MultiLineEdit, LineEdit, Button, DefaultButton, CheckBox,
                          TabBar, Progress, Separator };
struct TControlSpec {
  int Id;
  TControlKind Kind;
  const char* ResourceText;
  int X, Y, Width, Height;  // dialog units of the resource
};
// Creates the controls as children of the window, named "id<Id>", at their places in pixels.
std::map<int, QWidget*> BuildControls(QWidget& window, std::span<const TControlSpec> table);
// Dialog units to pixels for the dialogs' 8-point face.
inline int DluX(int x) { return x * 3 / 2; }
inline int DluY(int y) { return y * 13 / 8; }

// --- fonts and pictures ------------------------------------------------------------------------

struct TDialogFonts {
  QFont Message, Bold, Link, Underlined, Fixed, Second, Caption;
};
TDialogFonts MakeDialogFonts();
// The 32x32 pictures drawn at the top left: the error and the sending one.
QPixmap ErrorPicture();
QPixmap SendPicture();

// --- the quiet-time watch ----------------------------------------------------------------------

// Counts the seconds without user activity in the window (mouse buttons, wheel, keys, clicks on the
// frame) and closes the window when the count reaches the options' auto-close time; 0 never.
class TAutoCloseWatch final : public QObject {
 public:
  TAutoCloseWatch(QDialog& window, std::uint32_t seconds);
  ~TAutoCloseWatch() override;
  void Reset() { counter_ = 0; }
  int Counter() const { return counter_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QDialog& window_;
  QTimer timer_;
  std::uint32_t seconds_;
  int counter_ = 0;
};

// Ends the window when it has not painted within the wait (the window could not be shown).
void StartPaintCheck(QDialog& window, const bool& painted, std::function<void()> onNeverPainted);
inline constexpr int kPaintWaitMs = 3000;

// Centres a window of that size in the work area of the screen holding the active window.
QRect CentredInWorkArea(QSize size);
QRect WorkArea();

// Window setup of every reporter dialog: the normal caption, stay-on-top by the options; with
// the flat look (dialog option 6) and `flatAllowed`, the small tool-window caption.
void SetUpReporterWindow(QDialog& window, const TZorvakModuleOptions& options, bool flatAllowed);
bool FlatLook(const TZorvakModuleOptions& options);
// The flat look of the built controls: flat buttons on the flat look's own background colour.
void ApplyFlatLook(QWidget& window);

// Keeps the window in front of the program's windows that were open when it started (as long as
// it does not stay on top anyway), and brings it to the front when it first shows. Windows the
// program opens later (a mail program's, say) may stay in front of it.
class TForegroundKeeper final : public QObject {
 public:
  TForegroundKeeper(QWidget& window, bool stayOnTop);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Keep();

  QWidget& window_;
  QTimer timer_;
  std::vector<QPointer<QWidget>> snapshot_;
};

// The text broken into lines that fit the width in the font: at blanks where it can, anywhere in
// a word too long for a line.
QString WrapAnywhere(const QString& text, const QFont& font, int width);

}  // namespace veldorin::crash
