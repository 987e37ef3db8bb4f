/*
 * Runs unit steps with their exceptions caught and reported, and ends or restarts the process.
 * RestartOrTerminate rebuilds the argument list, starts a new copy through SpawnProgram, removes
 * this process's shared areas and exits.
 */
#include "crash/core/EUnitGuard.h"

#include <spawn.h>
#include <unistd.h>

#include <iostream>

#include "crash/core/EClassNames.h"
#include "crash/core/ECore.h"
#include "crash/core/EScreen.h"
#include "crash/core/ESharedArea.h"

extern char** environ;

namespace veldorin::crash {

std::string CriticalErrorText(const std::string& stepName, const std::string& message) {
  return "Critical error at: \"" + stepName + "\"\r\nError: \"" + message + "\".";
}

bool SafeExec(const std::function<void(int)>& routine, const std::string& stepName) {
  try {
    routine(0);
    return true;
  } catch (...) {
    const std::exception_ptr current = std::current_exception();
    std::string message = ExceptionMessage(current);
    // An exception without a message is reported by its class name instead.
    if (message.empty()) message = ExceptionClassName(current);
    const std::string text = CriticalErrorText(stepName, message);
    std::cerr << text << std::endl;
    ShowMessageBox(text, "Error.", kBoxIconError);
    return false;
  }
}

pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  // Process group 0 puts the child in a new group whose id is its own pid.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // Closes every descriptor from 3 up, in the child only.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the posix_spawn call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns an error number instead of setting errno, and pid is meaningful only when
  // it returns 0.
  return rc == 0 ? pid : -1;
}

void RestartOrTerminate(bool restart) {
  if (restart) {
    std::vector<std::string> args = GetCommandLineArgs();
    for (std::string& a : args) a = RemoveVSHostSuffix(a);
    if (args.empty()) args.push_back(GetApplicationFileName());
    // /proc/self/exe names the running executable image. A failed spawn is only reported, and the
    // process still ends below.
    if (SpawnProgram("/proc/self/exe", args, SavedStartFolder()) < 0)
      std::cerr << "The program could not be restarted." << std::endl;
  }
  // _exit runs no destructors: the shared areas of this process would outlive it.
  RemoveSharedAreasOf(CurrentProcessId());
  _exit(1);
}

}  // namespace veldorin::crash
