// An Xvfb server of a test's own, and this test program run again as a child in another
// environment (for the tests that need a real X display or none at all).
#pragma once
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/Command.h"

extern char** environ;

namespace veldorin::crash {

// An Xvfb server of the test's own on a free display, stopped by its process id.
class TXvfb final {
 public:
  explicit TXvfb(const std::string& size = "800x600x24") {
    // The server picks a free display itself and names it once it takes clients: tests that
    // start servers side by side never share one.
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc == 0) pid_ = pid;
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ && (number.empty() || number.back() != '\n')) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fds[0], POLLIN, 0};
      char c = 0;
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0 || read(fds[0], &c, 1) != 1) break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty() && number.back() == '\n') display_ = ":" + number.substr(0, number.size() - 1);
  }
  ~TXvfb() {
    if (pid_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// Runs one test of this program in a child with the environment given; returns its exit status.
inline int RunChild(const std::string& filter, const std::string& env) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return test::RunCommand("env " + env + " " + test::ShellQuote(self) + " --gtest_filter=" + filter + " 1>&2").exitCode;
}

}  // namespace veldorin::crash

namespace veldorin::crash {

// A window manager on the test's Xvfb display (openbox), so focus, activation, maximizing and
// the keys typed by xdotool behave as on a desktop. Stopped by its process id. Its output is kept,
// so a start that fails says why.
class TWindowManager final {
 public:
  explicit TWindowManager(const std::string& display) {
    char path[] = "/tmp/veldorin-openbox-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0) {
      ::close(fd);
      log_ = path;
    }
    // Up once it names itself on the root window; a loaded machine may take long to start it. One
    // that ends before that is started again, a few times.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int starts = 0; starts < 3 && !running_ && std::chrono::steady_clock::now() < deadline; ++starts) {
      if (!Start(display)) return;
      while (!running_ && std::chrono::steady_clock::now() < deadline) {
        if (test::RunCommand("DISPLAY=" + display + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
                .out.find("window id") != std::string::npos) {
          running_ = true;
          break;
        }
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = 0;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }
  ~TWindowManager() {
    if (pid_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!log_.empty()) ::unlink(log_.c_str());
  }
  bool Running() const { return running_; }
  // What openbox wrote, for a failure's message.
  std::string Output() const {
    return log_.empty() ? std::string() : test::RunCommand("tail -c 2000 " + test::ShellQuote(log_)).out;
  }

 private:
  bool Start(const std::string& display) {
    const std::string out = log_.empty() ? std::string("/dev/null") : test::ShellQuote(log_);
    const std::string command = "DISPLAY=" + display + " exec openbox --sm-disable >>" + out + " 2>&1";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = 0;
      return false;
    }
    return true;
  }

  pid_t pid_ = 0;
  bool running_ = false;
  std::string log_;
};

}  // namespace veldorin::crash
