// Crashes the process cannot survive, each in a real child program with a hard time bound: a
// fault inside malloc after a heap overrun, the C library's aborts on a double free, an abort and
// a terminate on the reporter's own thread, a fault in library code while the dialog is up, eight
// threads faulting at once, a stack overflow. The child must end by the signal within 10 s, with
// the report in its log: registers real, and a call stack that names the faulting routine at the
// line addr2line gives. Without the reporter's care these hung for good.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "crash/report/ELogFile.h"
#include "tests/crash/capture/DemoRun.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

constexpr int kHardBoundSeconds = 20;

std::string Field(const std::string& entry, const std::string& id) {
  TLogFile log = TLogFile::FromText(entry + "\r\n\r\n\r\n");
  return log.GetFieldValue(id, 0);
}

struct TStackRow {
  std::string Address, Procedure;
  int Line = 0;
};

// The demo's rows of the exception thread's call stack.
std::vector<TStackRow> ExceptionThreadRows(const std::string& entry) {
  std::vector<TStackRow> rows;
  std::istringstream lines(entry);
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (line.find("|Exception Thread:") != std::string::npos) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.find("Thread:") != std::string::npos || line.rfind("---", 0) == 0) {
      if (!rows.empty() || line.find("Thread:") != std::string::npos) break;
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream split(line);
    std::string cell;
    while (std::getline(split, cell, '|')) cells.push_back(cell);
    // "", address, module, unit, class, procedure, line
    if (cells.size() < 7 || cells[2].find("reporter_demo") == std::string::npos) continue;
    auto trim = [](std::string s) {
      s.erase(s.find_last_not_of(" \r") + 1);
      return s;
    };
    TStackRow row;
    row.Address = trim(cells[1]);
    row.Procedure = trim(cells[5]);
    row.Line = std::atoi(cells[6].c_str());
    rows.push_back(row);
  }
  return rows;
}

// What addr2line says of a reported address of the demo: the routine and the line.
std::pair<std::string, int> Addr2Line(const fs::path& program, const std::string& stderrText,
                                      const std::string& hexAddress) {
  std::smatch m;
  if (!std::regex_search(stderrText, m, std::regex("base: ([0-9a-f]+)"))) return {"no base", 0};
  const std::uint64_t base = std::stoull(m[1].str(), nullptr, 16);
  const std::uint64_t address = std::stoull(hexAddress, nullptr, 16);
  char offset[32];
  std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(address - base));
  const std::string out = RunCommand("addr2line -f -C -e " + ShellQuote(program.string()) + " " + offset).out;
  const auto nl = out.find('\n');
  const auto colon = out.rfind(':');
  return {out.substr(0, nl), colon == std::string::npos ? 0 : std::atoi(out.c_str() + colon + 1)};
}

bool RegistersAreReal(const std::string& entry) {
  return std::regex_search(entry, std::regex("RAX: [0-9A-F]{16}")) &&
         std::regex_search(entry, std::regex("RIP: [0-9A-F]{16}"));
}

struct TTimedRun {
  test::TDemoRun Run;
  double Seconds = 0;
};

TTimedRun RunDemo(const TempDir& dir, const std::string& scenario) {
  const auto start = std::chrono::steady_clock::now();
  TTimedRun timed;
  timed.Run = test::RunDemoCopy(dir, REPORTER_DEMO, scenario, {}, kHardBoundSeconds);
  timed.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return timed;
}

// The child's end: by the signal itself, or by the shell's report of it.
bool EndedBySignal(int status, int signal) {
  if (WIFSIGNALED(status)) return WTERMSIG(status) == signal;
  return WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal;
}

struct TFatalCase {
  const char* Scenario;
  int Signal;
  const char* Type;
  const char* Message;    // a part of the reported message
  const char* Procedure;  // the faulting routine the call stack names
};

void PrintTo(const TFatalCase& c, std::ostream* out) { *out << c.Scenario; }

const TFatalCase kFatalCases[] = {
    {"malloc-fault", SIGSEGV, "EAccessViolation", "in module 'libc.so.6'", "MallocAfterOverrun"},
    {"double-free-small", SIGABRT, "EExternalException", "The program was aborted", "FreeTwice"},
    {"double-free-large", SIGABRT, "EExternalException", "The program was aborted", "FreeTwice"},
    {"abort-handler", SIGABRT, "EExternalException", "The program was aborted", "AbortOnHandlerThread"},
    {"terminate-handler", SIGABRT, "Exception", "Nada apanha esta", "TerminateOnHandlerThread"},
    {"library-fault-in-dialog", SIGSEGV, "EAccessViolation", "in module 'libc.so.6'", "FaultInLibrary"},
    {"eight-threads", SIGSEGV, "EAccessViolation", "in module 'libc.so.6'", "FaultInLibrary"},
    {"overflow-worker", SIGSEGV, "EStackOverflow", "Stack overflow", "Recurse"},
    // A thread that was running before the reporter started has its alternate stack too.
    {"early-thread-overflow", SIGSEGV, "EStackOverflow", "Stack overflow", "Recurse"},
};

class LastResort : public ::testing::TestWithParam<TFatalCase> {};

TEST_P(LastResort, TheProcessEndsByItsSignalWithTheFullReportInTheLog) {
  const TFatalCase& c = GetParam();
  TempDir dir;
  const TTimedRun timed = RunDemo(dir, c.Scenario);
  const test::TDemoRun& run = timed.Run;
  SCOPED_TRACE(run.Errors.substr(0, 3000));
  EXPECT_TRUE(EndedBySignal(run.Status, c.Signal)) << run.Status;
  EXPECT_LT(timed.Seconds, 10.0);
  const std::string* entry = nullptr;
  for (const std::string& e : run.Entries)
    if (Field(e, "2.5") == c.Type) entry = &e;
  ASSERT_NE(entry, nullptr) << run.Entries.size() << " entries";
  EXPECT_NE(Field(*entry, "2.6").find(c.Message), std::string::npos) << Field(*entry, "2.6");
  EXPECT_TRUE(RegistersAreReal(*entry));
  const std::vector<TStackRow> rows = ExceptionThreadRows(*entry);
  bool named = false;
  for (const TStackRow& row : rows) {
    if (row.Procedure != c.Procedure) continue;
    named = true;
    const auto [function, line] = Addr2Line(dir / "reporter_demo", run.Errors, row.Address);
    EXPECT_NE(function.find(c.Procedure), std::string::npos) << function;
    EXPECT_EQ(line, row.Line) << row.Address;
  }
  EXPECT_TRUE(named) << *entry;
}

INSTANTIATE_TEST_SUITE_P(Crashes, LastResort, ::testing::ValuesIn(kFatalCases),
                         [](const auto& info) {
                           std::string name = info.param.Scenario;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

// A foreign exception caught after one of the program's own: its report has the stack of its own
// raise, not the earlier one's, and so its own error id.
TEST(FreshStacks, ACaughtStoiFailureAfterAnEarlierExceptionHasItsOwnStack) {
  TempDir dir;
  const TTimedRun timed = RunDemo(dir, "stoi-after-caught");
  const test::TDemoRun& run = timed.Run;
  SCOPED_TRACE(run.Errors.substr(0, 3000));
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  ASSERT_EQ(run.Entries.size(), 2u);
  const std::string& own = run.Entries[0];
  const std::string& foreign = run.Entries[1];
  EXPECT_EQ(Field(foreign, "2.5"), "std::invalid_argument");
  EXPECT_NE(Field(own, "2.7"), Field(foreign, "2.7"));
  const std::vector<TStackRow> rows = ExceptionThreadRows(foreign);
  ASSERT_FALSE(rows.empty()) << foreign;
  for (const TStackRow& row : rows) EXPECT_NE(row.Procedure, "RaiseCaughtAndReport") << foreign;
  // Its first row is where the failing parse was called from, as addr2line tells it.
  const auto [function, line] = Addr2Line(dir / "reporter_demo", run.Errors, rows[0].Address);
  EXPECT_NE(function.find(rows[0].Procedure), std::string::npos) << function;
  EXPECT_EQ(line, rows[0].Line);
}

// A fault in an event handler is reported and the program goes on; a later exception that nothing
// catches ends it by SIGABRT, not by the earlier fault's SIGSEGV.
TEST(EndingSignal, AnUncaughtExceptionAfterAHandledFaultEndsBySigabrt) {
  TempDir dir;
  const TTimedRun timed = RunDemo(dir, "segv-then-uncaught");
  const test::TDemoRun& run = timed.Run;
  SCOPED_TRACE(run.Errors.substr(0, 3000));
  EXPECT_TRUE(EndedBySignal(run.Status, SIGABRT)) << run.Status;
  EXPECT_NE(run.Errors.find("program goes on"), std::string::npos);
  ASSERT_EQ(run.Entries.size(), 2u);
  EXPECT_EQ(Field(run.Entries[0], "2.5"), "EAccessViolation");
  EXPECT_EQ(Field(run.Entries[1], "2.6"), "Nada apanha esta.");
}

// A fork while a worker's report holds the reporter's lock: the child does not inherit the held
// lock; its own uncaught exception is reported and ends it by SIGABRT.
TEST(ForkDuringReport, TheChildReportsItsOwnExceptionAndEndsBySigabrt) {
  TempDir dir;
  const TTimedRun timed = RunDemo(dir, "fork-while-reporting");
  const test::TDemoRun& run = timed.Run;
  SCOPED_TRACE(run.Errors.substr(0, 3000));
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  EXPECT_NE(run.Errors.find("fork child ended by signal 6"), std::string::npos);
  ASSERT_EQ(run.Entries.size(), 1u);
  EXPECT_EQ(Field(run.Entries[0], "2.6"), "Primeira falha.");
  const fs::path childLog = dir / "forked" / "reporter_demo.elf";
  ASSERT_TRUE(fs::exists(childLog));
  const std::vector<std::string> childEntries = TLogFile(childLog.string(), true).Entries();
  ASSERT_EQ(childEntries.size(), 1u);
  EXPECT_EQ(Field(childEntries[0], "2.6"), "Nada apanha esta.");
}

}  // namespace
}  // namespace veldorin::crash
