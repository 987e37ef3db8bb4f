/*
 * Starts a mail program with posix_spawnp and waits a bounded time for it. RunMailProgram polls
 * the child with a non-blocking waitpid until it exits or the wait runs out. A child still running
 * at that point is handed to a detached thread, which blocks in waitpid and then calls onLateEnd.
 * SpawnSetup owns the spawn's file actions and attributes for the length of the call.
 */
#include "crash/delivery/EMailProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "crash/core/EThreadPause.h"

extern char** environ;

namespace veldorin::crash {

namespace {

class SpawnSetup final {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

TMailProgramRun RunMailProgram(const std::vector<std::string>& args, int waitMs,
                               std::function<void()> onLateEnd) {
  TMailProgramRun run;
  if (args.empty()) {
    run.Error = std::strerror(EINVAL);
    return run;
  }
  SpawnSetup setup;
  // The child reads /dev/null instead of the reporter's input, and every descriptor from 3 up is
  // closed in it, so the reporter's open files and sockets do not stay open in the mail program.
  posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);
  std::vector<char*> argv;
  // The strings of args live until the spawn returns; the cast only matches posix_spawnp's
  // argument type.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0].c_str(), setup.actions(), setup.attr(), argv.data(),
                              environ);
  if (rc != 0) {
    // posix_spawnp returns the error number itself rather than setting errno.
    run.Error = std::strerror(rc);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs, so the loop checks about every 5 ms
    // until the deadline.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      run.State = TMailProgramRun::TState::Exited;
      // A child ended by a signal reports 128 plus the signal's number: SIGTERM (15) gives 143.
      run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return run;
    }
    // EINTR just retries; any other failure ends the wait with the system's error text.
    if (done < 0 && errno != EINTR) {
      run.State = TMailProgramRun::TState::Exited;
      run.Error = std::strerror(errno);
      return run;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Some mail clients keep their launcher until the user closes the composer.
  try {
    std::thread([pid, onLateEnd = std::move(onLateEnd)] {
      const TPauseExempt exempt;  // the reporter's own thread
      // Blocks until the child ends, which also reaps it, retrying whenever a signal interrupts
      // the wait.
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      if (onLateEnd) onLateEnd();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the finished program stays a zombie until this process ends.
  }
  run.State = TMailProgramRun::TState::StillRunning;
  return run;
}

}  // namespace veldorin::crash
