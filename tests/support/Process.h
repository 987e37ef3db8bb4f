// Runs a shell command for a test and returns what it printed on standard output.
#pragma once
#include <string>

namespace veldorin::test {

struct CommandResult {
  int exit_code = -1;
  std::string out;
};

CommandResult RunCommand(const std::string& command);

// Quotes a text for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace veldorin::test
