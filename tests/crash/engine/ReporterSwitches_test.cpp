// The reporter's switches and start-up pieces, each in a child run of the demo program: the
// reporter switched off at run time leaves the exception to the class library's message box;
// behaviour bit 8 reports the exceptions the program catches, each once; the address-space
// reserve exists from start-up; log-switches bit 2 drops a log of another version; the e-mail
// address the user gives updates the entry that was in the log before the dialog; a component
// in a program without an active reporter warns only under a debugger.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <filesystem>
#include <string>
#include <vector>

#include "crash/report/ELogFile.h"
#include "tests/crash/engine/DemoRun.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string Field(const std::string& entry, const std::string& id) {
  return TLogFile::FromText(entry + "\r\n\r\n\r\n").GetFieldValue(id, 0);
}

std::vector<std::string> Messages(const test::TDemoRun& run) {
  std::vector<std::string> messages;
  for (const std::string& entry : run.Entries) messages.push_back(Field(entry, "2.6"));
  return messages;
}

bool EndedNormally(const test::TDemoRun& run) { return WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0; }

TEST(ReporterSwitches, SwitchedOffAtRunTimeTheClassLibrarysMessageBoxShowsTheException) {
  TempDir dir;
  const test::TDemoRun run = test::RunDemoCopy(dir, REPORTER_DEMO, "switched-off", {}, 20);
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(EndedNormally(run)) << run.Status;
  EXPECT_NE(run.Errors.find("message box: Falha no botão de teste"), std::string::npos);
  EXPECT_TRUE(run.Entries.empty());
}

TEST(ReporterSwitches, WithBehaviourBit8EveryCaughtExceptionIsReportedOnceAsHandled) {
  TempDir dir;
  const test::TDemoRun run = test::RunDemoCopy(dir, REPORTER_DEMO, "end-of-except", {}, 20);
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(EndedNormally(run)) << run.Status;
  // The program's own caught throw, a caught run-time error, and the exception the application's
  // handler reported (not again when its handler ends).
  EXPECT_EQ(Messages(run),
            (std::vector<std::string>{"Apanhada pelo programa.", "stoi.", "Falha no botão de teste."}));
  ASSERT_EQ(run.Entries.size(), 3u);
  EXPECT_EQ(Field(run.Entries[1], "2.5"), "std::invalid_argument");
}

TEST(ReporterSwitches, WithoutBehaviourBit8ACaughtExceptionIsNotReported) {
  TempDir dir;
  const test::TDemoRun run = test::RunDemoCopy(dir, REPORTER_DEMO, "caught", {}, 20);
  ASSERT_TRUE(EndedNormally(run)) << run.Status;
  EXPECT_TRUE(run.Entries.empty());
}

TEST(ReporterStartUp, TheAddressSpaceReserveIsMadeAtStartUp) {
  TempDir dir;
  const test::TDemoRun run = test::RunDemoCopy(dir, REPORTER_DEMO, "reserve", {}, 20);
  ASSERT_TRUE(EndedNormally(run)) << run.Status;
  EXPECT_NE(run.Errors.find("reserves: 1"), std::string::npos) << run.Errors;
}

// The handler thread runs above the program's priority, as far as the system allows.
TEST(ReporterStartUp, TheHandlerThreadRunsAtARaisedPriority) {
  TempDir dir;
  const test::TDemoRun run = test::RunDemoCopy(dir, REPORTER_DEMO, "priority", {}, 20);
  ASSERT_TRUE(EndedNormally(run)) << run.Status << run.Errors;
  int handler = 0, program = 0;
  ASSERT_EQ(std::sscanf(run.Errors.c_str() + run.Errors.find("handler nice"), "handler nice %d, program nice %d",
                        &handler, &program),
            2)
      << run.Errors;
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NICE, &limit), 0);
  const int lowest = geteuid() == 0 || limit.rlim_cur == RLIM_INFINITY ? -20 : 20 - static_cast<int>(limit.rlim_cur);
  EXPECT_EQ(handler, std::min(program, std::max(program - 5, lowest)));
}

// A log whose last entry names another version of the program: with log-switches bit 2 it is
// dropped before the new report is kept; without, the new report joins it.
TEST(ReporterLogVersion, ALogOfAnotherVersionIsDroppedOnlyWithLogSwitchesBit2) {
  for (const bool bit2 : {true, false}) {
    SCOPED_TRACE(bit2 ? "bit 2" : "no bit 2");
    TempDir dir;
    const test::TDemoRun first = test::RunDemoCopy(dir, REPORTER_DEMO, "button", {}, 20);
    ASSERT_EQ(first.Entries.size(), 1u) << first.Errors;
    const fs::path log = dir / "reporter_demo.elf";
    {
      TLogFile file(log.string(), false, TLogOpen::StreamExisting);
      std::string entry;
      file.ForEachStored([&](int, const std::string& stored) { return entry = stored, false; });
      SetFieldValueIn(entry, "1.3", "0.9.0.0", "Version Number");
      SetFieldValueIn(entry, "2.6", "Da versão anterior.", "Message");
      file.ReplaceStored(0, entry);
    }
    // Log-switches 0x34: the default ones and bit 2; 0x30 the default ones.
    const test::TDemoRun run =
        test::RunDemoCopy(dir, REPORTER_DEMO, "button", {{"ZV_LOG_SWITCHES", bit2 ? "52" : "48"}}, 20);
    SCOPED_TRACE(run.Errors);
    ASSERT_TRUE(EndedNormally(run)) << run.Status;
    if (bit2) {
      EXPECT_EQ(Messages(run), std::vector<std::string>{"Falha no botão de teste."});
    } else {
      EXPECT_EQ(Messages(run), (std::vector<std::string>{"Da versão anterior.", "Falha no botão de teste."}));
    }
  }
}

TEST(ReporterLogFirst, TheAddressTheUserGivesUpdatesTheEntryLoggedBeforeTheDialog) {
  TempDir dir;
  const test::TDemoRun run = test::RunDemoCopy(dir, REPORTER_DEMO, "email", {}, 20);
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(EndedNormally(run)) << run.Status;
  EXPECT_NE(run.Errors.find("entries while the dialog is up: 1"), std::string::npos);
  ASSERT_EQ(run.Entries.size(), 1u);
  EXPECT_EQ(Field(run.Entries[0], "3.3"), "ana@farmacia.test");
  EXPECT_EQ(Field(run.Entries[0], "2.6"), "Falha no botão de teste.");
}

// The demo's copy run plainly, then under gdb.
TEST(ReporterComponent, AComponentWithoutAnActiveReporterWarnsOnlyUnderADebugger) {
  TempDir dir;
  const test::TDemoRun plain = test::RunDemoCopy(dir, REPORTER_DEMO, "component", {}, 20);
  ASSERT_TRUE(EndedNormally(plain)) << plain.Errors;
  EXPECT_NE(plain.Errors.find("component made"), std::string::npos);
  EXPECT_EQ(plain.Errors.find("message box:"), std::string::npos) << plain.Errors;

  const std::string debugged =
      test::RunCommand("cd " + test::ShellQuote(dir.path().string()) +
                       " && QT_QPA_PLATFORM=offscreen timeout 60 gdb -q -batch -ex run --args ./reporter_demo component "
                       "2>&1")
          .out;
  EXPECT_NE(debugged.find("message box: \r\nYou are using a 'TZorvakLog' component in module \""), std::string::npos)
      << debugged;
  EXPECT_NE(debugged.find("NOTE: This warning appears only if the program is run from the IDE!"), std::string::npos);
  EXPECT_NE(debugged.find("component made"), std::string::npos);
}

}  // namespace
}  // namespace veldorin::crash
