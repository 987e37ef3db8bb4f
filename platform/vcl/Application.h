// The application object: owner of the data modules and forms, destroyed in reverse order of
// creation; the title; the message loop; the default exception handling (a message box with
// the exception's text, silent exceptions excepted). One instance, on the GUI thread.
#pragma once
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/DataModule.h"

class QApplication;

namespace veldorin::vcl {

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

  // Shows an exception's text in a message box; silent exceptions show nothing.
  void ShowException(const std::exception& e);
  // The default handling of whatever is being thrown (call from a catch block).
  void HandleException();

  // Runs the message loop until the main window closes; returns the exit code.
  int Run();

 private:
  std::unique_ptr<QApplication> qt_;
  std::string title_;
  std::vector<std::unique_ptr<TComponent>> owned_;
};

}  // namespace veldorin::vcl
