// The module registry at report time, in a real child program: debug data locked with a password
// opens with what the program's password handler answers, and a module file replaced on disk
// while the program runs is read again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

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

// A loaded library's file replaced on disk (as an upgrade does) before it raises: the report
// makes the library's record again from the new file (here the same library with another
// description). A file removed leaves the record as it was. Either way the raise is still
// reported by the library's routine.
TEST(ReporterChangedModule, IsReadAgainFromTheNewFile) {
  struct TCase {
    const char* Name;
    bool Replaced;  // else removed
    const char* Description;
  };
  for (const TCase& c : {TCase{"replaced", true, "Upgraded library"}, TCase{"removed", false, "Module library"}}) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const fs::path library = dir / "module_lib.so", upgrade = dir / "new" / "module_lib.so";
    fs::copy_file(MODULE_LIB, library);
    if (c.Replaced) {
      fs::create_directories(upgrade.parent_path());
      fs::copy_file(MODULE_LIB, upgrade);
      const auto made =
          RunCommand(std::string(ZVDATA_GEN) + " --description 'Upgraded library' " + ShellQuote(upgrade.string()));
      ASSERT_EQ(made.exitCode, 0) << made.out;
      // Older than the loaded file: only the date tells them apart.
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
    EXPECT_NE(table.find(std::string("|") + c.Description), std::string::npos) << table.substr(0, 1500);
    EXPECT_EQ(table.find(c.Replaced ? "|Module library" : "|Upgraded library"), std::string::npos);
    EXPECT_NE(CallStackOf(entry).find("|module_lib.cpp"), std::string::npos) << CallStackOf(entry);
    EXPECT_NE(CallStackOf(entry).find("|ModuleLibRaise"), std::string::npos);
  }
}

}  // namespace
}  // namespace veldorin::crash
