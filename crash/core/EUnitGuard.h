// The guarded run of a unit's start-up or shut-down step, and the restart or termination of the
// program. SafeExec may run on any thread (start-up and shut-down run on the main thread);
// RestartOrTerminate never returns.
#pragma once
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace veldorin::crash {

// Runs the step with argument 0. An exception is reported as "Critical error at: "STEP"\r\n
// Error: "MESSAGE"." (standard error and a message box) and swallowed, so start-up and shut-down
// go on with the next unit. Returns whether the step ended normally.
bool SafeExec(const std::function<void(int)>& routine, const std::string& stepName);
// The text SafeExec reports for a failed step.
std::string CriticalErrorText(const std::string& stepName, const std::string& message);

// Starts `program` with `args` (args[0] included) in its own process group, `folder` as its
// current folder and no inherited descriptors but 0-2. Returns the child's pid, -1 on failure.
pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder);
// With `restart`, starts the program itself again with its arguments from the saved start
// folder; then ends this process with exit code 1 (no clean-up of the program runs).
[[noreturn]] void RestartOrTerminate(bool restart);

}  // namespace veldorin::crash
