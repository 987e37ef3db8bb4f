// Links the crash reporter to the program's screen while the application object lives: the
// reporter's GUI-thread and window services over Qt, and the application's exception handling
// handed to the reporter first. Made right after the application object, on the GUI thread.
#pragma once
#include <memory>

namespace veldorin::app {

class TReporterGui;

class TReporterScreenLink final {
 public:
  TReporterScreenLink();
  ~TReporterScreenLink();
  TReporterScreenLink(const TReporterScreenLink&) = delete;
  TReporterScreenLink& operator=(const TReporterScreenLink&) = delete;

 private:
  std::shared_ptr<TReporterGui> gui_;
};

}  // namespace veldorin::app
