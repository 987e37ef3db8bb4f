// The reporter's start-up and shut-down. A TExceptionLog made as the program's first object
// starts the reporter in a fixed order, each step under SafeExec and each hook under its
// own guard, so one that cannot be installed leaves the rest working; its end stops the reporter
// in reverse and writes every patched byte back. One per process, on the main thread.
#pragma once
// The reporter writes its warnings to the standard error stream. A library starts its reporter
// in one of its own initialisers, before those of the reporter's files: the stream is made
// ready here, ahead of the reporter in every file that starts it.
#include <iostream>

namespace veldorin::crash {

class TExceptionLog final {
 public:
  TExceptionLog();
  ~TExceptionLog();
  TExceptionLog(const TExceptionLog&) = delete;
  TExceptionLog& operator=(const TExceptionLog&) = delete;
};

}  // namespace veldorin::crash
