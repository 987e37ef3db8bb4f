// Runs a demo program of the reporter from a private copy in a test's folder, so the log it
// writes beside itself is its own, and reads back what it said and logged.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "crash/report/ELogFile.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::test {

struct TDemoRun {
  int Status = 0;  // as waitpid gives it
  std::string Errors;
  std::vector<std::string> Entries;
};

// Copies an executable with its descriptor closed on exec, so a process another thread forks
// meanwhile does not keep it open for writing (its start would fail as "Text file busy").
inline void CopyExecutable(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::string bytes = ReadBytes(from);
  std::filesystem::remove(to);
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) throw std::runtime_error("cannot create " + to.string());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + to.string());
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Runs `demo` (copied into `dir`) with `arguments` and the environment given, offscreen, for at
// most `timeoutSeconds`.
inline TDemoRun RunDemoCopy(const TempDir& dir, const std::filesystem::path& demo, const std::string& arguments,
                            const std::map<std::string, std::string>& env = {}, int timeoutSeconds = 60) {
  namespace fs = std::filesystem;
  const fs::path program = dir / demo.filename().string();
  CopyExecutable(demo, program);
  std::string vars = "QT_QPA_PLATFORM=offscreen";
  for (const auto& [name, value] : env) vars += " " + name + "=" + ShellQuote(value);
  const fs::path errors = dir / "stderr.txt";
  const std::string command = "cd " + ShellQuote(dir.path().string()) + " && " + vars + " timeout " +
                              std::to_string(timeoutSeconds) + " " + ShellQuote(program.string()) + " " +
                              arguments + " 2>" + ShellQuote(errors.string()) + " >/dev/null";
  TDemoRun run;
  // A process another thread of the test forked while the copy was open for writing may still
  // hold it for a moment: the start is refused as "Text file busy" then, and tried again.
  for (int attempt = 0;; ++attempt) {
    run.Status = std::system(command.c_str());
    run.Errors = fs::exists(errors) ? ReadBytes(errors) : "";
    if (attempt == 20 || run.Errors.find("Text file busy") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const fs::path log = fs::path(program).replace_extension(".elf");
  if (fs::exists(log)) run.Entries = crash::TLogFile(log.string(), true).Entries();
  return run;
}

// The names `nm -D` gives to the defined function nearest below `offset` in a shared library.
inline std::vector<std::string> ExportedFunctionsBelow(const std::filesystem::path& library, std::uint64_t offset) {
  const std::string out = RunCommand("nm -D --defined-only " + ShellQuote(library.string())).out;
  std::uint64_t best = 0;
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t nl = out.find('\n', at);
    if (nl == std::string::npos) nl = out.size();
    const std::string line = out.substr(at, nl - at);
    at = nl + 1;
    // "0000000000001130 T name"
    if (line.size() < 20 || line[16] != ' ' || std::string("TWi").find(line[17]) == std::string::npos) continue;
    const std::uint64_t address = std::stoull(line.substr(0, 16), nullptr, 16);
    if (address > offset || address < best) continue;
    if (address > best) names.clear();
    best = address;
    names.push_back(line.substr(19));
  }
  return names;
}

}  // namespace veldorin::test
