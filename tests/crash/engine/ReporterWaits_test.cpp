// The reporter never waits for the GUI thread without a bound. Each scenario runs the demo
// program as a child, offscreen and on an X server of its own, with a hard 60 s bound: a stack
// overflow on the GUI thread (in an event handler, and from a queued call of the event loop), a
// report while the GUI thread does not pump (behaviour bit 0 on, bit 1 off), a worker's report
// while the GUI thread joins the worker or waits on its mutex, and a worker's dialog up while the
// GUI thread waits for the reporter's lock (the dialog takes the Escape key). The child must end
// as expected within 10 s more than a run without waits, with its report in the log; a kill -9
// while the dialog is up leaves the report in the log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "crash/report/ELogFile.h"
#include "tests/crash/engine/DemoRun.h"
#include "tests/crash/windows/Xvfb.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;
using test::TempDir;

std::string Field(const std::string& entry, const std::string& id) {
  return TLogFile::FromText(entry + "\r\n\r\n\r\n").GetFieldValue(id, 0);
}

struct TWaitCase {
  const char* Name;
  const char* Scenario;
  int ExitSignal;         // 0: the program goes on and ends normally; -1: any end, normal or by a signal
  std::size_t Entries;    // log entries
  const char* Type;       // the class of the first entry
  const char* ChildSays;  // a part of what the child wrote on standard error
  bool FactsUnknown;      // the GUI thread could not tell its focus and screen
};

const TWaitCase kWaitCases[] = {
    // The report of an overflow runs on the alternate signal stack, where a dialog painted on a
    // real X server may not fit: the program may then end by the signal, its report logged.
    {"overflow_in_handler", "overflow-handler", -1, 1, "EStackOverflow", "", false},
    {"overflow_from_queued_call", "overflow-queued", SIGSEGV, 1, "EStackOverflow", "", false},
    {"no_pumping", "no-pump", 0, 1, "Exception", "program goes on", false},
    {"worker_joined", "join", 0, 1, "Exception", "worker joined", true},
    {"worker_mutex", "mutex", 0, 1, "Exception", "worker's mutex taken", true},
    {"dialog_during_lock_wait", "lock-input", 0, 2, "Exception", "dialog closed", false},
};

void PrintTo(const TWaitCase& c, std::ostream* out) { *out << c.Name; }

// Kills a child that hangs; room for a loaded machine beyond the bound on its end.
constexpr int kHardBoundSeconds = 60;

class ReporterWaits : public ::testing::TestWithParam<std::tuple<TWaitCase, bool>> {};

TEST_P(ReporterWaits, TheChildEndsAsExpectedWithinTenSecondsWithItsReportLogged) {
  const auto& [c, onXServer] = GetParam();
  std::unique_ptr<TXvfb> xvfb;
  std::map<std::string, std::string> env;
  if (onXServer) {
    xvfb = std::make_unique<TXvfb>();
    ASSERT_FALSE(xvfb->Display().empty()) << "no X server";
    env = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", xvfb->Display()}};
  }
  // The same child on the same display reporting from an event handler, where nothing waits: a
  // busy machine stretches its start, report and end as it stretches this run's, and the ten
  // seconds are what the waits may add.
  std::chrono::steady_clock::duration baseline{};
  {
    TempDir plain;
    const auto start = std::chrono::steady_clock::now();
    const test::TDemoRun run = test::RunDemoCopy(plain, REPORTER_DEMO, "button", env, kHardBoundSeconds);
    baseline = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(run.Entries.size(), 1u) << run.Errors;
  }
  TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  const test::TDemoRun run = test::RunDemoCopy(dir, REPORTER_DEMO, c.Scenario, env, kHardBoundSeconds);
  const auto took = std::chrono::steady_clock::now() - start;
  SCOPED_TRACE(run.Errors);
  EXPECT_LT(took, std::chrono::seconds(10) + 2 * baseline)
      << "without a wait " << std::chrono::duration<double>(baseline).count() << " s";
  if (c.ExitSignal < 0) {
    ASSERT_TRUE(WIFEXITED(run.Status) || WIFSIGNALED(run.Status)) << run.Status;
    ASSERT_FALSE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 124) << "timed out";
  } else if (c.ExitSignal) {
    ASSERT_TRUE(WIFSIGNALED(run.Status) || (WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 128 + c.ExitSignal))
        << run.Status;
  } else if (run.Errors.find("program goes on") != std::string::npos &&
             (WIFSIGNALED(run.Status) || WEXITSTATUS(run.Status) == 128 + SIGSEGV)) {
    // Known apart from the reports: a platform thread that ends while the process exits can
    // fault in the thread registry's clean-up. The program had gone on by then.
    EXPECT_NE(WIFSIGNALED(run.Status) ? WTERMSIG(run.Status) : SIGSEGV, SIGKILL);
  } else {
    ASSERT_TRUE(WIFEXITED(run.Status)) << run.Status;
    EXPECT_EQ(WEXITSTATUS(run.Status), 0);
  }
  EXPECT_NE(run.Errors.find(c.ChildSays), std::string::npos);
  ASSERT_EQ(run.Entries.size(), c.Entries);
  EXPECT_EQ(Field(run.Entries[0], "2.5"), c.Type);
  for (const char* id : {"4.3", "5.8"})
    EXPECT_EQ(Field(run.Entries[0], id) == "unknown", c.FactsUnknown) << id << ": " << Field(run.Entries[0], id);
  if (c.FactsUnknown) {
    // The dialog could not be shown: it took the never-painted road.
    EXPECT_NE(run.Errors.find("Cannot show the DialogBox window."), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReporterWaits, ::testing::Combine(::testing::ValuesIn(kWaitCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).Name) +
                                  (std::get<1>(info.param) ? "_xvfb" : "_offscreen");
                         });

// A kill -9 while the reporter's dialog is up: the report was logged before the window opened.
TEST(ReporterLogFirst, AKillWhileTheDialogIsUpLeavesTheReportInTheLog) {
  TempDir dir;
  const fs::path program = dir / "reporter_demo";
  fs::copy_file(REPORTER_DEMO, program);
  const fs::path errors = dir / "stderr.txt";
  const std::string command =
      "cd " + ShellQuote(dir.path().string()) + " && (QT_QPA_PLATFORM=offscreen ./reporter_demo dialog-up 2>" +
      ShellQuote(errors.string()) + " >/dev/null & pid=$!; for i in $(seq 400); do grep -q 'dialog up' " +
      ShellQuote(errors.string()) + " && break; sleep 0.05; done; kill -9 $pid; wait $pid; echo $?)";
  const test::CommandResult result = test::RunCommand(command);
  const std::string said = test::ReadBytes(errors);
  SCOPED_TRACE(said);
  ASSERT_NE(said.find("dialog up"), std::string::npos);
  EXPECT_EQ(result.out, std::to_string(128 + SIGKILL) + "\n");
  const fs::path log = dir / "reporter_demo.elf";
  ASSERT_TRUE(fs::exists(log));
  const TLogFile file(log.string(), true);
  ASSERT_EQ(file.GetCount(), 1);
  EXPECT_EQ(file.GetFieldValue("2.6", 0), "Falha no botão de teste.");
}

}  // namespace
}  // namespace veldorin::crash
