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
#include <sstream>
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

// A defined function of a shared library's dynamic symbol table, as readelf lists it.
struct TExportedFunction {
  std::uint64_t Start = 0, Size = 0;
  std::string Name;  // without its version
};
inline std::vector<TExportedFunction> ExportedFunctions(const std::filesystem::path& library, bool demangled) {
  std::istringstream in(RunCommand("readelf -W --dyn-syms " + std::string(demangled ? "-C " : "") +
                                   ShellQuote(library.string()))
                            .out);
  std::vector<TExportedFunction> functions;
  for (std::string row; std::getline(in, row);) {
    // "  Num: Value Size Type Bind Vis Ndx Name", the name to the end of the row
    std::istringstream cells(row);
    std::string number, value, size, type, bind, visibility, section;
    if (!(cells >> number >> value >> size >> type >> bind >> visibility >> section)) continue;
    if ((type != "FUNC" && type != "IFUNC") || section == "UND" || number.back() != ':') continue;
    std::string name;
    std::getline(cells >> std::ws, name);
    functions.push_back({std::stoull(value, nullptr, 16), std::stoull(size, nullptr, 0), name.substr(0, name.find('@'))});
  }
  return functions;
}

// The names of those whose bytes hold `offset` (the library is linked at 0).
inline std::vector<std::string> ExportedFunctionsCovering(const std::filesystem::path& library, std::uint64_t offset,
                                                          bool demangled = false) {
  std::vector<std::string> names;
  for (const TExportedFunction& f : ExportedFunctions(library, demangled))
    if (offset >= f.Start && offset - f.Start < f.Size) names.push_back(f.Name);
  return names;
}

// The cells of a table row of a report ("|a|b|c|"), trimmed; empty for any other line.
inline std::vector<std::string> RowCells(const std::string& line) {
  std::vector<std::string> cells;
  if (line.empty() || line[0] != '|') return cells;
  std::size_t at = 1;
  while (at < line.size()) {
    std::size_t bar = line.find('|', at);
    if (bar == std::string::npos) break;
    std::string cell = line.substr(at, bar - at);
    cell.erase(cell.find_last_not_of(' ') + 1);
    cells.push_back(cell);
    at = bar + 1;
  }
  return cells;
}

// The call-stack rows of a report, in any thread, that name a procedure of a module without our
// debug data (any module but `program`) which readelf's dynamic symbol table does not place
// around the row's address; one line each, empty when there are none. `named` counts the rows
// that were named.
inline std::string ForeignNamesOutsideTheirFunctions(const std::string& entry, const std::string& program,
                                                     int* named = nullptr) {
  struct TModuleRow {
    std::uint64_t Handle;
    std::string Path;
  };
  std::map<std::string, TModuleRow> modules;
  std::vector<std::vector<std::string>> frames;
  std::istringstream lines(entry);
  bool inModules = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("Modules Information:")) inModules = true;
    if (line.starts_with("Processes Information:")) inModules = false;
    const std::vector<std::string> cells = RowCells(line);
    if (cells.size() == 7 && inModules && cells[0].size() == 16 && cells[0] != "Handle")
      modules[cells[1]] = {std::stoull(cells[0], nullptr, 16), cells[6] + "/" + cells[1]};
    else if (cells.size() == 6 && !inModules && cells[0].size() == 16 &&
             cells[0].find_first_not_of("0123456789ABCDEF") == std::string::npos)
      frames.push_back(cells);
  }
  std::map<std::string, std::vector<TExportedFunction>> exports;  // by path, mangled and demangled
  std::string wrong;
  for (const auto& cells : frames) {
    // address, module, unit, class, procedure, line
    const std::string procedure = cells[3].empty() ? cells[4] : cells[3] + "." + cells[4];
    if (cells[1] == program || procedure.empty() || procedure[0] == '+') continue;
    const auto module = modules.find(cells[1]);
    if (module == modules.end()) {
      wrong += cells[0] + " " + cells[1] + ": not among the modules\n";
      continue;
    }
    if (named) ++*named;
    const std::uint64_t offset = std::stoull(cells[0], nullptr, 16) - module->second.Handle;
    std::vector<TExportedFunction>& known = exports[module->second.Path];
    if (known.empty()) {
      known = ExportedFunctions(module->second.Path, false);
      for (TExportedFunction& f : ExportedFunctions(module->second.Path, true)) known.push_back(std::move(f));
    }
    bool covered = false;
    for (const TExportedFunction& f : known)
      if (offset >= f.Start && offset - f.Start < f.Size && f.Name.starts_with(procedure)) covered = true;
    if (!covered) wrong += cells[0] + " " + cells[1] + ": " + procedure + " does not hold it\n";
  }
  return wrong;
}

}  // namespace veldorin::test
