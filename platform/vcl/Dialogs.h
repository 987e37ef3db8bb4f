// The one service through which the program shows message boxes and asks questions. The
// program runs with the Qt implementation; tests install a script (expected text -> answer)
// with ScopedDialogs. Called on the GUI thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace veldorin::vcl {

enum class ModalResult { Ok, Yes, No, Cancel };
enum class MessageIcon { None, Error, Question, Warning, Information };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A plain message box with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // A question with Yes and No buttons.
  virtual ModalResult AskYesNo(const std::string& text) = 0;
  // The colour dialog, starting at `color` (0x00BBGGRR); true with the chosen colour in
  // `color`, false when cancelled.
  virtual bool ChooseColor(int32_t& color) = 0;
  // The same boxes with a caption of their own (empty: the application's name) and an icon. A
  // service that does not draw them shows the plain boxes.
  virtual void ShowMessageBox(const std::string& text, const std::string& caption, MessageIcon icon);
  virtual ModalResult AskYesNoBox(const std::string& text, const std::string& caption, MessageIcon icon);
  // The warning sound of a refused key.
  virtual void Beep();

  // The service in force.
  static Dialogs& Current();
};

// Installs another service while it lives (tests).
class ScopedDialogs final {
 public:
  explicit ScopedDialogs(Dialogs& dialogs);
  ~ScopedDialogs();
  ScopedDialogs(const ScopedDialogs&) = delete;
  ScopedDialogs& operator=(const ScopedDialogs&) = delete;

 private:
  Dialogs* previous_;
};

// Shorthands for Dialogs::Current().ShowMessage and Beep.
void ShowMessage(const std::string& text);
void Beep();

}  // namespace veldorin::vcl
