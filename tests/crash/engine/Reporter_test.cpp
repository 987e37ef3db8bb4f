// The reporter in a real child program: each scenario raises on one road (an event handler of a
// window, a real SIGSEGV, a division by zero, an uncaught throw, a throw in a worker thread, a
// throw the program catches); the test reads the log the child wrote, its exit and what it said,
// and asks addr2line where the reported address lies.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "crash/engine/EExports.h"
#include "crash/core/ECore.h"
#include "crash/report/ELogFile.h"
#include "crash/report/ELogXML.h"
#include "tests/crash/engine/DemoRun.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

using TChildRun = test::TDemoRun;

// Runs the demo from a private copy, so its log (beside the program) is its own.
TChildRun RunDemo(const TempDir& dir, const std::string& scenario, int timeoutSeconds = 60) {
  return test::RunDemoCopy(dir, REPORTER_DEMO, scenario, {}, timeoutSeconds);
}

std::string Field(const std::string& entry, const std::string& id) {
  TLogFile log = TLogFile::FromText(entry + "\r\n\r\n\r\n");
  return log.GetFieldValue(id, 0);
}

// The procedure addr2line names for a reported run-time address of the demo program.
std::string ProcedureAt(const fs::path& program, const std::string& stderrText, const std::string& hexAddress) {
  std::smatch m;
  if (!std::regex_search(stderrText, m, std::regex("base: ([0-9a-f]+)"))) return "no base";
  const std::uint64_t base = std::stoull(m[1].str(), nullptr, 16);
  const std::uint64_t address = std::stoull(hexAddress, nullptr, 16);
  char offset[32];
  std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(address - base));
  return RunCommand("addr2line -f -C -e " + ShellQuote(program.string()) + " " + offset + " | head -1").out;
}

struct TScenario {
  const char* Name;
  bool Logged;
  const char* Type;        // the class in the report
  const char* Message;     // a part of the reported message
  int ExitSignal;          // 0: a normal exit
  int ExitCode;
  const char* ChildSays;   // a part of what the child wrote on standard error
  const char* Raiser;      // the procedure addr2line finds at the reported address
};

const TScenario kScenarios[] = {
    {"button", true, "Exception", "Falha no botão de teste", 0, 0, "program goes on", "RaiseInHandler"},
    {"segv", true, "EAccessViolation", "Write of address 0000000000000000", 0, 0, "program goes on",
     "WriteThroughNull"},
    {"divzero", true, "EDivByZero", "Division by zero", 0, 0, "program goes on", "Divide"},
    {"uncaught", true, "Exception", "Nada apanha esta", SIGABRT, 0, "", "RaiseUncaught"},
    {"thread", true, "Exception", "Nada apanha esta", SIGABRT, 0, "", "RaiseUncaught"},
    {"caught", false, "", "", 0, 0, "handled event: Apanhada pelo programa", ""},
};

void PrintTo(const TScenario& s, std::ostream* out) { *out << s.Name; }

class ReporterRoads : public ::testing::TestWithParam<TScenario> {};

TEST_P(ReporterRoads, EachRoadLogsTheReportAndEndsAsTheOptionsSay) {
  const TScenario& s = GetParam();
  TempDir dir;
  const TChildRun run = RunDemo(dir, s.Name);
  SCOPED_TRACE(run.Errors);
  if (s.ExitSignal) {
    ASSERT_TRUE(WIFSIGNALED(run.Status) || (WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 128 + s.ExitSignal))
        << run.Status;
    if (WIFSIGNALED(run.Status)) {
      EXPECT_EQ(WTERMSIG(run.Status), s.ExitSignal);
    }
  } else {
    ASSERT_TRUE(WIFEXITED(run.Status)) << run.Status;
    EXPECT_EQ(WEXITSTATUS(run.Status), s.ExitCode);
  }
  EXPECT_NE(run.Errors.find(s.ChildSays), std::string::npos);
  if (!s.Logged) {
    EXPECT_TRUE(run.Entries.empty());
    return;
  }
  ASSERT_EQ(run.Entries.size(), 1u);
  const std::string& entry = run.Entries[0];
  EXPECT_EQ(Field(entry, "2.5"), s.Type);
  // The frames of Qt's event loop and of the C library are named only by an export that holds
  // the address.
  int named = 0;
  EXPECT_EQ(test::ForeignNamesOutsideTheirFunctions(entry, "reporter_demo", &named), "");
  if (std::string(s.Name) == "button") {
    EXPECT_GT(named, 0) << entry;
  }
  EXPECT_NE(Field(entry, "2.6").find(s.Message), std::string::npos) << Field(entry, "2.6");
  EXPECT_EQ(Field(entry, "2.8"), "1");
  EXPECT_NE(ProcedureAt(dir / "reporter_demo", run.Errors, Field(entry, "2.2")).find(s.Raiser), std::string::npos)
      << Field(entry, "2.2");
  // Real registers on every road: the instruction pointer at the reported address, a stack
  // pointer, and the memory dump of the code there.
  std::smatch rip, rsp;
  ASSERT_TRUE(std::regex_search(entry, rip, std::regex("RIP: ([0-9A-F]{16})"))) << entry;
  EXPECT_EQ(rip[1].str(), Field(entry, "2.2"));
  ASSERT_TRUE(std::regex_search(entry, rsp, std::regex("RSP: ([0-9A-F]{16})")));
  EXPECT_NE(rsp[1].str(), std::string(16, '0'));
  EXPECT_NE(entry.find("   " + rip[1].str() + ": "), std::string::npos) << "no memory dump";
  // The thread's flags: bit 1 of the register is always set.
  std::smatch efl;
  ASSERT_TRUE(std::regex_search(entry, efl, std::regex("EFL: ([0-9A-F]{16})"))) << entry;
  EXPECT_NE(std::stoull(efl[1].str(), nullptr, 16) & 2, 0u) << efl[1];
}

// A frame in a library without the program's debug data is named by the module and the function
// the library exports around its address, as readelf tells it; it has no unit and no line.
TEST(ForeignFrames, AreNamedByTheLibrarysExportedFunctionAroundTheAddress) {
  TempDir dir;
  const TChildRun run = RunDemo(dir, "foreign-callback");
  SCOPED_TRACE(run.Errors);
  ASSERT_EQ(run.Entries.size(), 1u);
  const std::string& entry = run.Entries[0];
  std::smatch base;
  ASSERT_TRUE(std::regex_search(run.Errors, base, std::regex("foreign base: ([0-9a-f]+)")));
  std::smatch row;
  ASSERT_TRUE(std::regex_search(
      entry, row, std::regex(R"(\|([0-9A-F]{16})\|libforeign_lib\.so *\| *\| *\|([^| ]+) *\| *\|)")))
      << entry;
  const std::vector<std::string> exported = test::ExportedFunctionsCovering(
      FOREIGN_LIB, std::stoull(row[1].str(), nullptr, 16) - std::stoull(base[1].str(), nullptr, 16));
  EXPECT_NE(std::find(exported.begin(), exported.end(), row[2].str()), exported.end()) << row[0];
  EXPECT_EQ(row[2].str(), "foreign_call");
}

// The program's file deleted, or replaced by another file (as an upgrade renames its new file
// over it), while it runs: a fault in an event handler is reported, the program goes on, and a
// later exception that nothing catches is reported too. Both entries go to the usual log, with the
// header and the program's frames and row a run with its file in place gives.
TEST(ProgramFileChanged, TheReportIsTheOneWithoutTheChange) {
  struct TRun {
    test::TDemoRun Result;
    std::vector<std::string> Logs;  // the files the run left beside the program
    std::string Folder;
    // A header field, the run's own folder written as "DIR".
    std::string Header(std::size_t entry, const char* id) const {
      std::string value = Field(Result.Entries[entry], id);
      if (const auto at = value.find(Folder); at != std::string::npos) value.replace(at, Folder.size(), "DIR");
      return value;
    }
  };
  const auto run = [](const std::string& change) {
    TempDir dir;
    TRun out;
    out.Folder = dir.path().string();
    // Two reports of a program whose file went: room for a loaded machine.
    out.Result = test::RunDemoCopy(dir, REPORTER_DEMO, "segv-then-uncaught", {{"ZV_BEFORE_CRASH", change}}, 120);
    for (const auto& file : fs::directory_iterator(dir.path()))
      if (file.path().extension() == ".elf" || file.path().string().find("deleted") != std::string::npos)
        out.Logs.push_back(file.path().filename().string());
    return out;
  };
  const TRun plain = run("");
  ASSERT_EQ(plain.Result.Entries.size(), 2u) << plain.Result.Errors;
  for (const char* change : {"delete", "replace"}) {
    SCOPED_TRACE(change);
    const TRun changed = run(change);
    SCOPED_TRACE(changed.Result.Errors);
    EXPECT_NE(changed.Result.Errors.find(std::string("before crash: ") + change), std::string::npos);
    EXPECT_EQ(changed.Logs, std::vector<std::string>{"reporter_demo.elf"});
    ASSERT_EQ(changed.Result.Entries.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      const std::string& entry = changed.Result.Entries[k];
      for (const char* field : {"1.2", "1.3", "1.5"}) EXPECT_EQ(changed.Header(k, field), plain.Header(k, field)) << field;
      // One row of the program among the modules.
      const std::size_t from = entry.find("Modules Information:");
      const std::string modules = entry.substr(from, entry.find("Processes Information:") - from);
      const std::regex program(R"(\|reporter_demo +\|)");
      EXPECT_EQ(std::distance(std::sregex_iterator(modules.begin(), modules.end(), program), std::sregex_iterator()), 1)
          << modules;
    }
    EXPECT_EQ(Field(changed.Result.Entries[0], "2.5"), "EAccessViolation");
    EXPECT_NE(changed.Result.Entries[0].find("|WriteThroughNull"), std::string::npos) << changed.Result.Entries[0];
    EXPECT_NE(changed.Result.Entries[1].find("|RaiseUncaught"), std::string::npos) << changed.Result.Entries[1];
    EXPECT_NE(changed.Result.Entries[1].find("|main"), std::string::npos);
  }
}

// The exception thread's header row names the thread after its role, id, priority and main mark;
// "Class=" belongs only to a thread object's class, which these threads have not.
struct THeaderCase {
  const char* Scenario;
  const char* Header;  // a pattern of the whole header row's text
};
void PrintTo(const THeaderCase& c, std::ostream* out) { *out << c.Scenario; }
const THeaderCase kHeaderCases[] = {
    {"button", R"(Exception Thread: ID=\d+; Priority=-?\d+; \[Main\] \(reporter_demo\))"},
    {"thread", R"(Exception Thread: ID=\d+; Priority=-?\d+ \(zv-requisicao\))"},
};
class ThreadHeaders : public ::testing::TestWithParam<THeaderCase> {};
TEST_P(ThreadHeaders, NameTheThreadInParenthesesAndNoClass) {
  const THeaderCase& c = GetParam();
  TempDir dir;
  const TChildRun run = RunDemo(dir, c.Scenario);
  SCOPED_TRACE(run.Errors);
  ASSERT_EQ(run.Entries.size(), 1u);
  std::smatch row;
  ASSERT_TRUE(std::regex_search(run.Entries[0], row, std::regex(R"(\|(Exception Thread:[^|\r]*?) *\|)")))
      << run.Entries[0];
  EXPECT_TRUE(std::regex_match(row[1].str(), std::regex(c.Header))) << row[1];
}
INSTANTIATE_TEST_SUITE_P(Roads, ThreadHeaders, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.Scenario); });

// A worker's report shows, below the worker's own stack, the stack of the thread that started it
// as it stood then: a block under the "Calling Thread" header whose rows name the routine that
// started the worker, at the line addr2line gives for the row's address.
TEST(ReporterCallingThread, TheWorkersReportShowsWhoStartedIt) {
  TempDir dir;
  const TChildRun run = RunDemo(dir, "calling-thread");
  SCOPED_TRACE(run.Errors);
  ASSERT_EQ(run.Entries.size(), 1u);
  const std::string& entry = run.Entries[0];
  const std::size_t header = entry.find("|Calling Thread: ID=0; Priority=??");
  ASSERT_NE(header, std::string::npos) << entry;
  // The worker's own block comes first and the calling block stands apart from it.
  EXPECT_LT(entry.find("|Exception Thread: "), header);
  const std::string block = entry.substr(header, entry.find("\r\n---", header) - header);
  EXPECT_EQ(block.find("RaiseUncaught"), std::string::npos) << block;
  std::smatch row;
  ASSERT_TRUE(std::regex_search(block, row, std::regex(R"(\|([0-9A-F]{16})\|[^|]*\|[^|]*\|[^|]*\|StartWorker *\|(\d+)\[)")))
      << block;
  std::smatch base;
  ASSERT_TRUE(std::regex_search(run.Errors, base, std::regex("base: ([0-9a-f]+)")));
  char offset[32];
  std::snprintf(offset, sizeof offset, "0x%llx",
                static_cast<unsigned long long>(std::stoull(row[1].str(), nullptr, 16) -
                                                std::stoull(base[1].str(), nullptr, 16)));
  const std::string said =
      RunCommand("addr2line -f -C -e " + ShellQuote((dir / "reporter_demo").string()) + " " + offset).out;
  EXPECT_NE(said.find("StartWorker"), std::string::npos) << said;
  EXPECT_NE(said.find("reporter_demo.cpp:" + row[2].str()), std::string::npos) << said << row[0];
}

// The XML export of that report names the calling block a calling thread, under the worker's
// own block, and xmllint reads the document.
TEST(ReporterCallingThread, TheXMLExportNamesTheCallingBlock) {
  TempDir dir;
  const TChildRun run = RunDemo(dir, "calling-thread");
  SCOPED_TRACE(run.Errors);
  ASSERT_EQ(run.Entries.size(), 1u);
  const std::string file = (dir / "report.xml").string();
  test::WriteBytes(file, LogEntryToXML(run.Entries[0], ""));
  ASSERT_EQ(RunCommand("xmllint --noout " + ShellQuote(file)).exitCode, 0);
  const auto count = [&](const std::string& path) {
    return Trim(RunCommand("xmllint --xpath " + ShellQuote("count(" + path + ")") + " " + ShellQuote(file)).out);
  };
  EXPECT_EQ(count("/Log/CallStack/ExceptionThread/CallingThread[@ID='0']"), "1");
  EXPECT_EQ(count("/Log/CallStack/ExceptionThread/CallingThread/Line[@Procedure='StartWorker']"), "1");
  EXPECT_EQ(count("//RunningThread[@ID='0']"), "0");
}

// A thread started by code running on a stack of its own making (nothing mapped above it) starts
// as any other: there is no creator's stack to copy there.
TEST(ReporterCallingThread, AThreadStartedFromAnOwnStackStartsWithoutACopy) {
  TempDir dir;
  const TChildRun run = RunDemo(dir, "thread-from-own-stack");
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  EXPECT_NE(run.Errors.find("thread started from its own stack"), std::string::npos);
  EXPECT_TRUE(run.Entries.empty());
}

// A fault inside the reporter's own handling goes to the internal-error report; the report of
// the first exception is still logged and the program goes on.
TEST(ReporterFaults, AFaultWhileReportingGoesToTheInternalErrorReport) {
  TempDir dir;
  const TChildRun run = RunDemo(dir, "event-fault");
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  EXPECT_NE(run.Errors.find("program goes on"), std::string::npos);
  ASSERT_EQ(run.Entries.size(), 1u);
  EXPECT_EQ(Field(run.Entries[0], "2.6"), "Falha no botão de teste.");
  ASSERT_TRUE(fs::exists(dir / "reporter_demo.log"));
  EXPECT_NE(ReadBytes(dir / "reporter_demo.log").find("Access violation"), std::string::npos);
}

// The custom-data event's lines become a section of the logged report after the general ones;
// a filter's message goes to the dialog only, the log keeps the real message.
TEST(ReporterSections, CustomDataJoinsTheReportAndAFilterMessageOnlyTheDialog) {
  TempDir dir;
  const TChildRun run = RunDemo(dir, "custom-data");
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  ASSERT_EQ(run.Entries.size(), 1u);
  const std::string& entry = run.Entries[0];
  EXPECT_EQ(Field(entry, "2.6"), "Falha no botão de teste.");
  EXPECT_EQ(entry.find("Mensagem do filtro"), std::string::npos);
  EXPECT_EQ(Field(entry, "8.1"), "123");
  EXPECT_EQ(Field(entry, "8.2"), "AB");
  EXPECT_NE(entry.find("  8.1 Pedido "), std::string::npos);
  EXPECT_LT(entry.find("  8.2 Estacao: AB"), entry.find("Call Stack Information:"));
  EXPECT_EQ(Field(entry, "9.1"), "Abri o pedido e cliquei em Gravar.");
}

// Eight threads throw 1,000 times each; every other throw is caught where it is raised, the
// rest by a handler above that hands it to the reporter. Nothing deadlocks, and each of the two
// errors has one log entry that counts all its reports. Four thousand full reports take minutes
// on a loaded machine: the bound catches a deadlock and stays within the suite's own per-test
// bound of 900 s.
TEST(ReporterStress, ManyThreadsRaisingAtOnceGiveOneEntryPerErrorWithItsCount) {
  TempDir dir;
  const TChildRun run = RunDemo(dir, "stress 1000", 850);
  SCOPED_TRACE(run.Errors.substr(0, 2000));
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  ASSERT_NE(run.Errors.find("stress done"), std::string::npos);
  ASSERT_EQ(run.Entries.size(), 2u);
  std::set<std::string> messages;
  for (const std::string& entry : run.Entries) {
    messages.insert(Field(entry, "2.6"));
    EXPECT_EQ(Field(entry, "2.8"), "2000");
  }
  EXPECT_EQ(messages, (std::set<std::string>{"Falha A.", "Falha B."}));
}

// A real offscreen window whose GUI thread computes for 3 s with a freeze time of 1 s: one report,
// from inside the blocking routine, and its window only once the thread answers again; so too
// when it freezes before its event loop ever ran, and when the first copy of the frozen thread
// fails (tried again while it stays frozen). A thread busy for 0.6 s at a time, or in 50 ms
// slices, is never reported.
struct TFreezeCase {
  const char* Name;
  std::size_t Reports;
};
void PrintTo(const TFreezeCase& c, std::ostream* out) { *out << c.Name; }

class ReporterFreeze : public ::testing::TestWithParam<TFreezeCase> {};

TEST_P(ReporterFreeze, AFrozenGuiThreadIsReportedOnceFromWhereItHangs) {
  const TFreezeCase& c = GetParam();
  TempDir dir;
  const TChildRun run = RunDemo(dir, c.Name);
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  EXPECT_NE(run.Errors.find("program goes on"), std::string::npos);
  ASSERT_EQ(run.Entries.size(), c.Reports);
  if (c.Reports == 0) return;
  const std::string& entry = run.Entries[0];
  EXPECT_EQ(Field(entry, "2.5"), "EFrozenApplication");
  EXPECT_NE(Field(entry, "2.6").find("The application seems to be frozen"), std::string::npos);
  EXPECT_NE(ProcedureAt(dir / "reporter_demo", run.Errors, Field(entry, "2.2")).find("BlockGuiThread"),
            std::string::npos)
      << Field(entry, "2.2");
  const auto unblocked = run.Errors.find("unblocked");
  // The reporter's window shows (and is answered) only once the GUI thread answers again.
  const auto window = run.Errors.find("dialog: ");
  ASSERT_NE(window, std::string::npos);
  EXPECT_LT(unblocked, window);
}

// The steps to reproduce are asked for after the detailed dialog only: the classic dialog has a
// box of its own for them, and a second window would ask again.
TEST(ReporterWindows, TheRequestForTheStepsFollowsOnlyTheDetailedDialog) {
  struct TCase {
    const char* reportSwitch;
    std::vector<std::string> windows;
  } cases[] = {{"2", {"Error occurred"}}, {"3", {"Error occurred", "Request"}}};
  for (const TCase& c : cases) {
    TempDir dir;
    const TChildRun run =
        test::RunDemoCopy(dir, REPORTER_DEMO, "button", {{"ZV_REPORT_SWITCH", c.reportSwitch}, {"ZV_LOG_SWITCHES", "0x32"}}, 60);
    SCOPED_TRACE(run.Errors);
    ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
    std::vector<std::string> windows;
    const std::regex shown("dialog: ([^\n]*)");
    for (auto it = std::sregex_iterator(run.Errors.begin(), run.Errors.end(), shown); it != std::sregex_iterator(); ++it)
      windows.push_back((*it)[1].str());
    EXPECT_EQ(windows, c.windows) << "report switch " << c.reportSwitch;
    EXPECT_EQ(run.Entries.size(), 1u);
  }
}

// Off as stored; the options' switch starts the detector and stops it within one probe and one
// sleep.
TEST(ReporterFreezeSwitch, TheOptionsSwitchStartsAndStopsTheDetector) {
  TempDir dir;
  const TChildRun run = RunDemo(dir, "freeze-switch");
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  EXPECT_NE(run.Errors.find("stored: 0"), std::string::npos);
  EXPECT_NE(run.Errors.find("switched on: 1"), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.Errors, m, std::regex("switched off: 0 in (\\d+) ms")));
  EXPECT_LE(std::stoi(m[1].str()), 100 + 150);  // a 50 ms sleep and a 50 ms probe, with slack
  EXPECT_TRUE(run.Entries.empty());
}

// Stopped while the report of a freeze waits for the GUI thread to show its window, by the
// program quitting or by the switch turned off on the GUI thread: the stop does not wait on a
// report that waits on it. The report is in the log all the same.
class ReporterFreezeStop : public ::testing::TestWithParam<const char*> {};

TEST_P(ReporterFreezeStop, AStopWhileAFreezeReportWaitsForTheGuiThreadEnds) {
  const std::string scenario = GetParam();
  TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  const TChildRun run = RunDemo(dir, scenario, 20);
  const auto took = std::chrono::steady_clock::now() - start;
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_NE(run.Errors.find("program goes on"), std::string::npos);
  ASSERT_EQ(run.Entries.size(), 1u);
  EXPECT_EQ(Field(run.Entries[0], "2.5"), "EFrozenApplication");
  if (scenario == "freeze-off") {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.Errors, m, std::regex("switched off: 0 in (\\d+) ms")));
    EXPECT_LE(std::stoi(m[1].str()), 3000);
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, ReporterFreezeStop, ::testing::Values("freeze-quit", "freeze-off"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

// 100 reports with behaviour bits 0x05 (every other thread paused) while workers allocate in
// arenas of their own and free each other's blocks, print through stdio, load and unload
// libraries, only compute, or wait in the kernel (a sleep, a condition variable, a read of a pipe,
// a line read through stdio from a pipe, which holds its stream's lock while it waits): nothing
// hangs, every worker is caught while a report's window is up (a busy machine may run one to a
// safe point only after the pause's start bound) and then does not move, and every one goes on
// after the last. The bound leaves room for a loaded machine.
TEST(ReporterPause, OtherThreadsStandStillWhileTheReportIsUp) {
  TempDir dir;
  const TChildRun run = RunDemo(dir, "paused-workers 100", 600);
  SCOPED_TRACE(run.Errors.substr(run.Errors.size() > 2000 ? run.Errors.size() - 2000 : 0));
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  EXPECT_NE(run.Errors.find("dialogs: 100\n"), std::string::npos);
  for (const char* worker : {"mixed 0", "mixed 1", "mixed 2", "mixed 3", "computes", "loads", "sleeps", "condition",
                             "pipe", "stream"})
    EXPECT_NE(run.Errors.find("worker " + std::string(worker) + ": moved in 0 dialogs, went on 1\n"), std::string::npos)
        << worker;
  EXPECT_FALSE(run.Entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Freezes, ReporterFreeze,
                         ::testing::Values(TFreezeCase{"freeze", 1}, TFreezeCase{"busy", 0},
                                           TFreezeCase{"freeze-early", 1}, TFreezeCase{"freeze-retry", 1}),
                         [](const auto& info) {
                           std::string name = info.param.Name;
                           std::erase(name, '-');
                           return name;
                         });

INSTANTIATE_TEST_SUITE_P(Roads, ReporterRoads, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace veldorin::crash

namespace veldorin::crash {
namespace {

TEST(ReporterExports, TheProgramsListEveryEntryPointInTheirDynamicTable) {
  for (const char* program : {REPORTER_DEMO, VELDORIN_PROGRAM}) {
    const std::string symbols = test::RunCommand(std::string("nm -D --defined-only ") + program).out;
    for (const TExportedEntry& entry : ExportedEntryPoints()) {
      const std::regex line("(^|\\n)[0-9a-f]+ T " + std::string(entry.Name) + "\\n");
      EXPECT_TRUE(std::regex_search(symbols, line)) << program << ": " << entry.Name;
    }
  }
}

// A library that carries its own reporter, loaded by the program: its copy installs nothing and
// the program's copy reports the library's raise once, naming the library's routine; the
// library's exported event is called with the report.
TEST(ReporterModules, ALibraryRaiseIsReportedOnceByTheProgramAndReachesTheLibrarysEvent) {
  TempDir dir;
  const fs::path library = dir / "module_lib.so";
  fs::copy_file(MODULE_LIB, library);
  const TChildRun run = test::RunDemoCopy(dir, REPORTER_DEMO, "module " + ShellQuote(library.string()), {}, 30);
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFSIGNALED(run.Status) || (WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 128 + SIGABRT))
      << run.Status;
  EXPECT_NE(run.Errors.find("module forwards: 1"), std::string::npos);
  const auto first = run.Errors.find("module event: Falha na biblioteca");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(run.Errors.find("module event:", first + 1), std::string::npos) << "event called twice";
  ASSERT_EQ(run.Entries.size(), 1u);
  const std::string& entry = run.Entries[0];
  EXPECT_NE(Field(entry, "2.6").find("Falha na biblioteca"), std::string::npos) << Field(entry, "2.6");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.Errors, m, std::regex("module base: ([0-9a-f]+)")));
  const std::uint64_t offset = std::stoull(Field(entry, "2.2"), nullptr, 16) - std::stoull(m[1].str(), nullptr, 16);
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(offset));
  const std::string where = RunCommand("addr2line -f -e " + ShellQuote(library.string()) + " " + hex).out;
  EXPECT_NE(where.find("ModuleLibRaise"), std::string::npos) << where;
  EXPECT_NE(where.find("module_lib.cpp:"), std::string::npos) << where;
  // The call stack names the library's routine with its unit and line, as addr2line does.
  std::smatch lineMatch;
  ASSERT_TRUE(std::regex_search(where, lineMatch, std::regex("module_lib\\.cpp:([0-9]+)")));
  const std::string line = lineMatch[1].str();
  const std::regex row("\\|" + Field(entry, "2.2") + "\\|[^|]*module_lib[^|]*\\|module_lib\\.cpp *\\| *\\|ModuleLibRaise *\\|" +
                       line + "\\[");
  EXPECT_TRUE(std::regex_search(entry, row)) << entry;
  EXPECT_NE(Field(entry, "2.3").find("module_lib"), std::string::npos) << Field(entry, "2.3");
}

}  // namespace
}  // namespace veldorin::crash
