/*
 * Shell helpers for tests. RunCommand gives a command to the shell through std::system, with stdin
 * and stdout redirected to files in a private TempDir, then reads stdout back. ShellQuote turns
 * any text into one shell word. SourceDir locates the source tree.
 */
#include "tests/support/Command.h"

#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace veldorin::test {

CommandResult RunCommand(const std::string& command, const std::string& input) {
  TempDir dir;
  const auto in = dir / "stdin";
  const auto out = dir / "stdout";
  WriteBytes(in, input);
  // The parentheses make the redirections apply to a whole pipeline, not just to its last command.
  const std::string full =
      "( " + command + " ) < " + ShellQuote(in.string()) + " > " + ShellQuote(out.string());
  const int status = std::system(full.c_str());
  CommandResult result;
  // The result is -1 when system itself fails or the shell did not exit normally; otherwise it is
  // the shell's exit status.
  result.exitCode = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  result.out = ReadBytes(out);
  return result;
}

std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::filesystem::path SourceDir() {
  const char* dir = std::getenv("VELDORIN_SOURCE_DIR");
  if (dir && *dir) return dir;
  // Without the variable (a test run by hand): this file's own place in the tree.
  const std::filesystem::path self(__FILE__);
  // __FILE__ names tests/support/Command.cpp, so three parent_path steps reach the tree root; this
  // only works when the path was compiled in as absolute.
  if (self.is_absolute()) return self.parent_path().parent_path().parent_path();
  throw std::runtime_error("VELDORIN_SOURCE_DIR is not set");
}

}  // namespace veldorin::test
