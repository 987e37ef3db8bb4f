// The events a program's handlers see, in a real child program with the reporter, a library that
// carries its own reporter and forwards to the program's, and a component on the program's form:
// which events fire, in what order, and what the logged report then holds. Each case runs in its
// own child process with a 20 s bound.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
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
using test::ReadBytes;
using test::ShellQuote;
using test::TempDir;

constexpr int kBound = 20;

// Runs `scenario` of the demo; with `library`, a private copy of the test library is named after it.
test::TDemoRun RunCase(const TempDir& dir, const std::string& scenario, bool library,
                       const std::map<std::string, std::string>& env) {
  std::string arguments = scenario;
  if (library) {
    const fs::path copy = dir / "module_lib.so";
    fs::copy_file(MODULE_LIB, copy, fs::copy_options::overwrite_existing);
    arguments += " " + ShellQuote(copy.string());
  }
  return test::RunDemoCopy(dir, REPORTER_DEMO, arguments, env, kBound);
}

// The events the child told, in order.
std::vector<std::string> EventsOf(const std::string& errors) {
  std::vector<std::string> events;
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);)
    if (line.find("event: ") != std::string::npos) events.push_back(line);
  return events;
}

std::string Field(const std::string& entry, const std::string& id) {
  return TLogFile::FromText(entry + "\r\n\r\n\r\n").GetFieldValue(id, 0);
}

bool EndedNormally(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

struct TEventCase {
  const char* Name;
  const char* Scenario;
  bool Library;
  std::map<std::string, std::string> Env;
  std::vector<std::string> Events;
  std::size_t Logged;
  std::vector<std::string> CustomData;  // the report's custom-data lines, "name: value", in order
};

void PrintTo(const TEventCase& c, std::ostream* out) { *out << c.Name; }

const std::map<std::string, std::string> kEvents{{"ZV_EVENTS", "1"}};

const TEventCase kEventCases[] = {
    {"ButtonException", "button", false, kEvents, {"exception event: Falha no botão de teste"}, 1, {}},
    {"CaughtByTheProgram", "caught", false, kEvents, {"handled event: Apanhada pelo programa"}, 0, {}},
    {"CaughtByTheProgramWithOnlyAComponent",
     "caught",
     false,
     {{"ZV_EVENTS", "1"}, {"ZV_NO_PROGRAM_HANDLER", "1"}, {"ZV_COMPONENT", "1"}},
     {"component handled event: Apanhada pelo programa"},
     0,
     {}},
    {"CaughtInTheLibrary",
     "module-caught",
     true,
     kEvents,
     {"handled event: Falha na biblioteca", "module handled event: Falha na biblioteca"},
     0,
     {}},
    {"CaughtInTheLibraryWithoutTheProgramsHandler",
     "module-caught",
     true,
     {{"ZV_EVENTS", "1"}, {"ZV_NO_PROGRAM_HANDLER", "1"}},
     {"module handled event: Falha na biblioteca"},
     0,
     {}},
    {"ListEventsOfProgramLibraryAndComponentAddUp",
     "module-button",
     true,
     {{"ZV_EVENTS", "1"}, {"ZV_COMPONENT", "1"}, {"ZV_CUSTOM_DATA", "1"}},
     {"component event: Falha na biblioteca", "exception event: Falha na biblioteca",
      "module event: Falha na biblioteca"},
     1,
     {"Componente: 3", "Programa: 1", "Biblioteca: 2"}},
};

class ReporterEvents : public ::testing::TestWithParam<TEventCase> {};

TEST_P(ReporterEvents, FireInOrderAndTheReportHoldsWhatTheyGave) {
  const TEventCase& c = GetParam();
  TempDir dir;
  const test::TDemoRun run = RunCase(dir, c.Scenario, c.Library, c.Env);
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(EndedNormally(run.Status)) << run.Status;
  EXPECT_EQ(EventsOf(run.Errors), c.Events);
  ASSERT_EQ(run.Entries.size(), c.Logged);
  for (std::size_t i = 0; i < c.CustomData.size(); ++i) {
    const std::string id = "8." + std::to_string(i + 1);
    const std::string& line = c.CustomData[i];
    const std::string name = line.substr(0, line.find(':'));
    EXPECT_EQ(Field(run.Entries[0], id), line.substr(line.find(':') + 2)) << id;
    EXPECT_NE(run.Entries[0].find("  " + id + " " + name), std::string::npos) << id << " " << name;
  }
  if (c.CustomData.empty() && c.Logged > 0) {
    EXPECT_EQ(Field(run.Entries[0], "8.1"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReporterEvents, ::testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A filter of each kind, for every exception, that hands it back to the program unreported: kind
// 0 takes every exception, kind 1 only those a handler of the program catches, kind 2 only the
// others. Roads: a button's handler (the application's handler), a throw nothing catches (the raise
// hooks), a caught exception reported when its handler ends, and one the program catches and hands
// to the reporter itself.
struct TFilterCase {
  const char* Name;
  const char* Scenario;
  bool Handled;      // a handler of the program catches it
  bool EndsNormally;
};

void PrintTo(const TFilterCase& c, std::ostream* out) { *out << c.Name; }

const TFilterCase kFilterRoads[] = {
    {"Button", "button", false, true},
    {"Uncaught", "uncaught", false, false},
    {"CaughtAtEndOfHandler", "caught-end-of-except", true, true},
    {"CaughtAndReported", "reported", true, true},
};

class ReporterFilters : public ::testing::TestWithParam<std::tuple<TFilterCase, int>> {};

TEST_P(ReporterFilters, AFilterTakesTheExceptionsOfItsKindOnEveryRoad) {
  const auto& [road, kind] = GetParam();
  TempDir dir;
  const test::TDemoRun run =
      RunCase(dir, road.Scenario, false, {{"ZV_EVENTS", "1"}, {"ZV_FILTER_KIND", std::to_string(kind)}});
  SCOPED_TRACE(run.Errors);
  if (road.EndsNormally) {
    EXPECT_TRUE(EndedNormally(run.Status)) << run.Status;
  }
  const bool taken = kind == 0 || (kind == 1) == road.Handled;
  EXPECT_EQ(run.Entries.size(), taken ? 0u : 1u);
  if (!road.Handled) {
    EXPECT_EQ(run.Errors.find("exception event:") != std::string::npos, !taken);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ReporterFilters,
                         ::testing::Combine(::testing::ValuesIn(kFilterRoads), ::testing::Values(0, 1, 2)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).Name) + "Kind" +
                                  std::to_string(std::get<1>(info.param));
                         });

// A filter that lets the report go on leaves the end its stored terminate choice names: the
// program goes on (0) or ends with exit code 1 (1), either way once the report is in the log.
// Restarting (2) starts the demo again with the same filter, so it is left out here.
TEST(ReporterFilterEnd, AFiltersTerminateChoiceEndsTheProgramOnlyWhenItAsks) {
  const struct {
    const char* Choice;
    int ExitCode;
  } cases[] = {{"0", 0}, {"1", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Choice);
    TempDir dir;
    const test::TDemoRun run = RunCase(dir, "button", false, {{"ZV_FILTER_TERMINATE", c.Choice}});
    SCOPED_TRACE(run.Errors);
    ASSERT_TRUE(WIFEXITED(run.Status)) << run.Status;
    EXPECT_EQ(WEXITSTATUS(run.Status), c.ExitCode);
    EXPECT_EQ(run.Errors.find("program goes on") != std::string::npos, c.ExitCode == 0);
    EXPECT_EQ(run.Entries.size(), 1u);
  }
}

// The library's handler names the report's custom-data section through the options its record
// carries: the change reaches the report the program makes.
TEST(ReporterEventsOptions, ALibrarysHandlerChangesTheReportsOptions) {
  TempDir dir;
  const test::TDemoRun run = RunCase(dir, "module-button", true,
                                     {{"ZV_EVENTS", "1"}, {"ZV_CUSTOM_DATA", "1"}, {"ZV_LIBRARY_TITLE", "Dados da biblioteca"}});
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(EndedNormally(run.Status)) << run.Status;
  ASSERT_EQ(run.Entries.size(), 1u);
  EXPECT_NE(run.Entries[0].find("\r\nDados da biblioteca:\r\n"), std::string::npos);
  EXPECT_EQ(Field(run.Entries[0], "8.2"), "2");
}

// A library that forwards to the program asks for its options while it is being loaded: it gets
// those of its own module, which the program's record of it is made from, and the program goes on
// to report the library's raise.
TEST(ReporterEventsOptions, ALibraryThatForwardsHasItsOwnOptions) {
  TempDir dir;
  const test::TDemoRun run = RunCase(dir, "module-button", true, {{"ZV_EVENTS", "1"}, {"ZV_LIBRARY_OPTIONS", "1"}});
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(EndedNormally(run.Status)) << run.Status;
  EXPECT_NE(run.Errors.find("module forwards: 1"), std::string::npos);
  EXPECT_NE(run.Errors.find("module options: " + (dir / "module_lib.so").string() + "\n"), std::string::npos);
  ASSERT_EQ(run.Entries.size(), 1u);
  EXPECT_EQ(Field(run.Entries[0], "2.6"), "Falha na biblioteca.");
}

// A library reports an exception of its own while it is being loaded, in a process whose user the
// password file does not know (a directory user): the report looks the user up, which loads a
// name-service module, and the dynamic linker's lock is held by the loading thread. The report is
// made on that thread, and the load goes on. Hosts: a program with the reporter (the library
// forwards to it) and a program without one (Python, the library's own reporter reports).
struct TLoadCase {
  const char* Name;
  bool ProgramHasReporter;
};

void PrintTo(const TLoadCase& c, std::ostream* out) { *out << c.Name; }

class ReportWhileLoading : public ::testing::TestWithParam<TLoadCase> {};

TEST_P(ReportWhileLoading, IsMadeOnTheLoadingThreadAndTheLoadGoesOn) {
  const TLoadCase& c = GetParam();
  if (::geteuid() != 0 || test::RunCommand("command -v setpriv >/dev/null").exitCode != 0)
    GTEST_SKIP() << "needs root and setpriv to run as a user the password file does not know";
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const fs::path library = dir / "module_lib.so";
  fs::copy_file(MODULE_LIB, library);
  const std::string asStranger = "cd " + ShellQuote(dir.path().string()) +
                                 " && ZV_REPORT_AT_LOAD=1 QT_QPA_PLATFORM=offscreen timeout " + std::to_string(kBound) +
                                 " setpriv --reuid=48213 --regid=48213 --clear-groups ";
  std::string command;
  if (c.ProgramHasReporter) {
    fs::copy_file(REPORTER_DEMO, dir / "reporter_demo");
    command = asStranger + "./reporter_demo module-caught " + ShellQuote(library.string());
  } else {
    command = asStranger + "/usr/bin/python3 -c " +
              ShellQuote("import ctypes, sys; ctypes.CDLL(sys.argv[1]); print('host goes on', file=sys.stderr)") + " " +
              ShellQuote(library.string());
  }
  const test::CommandResult result = test::RunCommand(command + " 2>&1");
  SCOPED_TRACE(result.out);
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("module loaded after its report"), std::string::npos);
  if (c.ProgramHasReporter) {
    EXPECT_NE(result.out.find("module caught: Falha na biblioteca"), std::string::npos);
    const std::vector<std::string> entries = TLogFile((dir / "reporter_demo.elf").string(), true).Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(Field(entries[0], "2.6"), "Falha ao carregar a biblioteca.");
  } else {
    // A console host: the report goes to standard output.
    EXPECT_NE(result.out.find("host goes on"), std::string::npos);
    EXPECT_NE(result.out.find("2.6 Message       : Falha ao carregar a biblioteca."), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, ReportWhileLoading,
                         ::testing::Values(TLoadCase{"ProgramWithTheReporter", true},
                                           TLoadCase{"ProgramWithoutTheReporter", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A library reports an exception of its own while it is being unloaded: the report is made, and
// the process ends as it would without it (nothing of the reporter runs later from the unloaded
// code). Hosts: a program with the reporter (the library forwards to it) and one without (Python).
class ReportWhileUnloading : public ::testing::TestWithParam<TLoadCase> {};

TEST_P(ReportWhileUnloading, IsMadeAndTheProcessEndsAsItWouldWithoutIt) {
  const TLoadCase& c = GetParam();
  TempDir dir;
  const fs::path library = dir / "module_lib.so";
  fs::copy_file(MODULE_LIB, library);
  std::string command = "cd " + ShellQuote(dir.path().string()) +
                        " && ulimit -c 0 && ZV_REPORT_AT_UNLOAD=1 QT_QPA_PLATFORM=offscreen timeout " +
                        std::to_string(kBound) + " ";
  if (c.ProgramHasReporter) {
    fs::copy_file(REPORTER_DEMO, dir / "reporter_demo");
    command += "./reporter_demo module-unload " + ShellQuote(library.string());
  } else {
    command += "/usr/bin/python3 -c " +
               ShellQuote("import ctypes, sys, _ctypes; h = ctypes.CDLL(sys.argv[1]); _ctypes.dlclose(h._handle); "
                          "print('program goes on', file=sys.stderr)") +
               " " + ShellQuote(library.string());
  }
  const test::CommandResult result = test::RunCommand(command + " 2>&1");
  SCOPED_TRACE(result.out);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("module unloaded after its report"), std::string::npos);
  EXPECT_NE(result.out.find("program goes on"), std::string::npos);
  if (c.ProgramHasReporter) {
    const std::vector<std::string> entries = TLogFile((dir / "reporter_demo.elf").string(), true).Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(Field(entries[0], "2.6"), "Falha ao descarregar a biblioteca.");
  } else {
    EXPECT_NE(result.out.find("2.6 Message       : Falha ao descarregar a biblioteca."), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, ReportWhileUnloading,
                         ::testing::Values(TLoadCase{"ProgramWithTheReporter", true},
                                           TLoadCase{"ProgramWithoutTheReporter", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A handler of the reporter's own event faults while the report is made: the internal-error report
// names the exception being reported, its address, and the call stack of the fault.
TEST(ReporterInternalError, TheReportNamesTheLastExceptionAndTheFaultsCallStack) {
  TempDir dir;
  const test::TDemoRun run = RunCase(dir, "event-fault", false, {});
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(EndedNormally(run.Status)) << run.Status;
  ASSERT_TRUE(fs::exists(dir / "reporter_demo.log"));
  const std::string text = ReadBytes(dir / "reporter_demo.log");
  SCOPED_TRACE(text);
  EXPECT_NE(text.find("LastExcept: Exception\r\n"), std::string::npos);
  EXPECT_NE(text.find("Exception : EAccessViolation\r\n"), std::string::npos);
  const auto address = text.find("Address   : ");
  ASSERT_NE(address, std::string::npos);
  const std::string value = text.substr(address + 12, text.find("\r\n", address) - address - 12);
  EXPECT_NE(value.find_first_not_of('0'), std::string::npos) << value;
  const auto stack = text.find("Call Stack: ");
  ASSERT_NE(stack, std::string::npos);
  const std::string calls = text.substr(stack + 12);
  EXPECT_NE(calls.find("WriteThroughNull"), std::string::npos);
  EXPECT_LT(calls.find("WriteThroughNull"), calls.find("main"));
}

// The program's handled-exception handler throws: the reporter's internal-error report tells it,
// as it does for every other event's handler, and the program's own exception is caught as before.
TEST(ReporterInternalError, AThrowingHandledExceptionHandlerIsReported) {
  TempDir dir;
  const test::TDemoRun run = RunCase(dir, "handled-event-throws", false, {});
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(EndedNormally(run.Status)) << run.Status;
  EXPECT_NE(run.Errors.find("caught: Apanhada pelo programa"), std::string::npos);
  EXPECT_NE(run.Errors.find("program goes on"), std::string::npos);
  EXPECT_NE(run.Errors.find("[ERROR] - Section: 15 - "), std::string::npos);
  ASSERT_TRUE(fs::exists(dir / "reporter_demo.log"));
  const std::string text = ReadBytes(dir / "reporter_demo.log");
  SCOPED_TRACE(text);
  EXPECT_NE(text.find("Message   : Falha no aviso de exceção tratada\r\n"), std::string::npos);
  EXPECT_NE(text.find("Section   : 15\r\n"), std::string::npos);
  EXPECT_TRUE(run.Entries.empty());
}

}  // namespace
}  // namespace veldorin::crash
