// Runs a shell command for a test, feeding it bytes on standard input and capturing standard
// output; used to compare our codecs with real tools (md5sum, base64, python3, unzip).
#pragma once
#include <filesystem>
#include <string>

namespace veldorin::test {

struct CommandResult {
  int exitCode = -1;
  std::string out;
};

// Runs `command` through /bin/sh with `input` on stdin; stderr goes to the test's stderr.
CommandResult RunCommand(const std::string& command, const std::string& input = "");

// Single-quotes a path or word for /bin/sh.
std::string ShellQuote(const std::string& word);

// The source tree: VELDORIN_SOURCE_DIR when set, else found from this file's compiled-in path.
std::filesystem::path SourceDir();

}  // namespace veldorin::test
