// The reporter's start-up and shut-down. A TExceptionLog made as the program's first object
// starts the reporter in the documented order, each step under SafeExec and each hook under its
// own guard, so one that cannot be installed leaves the rest working; its end stops the reporter
// in reverse and writes every patched byte back. One per process, on the main thread.
#pragma once

namespace veldorin::crash {

class TExceptionLog final {
 public:
  TExceptionLog();
  ~TExceptionLog();
  TExceptionLog(const TExceptionLog&) = delete;
  TExceptionLog& operator=(const TExceptionLog&) = delete;
};

}  // namespace veldorin::crash
