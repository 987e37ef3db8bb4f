// The application object: owner of the data modules and forms, destroyed in reverse order of
// creation; the title; the message loop; the default exception handling (a message box with
// the exception's text, silent exceptions excepted); the end of the program by the exit
// exception. One instance, on the GUI thread.
//
// Exceptions never cross Qt's event loop: every call from Qt into our code goes through
// Dispatch, which hands the exit exception to Terminate (no further form events, the event
// loop ends with its code) and any other exception to HandleException. Events that our own
// code runs (FireEvent) show other exceptions the same way but let the exit exception unwind
// to the nearest Dispatch, or to main() outside the event loop.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/DataModule.h"

class QApplication;
class QTranslator;

namespace veldorin::vcl {

class TForm;

class TApplication final {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void SetTitle(const std::string& title);
  const std::string& Title() const { return title_; }

  // Creates a component to completion (its creation event included) and keeps it until the
  // application dies. `global` receives a non-owning pointer before the creation event runs,
  // as the class library fills the global variable before OnCreate.
  template <typename T>
  T* CreateDataModule(T*& global) {
    auto owned = std::make_unique<T>();
    T* raw = owned.get();
    global = raw;
    owned_.push_back(std::move(owned));
    raw->Create();
    return raw;
  }

  // Creates a form (its OnCreate included) and keeps it until the application dies; the first
  // form created is the main form, which Run shows and whose closing ends the loop.
  template <typename T>
  T* CreateForm(T*& global) {
    auto owned = std::make_unique<T>();
    T* raw = owned.get();
    global = raw;
    owned_.push_back(std::move(owned));
    if (!main_form_) main_form_ = raw;
    raw->Create();
    return raw;
  }
  TForm* MainForm() const { return main_form_; }

  // Shows an exception's text in a message box; silent exceptions show nothing.
  void ShowException(const std::exception& e);
  // The default handling of whatever is being thrown (call from a catch block).
  void HandleException();

  // Shows the main form and runs the message loop until it closes or the program ends;
  // returns the exit code. SIGTERM, SIGINT and SIGHUP close the main form meanwhile (its
  // OnClose runs) and end the program with 128 + the signal's number.
  int Run();
  // Handles the events waiting in the queue; with `userInput` false the keys and clicks wait
  // (the screen keeps drawing while a long task runs).
  void ProcessMessages(bool userInput = true);

  // Ends the program: no form event runs any more and the event loop ends with `code`.
  void Terminate(int code);
  bool Terminated() const { return terminated_; }
  int ExitCode() const { return exit_code_; }

  // The application object while it lives (nullptr before and after).
  static TApplication* Instance();

 private:
  std::unique_ptr<QApplication> qt_;
  // Qt's own texts (the standard dialogs and their buttons) in the users' language.
  std::unique_ptr<QTranslator> qt_texts_;
  std::string title_;
  std::vector<std::unique_ptr<TComponent>> owned_;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
  int exit_code_ = 0;
};

// The application's exception handling can be taken over (the crash reporter does): the hook
// sees every exception but the exit exception first, and returns whether the default handling
// (the message box) should still run.
using TApplicationExceptionHook = std::function<bool(std::exception_ptr)>;
void SetApplicationExceptionHook(TApplicationExceptionHook hook);

// True once the program ends: no form event runs any more.
bool EventsStopped();
// Runs code called from Qt (an event, a signal, a timer); nothing escapes (see above).
void Dispatch(const std::function<void()>& code);
// Runs an event handler from our own code; false when it did not run or failed.
bool FireEvent(const std::function<void()>& handler);
// The default handling of the exception being thrown, with or without an application object.
void HandleCurrentException();
// Whether the routine that starts at `entry` is one of the layer's own that catch what an event
// handler lets escape and hand it to the application's handling (Dispatch, FireEvent).
bool IsApplicationHandlerRoutine(std::uintptr_t entry);

}  // namespace veldorin::vcl
