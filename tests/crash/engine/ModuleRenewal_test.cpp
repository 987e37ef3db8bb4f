// The module registry at report time, in a real child program: debug data locked with a password
// opens with what the program's password handler answers, and a module file replaced on disk
// while the program runs leaves the report with the loaded image's names and data.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "crash/report/ELogFile.h"
#include "tests/crash/engine/DemoRun.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// A copy of the demo, in a folder of its own, whose data zvdata-gen writes anew with `options`.
fs::path DemoWithData(const TempDir& dir, const std::string& folder, const std::string& options) {
  const fs::path program = dir / folder / fs::path(REPORTER_DEMO).filename().string();
  fs::create_directories(program.parent_path());
  fs::copy_file(REPORTER_DEMO, program);
  const auto made = RunCommand(std::string(ZVDATA_GEN) + " " + options + " " + ShellQuote(program.string()));
  EXPECT_EQ(made.exitCode, 0) << made.out;
  return program;
}

// The call stack's rows of the entry (between its title and the modules' title).
std::string CallStackOf(const std::string& entry) {
  const std::size_t from = entry.find("Call Stack Information:");
  return entry.substr(from, entry.find("Modules Information:") - from);
}

// Debug data written with a password: the report's call stack names the raising routine's unit
// and line when the program's password handler answers that password, and not otherwise.
TEST(ReporterProtectedData, OpensWithTheRightPasswordOnly) {
  struct TCase {
    const char* Name;
    const char* Answer;
    bool Lines;
  };
  TempDir dir;
  const fs::path locked = DemoWithData(dir, "locked", "--description 'Reporter demo' --password segredo");
  for (const TCase& c : {TCase{"right password", "segredo", true}, TCase{"wrong password", "errada", false},
                         TCase{"no answer", "", false}}) {
    SCOPED_TRACE(c.Name);
    TempDir run;
    const test::TDemoRun result =
        test::RunDemoCopy(run, locked, "password", {{"ZV_PASSWORD", c.Answer}, {"ZV_LOG_SWITCHES", "48"}}, 20);
    SCOPED_TRACE(result.Errors);
    ASSERT_EQ(result.Entries.size(), 1u);
    const std::string stack = CallStackOf(result.Entries[0]);
    EXPECT_EQ(stack.find("|reporter_demo.cpp") != std::string::npos, c.Lines) << stack;
    EXPECT_EQ(stack.find("|RaiseInHandler") != std::string::npos, c.Lines) << stack;
  }
}

// A loaded library's file replaced on disk by an upgrade with other code (renamed over it, as a
// package upgrade does), or removed, after the reporter read it and before it raises: the report
// takes the library's routines, lines and data from the image the process runs, as addr2line
// reads the loaded file, never from the file now at its path.
TEST(ReporterChangedModule, KeepsTheNamesAndDataOfTheLoadedImage) {
  struct TCase {
    const char* Name;
    bool Replaced;  // else removed
  };
  for (const TCase& c : {TCase{"replaced by other code", true}, TCase{"removed", false}}) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const fs::path library = dir / "module_lib.so", upgrade = dir / "new" / "module_lib.so",
                   loaded = dir / "loaded" / "module_lib.so";
    fs::copy_file(MODULE_LIB, library);
    fs::create_directories(loaded.parent_path());
    fs::copy_file(MODULE_LIB, loaded);
    if (c.Replaced) {
      fs::create_directories(upgrade.parent_path());
      fs::copy_file(MODULE_LIB_UPGRADE, upgrade);
      // Older than the loaded file, as a package's file often is.
      fs::last_write_time(upgrade, fs::last_write_time(library) - std::chrono::hours(1));
    }
    const test::TDemoRun result = test::RunDemoCopy(
        dir, REPORTER_DEMO, "module " + ShellQuote(library.string()),
        {{"ZV_NEW_LIBRARY", c.Replaced ? upgrade.string() : "-"}, {"ZV_LOG_SWITCHES", "48"}}, 30);
    SCOPED_TRACE(result.Errors);
    ASSERT_EQ(result.Entries.size(), 1u);
    const std::string& entry = result.Entries[0];
    const std::size_t modules = entry.find("Modules Information:");
    ASSERT_NE(modules, std::string::npos);
    const std::string table = entry.substr(modules);
    EXPECT_NE(table.find("|Module library"), std::string::npos) << table.substr(0, 1500);
    EXPECT_EQ(table.find("|Upgraded library"), std::string::npos);
    const std::string stack = CallStackOf(entry);
    EXPECT_EQ(stack.find("UpgradeOnlyRoutine"), std::string::npos) << stack;
    std::smatch base;
    ASSERT_TRUE(std::regex_search(result.Errors, base, std::regex("module base: ([0-9a-f]+)")));
    // The raising routine's row, at the line addr2line gives on the loaded file.
    bool raised = false;
    std::istringstream lines(stack);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::vector<std::string> cells = test::RowCells(line);
      if (cells.size() != 6 || cells[1] != "module_lib.so" || cells[4] != "ModuleLibRaise") continue;
      raised = true;
      const std::uint64_t offset = std::stoull(cells[0], nullptr, 16) - std::stoull(base[1].str(), nullptr, 16);
      const std::string out = RunCommand("addr2line -f -e " + ShellQuote(loaded.string()) + " " +
                                         (std::ostringstream() << "0x" << std::hex << offset).str())
                                  .out;
      EXPECT_EQ(out.substr(0, out.find('\n')), "ModuleLibRaise") << out;
      EXPECT_EQ(std::atoi(out.c_str() + out.rfind(':') + 1), std::atoi(cells[5].c_str())) << line << "\n" << out;
    }
    EXPECT_TRUE(raised) << stack;
  }
}

}  // namespace
}  // namespace veldorin::crash
