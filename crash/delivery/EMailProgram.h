// Starts a desktop mail program (the mail client's composer, the "mailto:" handler) found on the
// PATH and waits for it a bounded time: a program that keeps running past the bound is left to
// the user and reaped in the background. Any thread.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace veldorin::crash {

struct TMailProgramRun {
  enum class TState { NotStarted, Exited, StillRunning };
  TState State = TState::NotStarted;
  int ExitCode = -1;   // with Exited: the exit code, or 128 + the signal that ended it
  std::string Error;   // with NotStarted: the system's error text
};

// Runs args[0] (looked up on the PATH) with args, standard input from /dev/null, and waits up
// to waitMs for it to end. A program still running then is reaped in the background, which
// calls onLateEnd (when given) once it has ended.
TMailProgramRun RunMailProgram(const std::vector<std::string>& args, int waitMs,
                               std::function<void()> onLateEnd = {});

}  // namespace veldorin::crash
