/*
 * Runs a shell command through popen, reads all of its standard output and returns it with the
 * exit code, which is -1 when the command did not exit normally. ShellQuote wraps text in single
 * quotes, turning each embedded quote into '\''.
 */
#include "tests/support/Process.h"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

namespace veldorin::test {

CommandResult RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  CommandResult result;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.out.append(buf, n);
  int status = pclose(pipe);
  // pclose returns a wait status, which the W macros decode.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace veldorin::test
