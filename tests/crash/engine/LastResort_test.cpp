// Crashes the process cannot survive, each in a real child program with a hard time bound: a
// fault inside malloc after a heap overrun, the C library's aborts on a double free, an abort and
// a terminate on the reporter's own thread, a fault in library code while the dialog is up, eight
// threads faulting at once, a stack overflow. The child must end by the signal within the bound, with
// the report in its log: registers real, and a call stack that names the faulting routine at the
// line addr2line gives. Without the reporter's care these hung for good.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "crash/engine/ELastResortLog.h"
#include "crash/report/ELogFile.h"
#include "crash/report/EReport.h"
#include "crash/report/ELogXML.h"
#include "tests/crash/engine/DemoRun.h"
#include "tests/support/Command.h"
#include "tests/support/FullDisk.h"
#include "platform/win/Cp1252.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// A child that hangs is killed at the hard bound; one that ends is expected well within it. Both
// leave room for a machine loaded with other builds and tests: they catch a hang, not a speed.
constexpr int kHardBoundSeconds = 60;
constexpr double kEndBoundSeconds = 30.0;

std::string Field(const std::string& entry, const std::string& id) {
  TLogFile log = TLogFile::FromText(entry + "\r\n\r\n\r\n");
  return log.GetFieldValue(id, 0);
}

struct TStackRow {
  std::string Address, Procedure;
  int Line = 0;
};

// The rows of the exception thread's call stack in the module (by default the demo's own).
std::vector<TStackRow> ExceptionThreadRows(const std::string& entry, const std::string& module = "reporter_demo") {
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
    if (cells.size() < 7 || cells[2].find(module) == std::string::npos) continue;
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

// What addr2line says of a reported address of the demo: the routine that holds the frame and
// its line (the outermost of the inline frames, as a report row names them).
std::pair<std::string, int> Addr2Line(const fs::path& program, const std::string& stderrText,
                                      const std::string& hexAddress) {
  std::smatch m;
  if (!std::regex_search(stderrText, m, std::regex("base: ([0-9a-f]+)"))) return {"no base", 0};
  const std::uint64_t base = std::stoull(m[1].str(), nullptr, 16);
  const std::uint64_t address = std::stoull(hexAddress, nullptr, 16);
  char offset[32];
  std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(address - base));
  std::string out = RunCommand("addr2line -f -C -i -e " + ShellQuote(program.string()) + " " + offset).out;
  // Two lines a frame, innermost first: keep the last frame.
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(out.substr(at, nl - at));
  if (lines.size() < 2) return {"", 0};
  const std::string& where = lines[lines.size() - 1];
  const auto colon = where.rfind(':');
  return {lines[lines.size() - 2], colon == std::string::npos ? 0 : std::atoi(where.c_str() + colon + 1)};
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
};

class LastResort : public ::testing::TestWithParam<TFatalCase> {};

TEST_P(LastResort, TheProcessEndsByItsSignalWithTheFullReportInTheLog) {
  const TFatalCase& c = GetParam();
  TempDir dir;
  const TTimedRun timed = RunDemo(dir, c.Scenario);
  const test::TDemoRun& run = timed.Run;
  SCOPED_TRACE(run.Errors.substr(0, 3000));
  EXPECT_TRUE(EndedBySignal(run.Status, c.Signal)) << run.Status;
  EXPECT_LT(timed.Seconds, kEndBoundSeconds);
  const std::string* entry = nullptr;
  for (const std::string& e : run.Entries)
    if (Field(e, "2.5") == c.Type) entry = &e;
  ASSERT_NE(entry, nullptr) << run.Entries.size() << " entries";
  EXPECT_NE(Field(*entry, "2.6").find(c.Message), std::string::npos) << Field(*entry, "2.6");
  EXPECT_TRUE(RegistersAreReal(*entry));
  // A C-library frame (strlen's internal variant, the start code) is named only by an export
  // that holds its address.
  EXPECT_EQ(test::ForeignNamesOutsideTheirFunctions(*entry, "reporter_demo"), "");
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

// --- the roads where the helper cannot run as usual ---------------------------------------------

// Whether a crash here leaves a core file in the crashing process's folder; else why not.
std::string CoreFilesUnavailable() {
  std::ifstream in("/proc/sys/kernel/core_pattern");
  std::string pattern;
  std::getline(in, pattern);
  if (pattern.empty()) return "the core pattern cannot be read";
  if (pattern[0] == '|') return "core dumps go to the program " + pattern;
  if (pattern[0] == '/') return "core dumps go to " + pattern;
  rlimit core{};
  if (getrlimit(RLIMIT_CORE, &core) != 0 || (core.rlim_max != RLIM_INFINITY && core.rlim_max < (1u << 30)))
    return "the core size limit cannot be raised";
  return "";
}

bool HasCoreFile(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind("core", 0) == 0 && entry.file_size() > 0) return true;
  return false;
}

// How the test runs the demo: as it is, without /proc, on a full disk, killed by the test's
// shell with SIGSEGV once it waits, or with its log's folder open to all (1777) and a log
// planted there by another user.
enum class TWrap { None, NoProc, FullDisk, KillFromOutside, SharedFolder };

struct TRoadCase {
  const char* Name;
  const char* Scenario;
  const char* BeforeCrash;  // what the demo does to itself before it crashes (ZV_BEFORE_CRASH)
  TWrap Wrap;
  bool Full;                // the helper's full report; else the crashed thread's minimal entry
  const char* Procedure;    // the routine the call stack leads to
  const char* Type = "EAccessViolation";
  const char* Message = "in module 'libc.so.6'";  // a part of the reported message
  const char* Module = "reporter_demo";             // the module of the routine
  bool StdoutToFile = false;                        // its standard output goes to a file, not /dev/null
};

void PrintTo(const TRoadCase& c, std::ostream* out) { *out << c.Name; }

const TRoadCase kRoadCases[] = {
    // The program's own image starts the helper: its file's fate changes nothing.
    {"program_deleted", "malloc-fault", "delete", TWrap::None, true, "MallocAfterOverrun"},
    {"program_replaced_by_script", "malloc-fault", "replace", TWrap::None, true, "MallocAfterOverrun"},
    // No helper can run: the crashed thread writes the entry itself.
    {"proc_unavailable", "malloc-fault", "", TWrap::NoProc, false, "MallocAfterOverrun"},
    {"no_process_slot", "malloc-fault", "nproc", TWrap::None, false, "MallocAfterOverrun"},
    {"no_address_space", "malloc-fault", "as", TWrap::None, false, "MallocAfterOverrun"},
    // The log's folder is full: the helper saves in the per-user folder.
    {"full_disk", "malloc-fault", "", TWrap::FullDisk, true, "MallocAfterOverrun"},
    // A thread of the program that started before the reporter sleeps undisturbed, then faults.
    {"sleeping_early_thread", "early-sleep", "", TWrap::None, true, "FaultInLibrary"},
    // A signal sent by another process: who sent it, nothing of a fault.
    {"kill_segv_from_outside", "wait-for-kill", "", TWrap::KillFromOutside, true, "WaitToBeKilled",
     "EExternalException", "External exception: signal SIGSEGV sent by process "},
    {"kill_segv_from_outside_minimal", "wait-for-kill", "nproc", TWrap::KillFromOutside, false, "WaitToBeKilled",
     "EExternalException", "External exception: signal SIGSEGV sent by process "},
    // Faults in a library without the program's debug data, named by the library's exports.
    {"library_fault_named_function", "foreign-fault", "", TWrap::None, true, "foreign_measure", "EAccessViolation",
     "in module 'libforeign_lib.so'", "libforeign_lib.so"},
    {"library_overflow_main_thread", "foreign-overflow", "", TWrap::None, true, "foreign_recurse", "EStackOverflow",
     "Stack overflow", "libforeign_lib.so"},
    {"library_overflow_worker", "foreign-overflow-worker", "", TWrap::None, true, "foreign_recurse",
     "EStackOverflow", "Stack overflow", "libforeign_lib.so"},
    {"library_overflow_minimal", "foreign-overflow", "nproc", TWrap::None, false, "foreign_recurse", "EStackOverflow",
     "Stack overflow", "libforeign_lib.so"},
    // Every descriptor in use, or the limit lowered below all of them: the descriptors kept from
    // start-up, and the limit back up, let the helper or the entry write.
    {"no_free_descriptor", "malloc-fault", "nofile", TWrap::None, true, "MallocAfterOverrun"},
    {"descriptor_limit_below_all", "malloc-fault", "nofile-low", TWrap::None, true, "MallocAfterOverrun"},
    {"no_free_descriptor_minimal", "malloc-fault", "nofile,as", TWrap::None, false, "MallocAfterOverrun"},
    // Files limited to 8 KB: the helper's report does not fit and leaves nothing cut; the
    // crashed thread's entry does, and SIGSEGV still ends the process, not SIGXFSZ.
    {"file_size_limit", "malloc-fault", "fsize", TWrap::None, false, "MallocAfterOverrun"},
    // A log planted by another user in a folder open to all is left as it is: the report goes to
    // the per-user folder.
    {"planted_log_helper", "malloc-fault", "", TWrap::SharedFolder, true, "MallocAfterOverrun"},
    {"planted_log_minimal", "malloc-fault", "as", TWrap::SharedFolder, false, "MallocAfterOverrun"},
};

struct TRoadRun {
  int Status = -1;
  std::string Errors;
  fs::path Log;
  std::string Skipped;  // why the case cannot run here
  bool FullFolderClean = true;
  std::string Sender;   // the process that sent the signal, when the test sent one
  std::string Planted;  // what is wrong with the planted log afterwards, when one was planted
};

// The bytes, mode and owner of a file, to tell that nothing touched it.
std::string FileFacts(const fs::path& file) {
  struct stat st {};
  if (lstat(file.c_str(), &st) != 0) return "missing";
  return test::ReadBytes(file) + " mode " + std::to_string(st.st_mode & 07777) + " owner " + std::to_string(st.st_uid) +
         " inode " + std::to_string(st.st_ino);
}

// A folder open to all (1777) in `dir`, with "reporter_demo.elf" planted in it, readable and
// writable by all, by another user (nobody). Empty when this cannot be made here.
std::string PlantLog(const TempDir& dir, fs::path& shared, std::string& facts) {
  if (geteuid() != 0) return "planting a file as another user needs root";
  shared = dir / "shared";
  fs::create_directory(shared);
  chmod(dir.path().c_str(), 0755);
  chmod(shared.c_str(), 01777);
  const fs::path planted = shared / "reporter_demo.elf";
  const auto made = RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'umask 0; printf planted > " +
                               ShellQuote(planted.string()) + "' 2>&1");
  struct stat st {};
  if (made.exitCode != 0 || lstat(planted.c_str(), &st) != 0 || st.st_uid != 65534 || (st.st_mode & 0777) != 0666)
    return "no file can be planted as another user here: " + made.out;
  facts = FileFacts(planted);
  return "";
}

TRoadRun RunRoad(const TempDir& dir, const TRoadCase& c) {
  TRoadRun run;
  const fs::path program = dir / "reporter_demo";
  fs::copy_file(REPORTER_DEMO, program, fs::copy_options::overwrite_existing);
  const fs::path home = dir / "cfg";
  std::string vars = "QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=" + ShellQuote(home.string());
  if (*c.BeforeCrash) vars += std::string(" ZV_BEFORE_CRASH=") + c.BeforeCrash;
  std::string wrapper;
  if (c.Wrap == TWrap::NoProc) {
    if (RunCommand("unshare -m sh -c 'mount -t tmpfs none /proc' 2>&1").exitCode != 0) {
      run.Skipped = "no mount namespace can be made here (unshare -m needs root)";
      return run;
    }
    wrapper = "unshare -m sh -c 'mount -t tmpfs none /proc && exec \"$0\" \"$@\"' ";
  }
  run.Log = fs::path(program).replace_extension(".elf");
  const fs::path errors = dir / "stderr.txt";
  const auto command = [&](const std::string& extra) {
    return "cd " + ShellQuote(dir.path().string()) + " && ulimit -c unlimited 2>/dev/null; " + vars + extra +
           " timeout " + std::to_string(kHardBoundSeconds) + " " + wrapper + "./reporter_demo " + c.Scenario + " 2>" +
           ShellQuote(errors.string()) + " >" +
           (c.StdoutToFile ? ShellQuote((dir / "stdout.txt").string()) : std::string("/dev/null"));
  };
  if (c.Wrap == TWrap::FullDisk) {
    const fs::path statusFile = dir / "status";
    TempDir full;
    const int result = test::RunWithFullDisk(full.path(), [&] {
      const int status = std::system(command(" ZV_LOG_FOLDER=" + ShellQuote(full.path().string())).c_str());
      std::ofstream(statusFile) << status;
      // Nothing but the filler: no empty or cut log, no file left beside it.
      for (const auto& entry : fs::directory_iterator(full.path()))
        if (entry.path().filename() != "filler") return fprintf(stderr, "left: %s\n", entry.path().c_str()), false;
      return true;
    });
    if (result < 0) {
      run.Skipped = "no small file system can be mounted here";
      return run;
    }
    run.FullFolderClean = result == 0;
    std::ifstream(statusFile) >> run.Status;
    run.Log = home / "ZorvakLog" / "reporter_demo.elf";
  } else if (c.Wrap == TWrap::KillFromOutside) {
    const fs::path sender = dir / "sender";
    const std::string kill = "sh -c './reporter_demo " + std::string(c.Scenario) + " 2>" + ShellQuote(errors.string()) +
                             " >/dev/null & child=$!; until grep -q \"waiting for a signal\" " +
                             ShellQuote(errors.string()) + "; do sleep 0.05; done; echo $$ >" +
                             ShellQuote(sender.string()) + "; kill -SEGV $child; wait $child'";
    run.Status = std::system(("cd " + ShellQuote(dir.path().string()) + " && ulimit -c unlimited 2>/dev/null; " + vars +
                              " timeout " + std::to_string(kHardBoundSeconds) + " " + kill)
                                 .c_str());
    run.Sender = fs::exists(sender) ? test::ReadBytes(sender) : "";
    run.Sender.erase(run.Sender.find_last_not_of("\n") + 1);
  } else if (c.Wrap == TWrap::SharedFolder) {
    fs::path shared;
    std::string before;
    run.Skipped = PlantLog(dir, shared, before);
    if (!run.Skipped.empty()) return run;
    run.Status = std::system(command(" ZV_LOG_FOLDER=" + ShellQuote(shared.string())).c_str());
    run.Log = home / "ZorvakLog" / "reporter_demo.elf";
    const std::string after = FileFacts(shared / "reporter_demo.elf");
    if (after != before) run.Planted = "the planted log changed: " + after;
    for (const auto& entry : fs::directory_iterator(shared))
      if (entry.path().filename() != "reporter_demo.elf") run.Planted += " left: " + entry.path().string();
  } else {
    run.Status = std::system(command("").c_str());
  }
  run.Errors = fs::exists(errors) ? test::ReadBytes(errors) : "";
  return run;
}

class LastResortRoads : public ::testing::TestWithParam<TRoadCase> {};

TEST_P(LastResortRoads, TheProcessEndsByItsSignalWithItsCoreAndOneEntryInTheLog) {
  const TRoadCase& c = GetParam();
  TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  const TRoadRun run = RunRoad(dir, c);
  if (!run.Skipped.empty()) GTEST_SKIP() << run.Skipped;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SCOPED_TRACE(run.Errors.substr(0, 3000));
  EXPECT_TRUE(EndedBySignal(run.Status, SIGSEGV)) << run.Status;
  EXPECT_LT(seconds, kHardBoundSeconds);
  if (const std::string why = CoreFilesUnavailable(); why.empty())
    EXPECT_TRUE(HasCoreFile(dir.path())) << "no core file";
  else
    std::cerr << "core file not checked: " << why << "\n";
  EXPECT_TRUE(run.FullFolderClean);
  EXPECT_EQ(run.Planted, "");
  EXPECT_FALSE(fs::exists(dir / "script-ran")) << "the script in the program's place ran";
  if (std::string(c.Scenario) == "early-sleep") {
    std::smatch slept;
    ASSERT_TRUE(std::regex_search(run.Errors, slept, std::regex("slept ([0-9]+) ms"))) << run.Errors;
    EXPECT_GE(std::stoi(slept[1].str()), 5900) << "the sleep was cut short";
  }

  ASSERT_TRUE(fs::exists(run.Log)) << run.Log;
  // Whatever road wrote it, the log is its owner's alone.
  EXPECT_EQ(fs::status(run.Log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const TLogFile log(run.Log.string(), true);
  ASSERT_EQ(log.GetCount(), 1);
  const std::string& entry = log.Entries()[0];
  EXPECT_EQ(Field(entry, "2.5"), c.Type);
  EXPECT_NE(Field(entry, "2.6").find(c.Message), std::string::npos) << Field(entry, "2.6");
  if (c.Wrap == TWrap::KillFromOutside) {
    ASSERT_FALSE(run.Sender.empty());
    EXPECT_EQ(Field(entry, "2.6"),
              std::string(c.Message) + run.Sender + " (user " + std::to_string(getuid()) + ").");
  }
  EXPECT_TRUE(RegistersAreReal(entry)) << entry;
  // The exception thread's header names the thread in parentheses, never as a class.
  std::smatch header;
  ASSERT_TRUE(std::regex_search(entry, header, std::regex(R"(\|(Exception Thread:[^|\r]*?) *\|)"))) << entry;
  EXPECT_TRUE(std::regex_match(header[1].str(),
                               std::regex(R"(Exception Thread: ID=\d+; Priority=(-?\d+|\?\?)(; \[Main\])? \(reporter_demo\))")))
      << header[1];
  // Only the full report has the error id; the minimal entry says what it knows.
  EXPECT_EQ(!Field(entry, "2.7").empty(), c.Full) << entry;
  if (c.Full) {
    // The program as it started, whatever became of its file since: its name without the kernel's
    // mark, its compilation date, and one row among the modules, in its own folder (neither the
    // helper's alias folder nor a row of the helper's own image).
    EXPECT_EQ(Field(entry, "1.2"), (dir / "reporter_demo").string() + " - (Reporter demo)");
    EXPECT_FALSE(Field(entry, "1.5").empty());
    const std::size_t from = entry.find("Modules Information:");
    std::istringstream modules(entry.substr(from, entry.find("Processes Information:") - from));
    std::vector<std::string> folders;
    for (std::string line; std::getline(modules, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::vector<std::string> cells = test::RowCells(line);
      if (cells.size() == 7 && cells[1] == "reporter_demo") folders.push_back(cells[6]);
    }
    EXPECT_EQ(folders, std::vector<std::string>{fs::canonical(dir.path()).string()});
  }
  // The XML export reads it.
  EXPECT_NE(LogsToXMLDoc(log).find(c.Type), std::string::npos);

  const bool own = std::string(c.Module) == "reporter_demo";
  const std::vector<TStackRow> rows = ExceptionThreadRows(entry, c.Module);
  bool named = false;
  for (const TStackRow& row : rows) {
    if (c.Full && !own) {
      // The function the library exports around the address, as readelf tells it.
      std::smatch base;
      ASSERT_TRUE(std::regex_search(run.Errors, base, std::regex("foreign base: ([0-9a-f]+)"))) << run.Errors;
      const std::vector<std::string> exported = test::ExportedFunctionsCovering(
          FOREIGN_LIB, std::stoull(row.Address, nullptr, 16) - std::stoull(base[1].str(), nullptr, 16));
      EXPECT_NE(std::find(exported.begin(), exported.end(), row.Procedure), exported.end()) << row.Address;
      EXPECT_EQ(row.Line, 0);
      if (row.Procedure == c.Procedure) named = true;
    } else if (c.Full) {
      if (row.Procedure != c.Procedure) continue;
      named = true;
      const auto [function, line] = Addr2Line(REPORTER_DEMO, run.Errors, row.Address);
      EXPECT_NE(function.find(c.Procedure), std::string::npos) << function;
      EXPECT_EQ(line, row.Line) << row.Address;
    } else if (row.Procedure.rfind("+0x", 0) == 0) {
      // Module + offset: addr2line names the routine of the return address.
      const std::string out =
          RunCommand("addr2line -f -C -e " + ShellQuote(own ? REPORTER_DEMO : FOREIGN_LIB) + " " + row.Procedure.substr(1))
              .out;
      if (out.find(c.Procedure) != std::string::npos) named = true;
    }
  }
  EXPECT_TRUE(named) << entry;
}

INSTANTIATE_TEST_SUITE_P(Roads, LastResortRoads, ::testing::ValuesIn(kRoadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- the in-process road when the system runs short -------------------------------------------

// A report the process makes itself (an uncaught exception, a fault in the program's own code)
// while the system runs short: the process ends by its own signal, never by SIGXFSZ; no log is
// left cut; a place that cannot take the report whole has none of it, and the warning names
// every place tried.
struct TShortCase {
  const char* Name;
  const char* Scenario;
  const char* BeforeCrash;
  int Signal;           // the process's own end
  bool Shared;          // its log's folder open to all, with a log planted there by another user
  const char* Message;  // a part of the report's message in the log; "" when no place takes it
  bool PerUser;         // the report is in the per-user folder
  bool StdoutToFile = false;  // the console's report goes to a file under the same limit
};

void PrintTo(const TShortCase& c, std::ostream* out) { *out << c.Name; }

const TShortCase kShortCases[] = {
    {"own_fault_no_free_descriptor", "own-fault", "nofile", SIGSEGV, false, "Access violation", false},
    {"uncaught_file_size_limit", "uncaught", "fsize", SIGABRT, false, "", false},
    {"own_fault_file_size_limit", "own-fault", "fsize", SIGSEGV, false, "", false},
    {"uncaught_file_size_limit_output_to_file", "uncaught", "fsize", SIGABRT, false, "", false, true},
    {"uncaught_planted_log", "uncaught", "", SIGABRT, true, "Nada apanha esta", true},
};

class ShortOfResources : public ::testing::TestWithParam<TShortCase> {};

TEST_P(ShortOfResources, TheReportIsWholeOrNowhereAndTheProcessEndsByItsOwnSignal) {
  const TShortCase& c = GetParam();
  TempDir dir;
  TRoadCase road{c.Name, c.Scenario, c.BeforeCrash, c.Shared ? TWrap::SharedFolder : TWrap::None, true, ""};
  road.StdoutToFile = c.StdoutToFile;
  const TRoadRun run = RunRoad(dir, road);
  if (!run.Skipped.empty()) GTEST_SKIP() << run.Skipped;
  SCOPED_TRACE(run.Errors.substr(0, 3000));
  EXPECT_TRUE(EndedBySignal(run.Status, c.Signal)) << run.Status;
  EXPECT_EQ(run.Planted, "");
  const fs::path own = dir / "reporter_demo.elf", perUser = dir / "cfg" / "ZorvakLog" / "reporter_demo.elf";
  // Nothing half-made is left beside either log.
  for (const fs::path& folder : {dir.path(), perUser.parent_path()}) {
    if (!fs::exists(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_NE(entry.path().filename().string()[0], '.') << "left: " << entry.path();
  }
  if (!*c.Message) {
    EXPECT_FALSE(fs::exists(own)) << test::ReadBytes(own).size() << " bytes left";
    EXPECT_FALSE(fs::exists(perUser));
    // A console report that could not be written keeps the report out of the log as well, and
    // says so; otherwise both logs were tried.
    EXPECT_NE(run.Errors.find(c.StdoutToFile ? std::string("Console: the report could not be written") : perUser.string()),
              std::string::npos)
        << "no warning";
    return;
  }
  const fs::path log = c.PerUser ? perUser : own;
  ASSERT_TRUE(fs::exists(log)) << log;
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::vector<std::string> entries = TLogFile(log.string(), true).Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(Field(entries[0], "2.6").find(c.Message), std::string::npos) << Field(entries[0], "2.6");
  if (c.PerUser) {
    EXPECT_NE(run.Errors.find(perUser.string()), std::string::npos) << "no warning names the per-user log";
  }
}

INSTANTIATE_TEST_SUITE_P(InProcess, ShortOfResources, ::testing::ValuesIn(kShortCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The helper gets only what it needs: its socket besides the standard three; never the files the
// program holds open (the desk's database), and its report still comes.
TEST(LastResortHelper, InheritsOnlyItsSocket) {
  TempDir dir;
  const fs::path list = dir / "helper-fds.txt";
  const test::TDemoRun run = test::RunDemoCopy(
      dir, REPORTER_DEMO, "malloc-fault", {{"ZV_BEFORE_CRASH", "open-database"}, {"ZV_HELPER_FDS", list.string()}},
      kHardBoundSeconds);
  SCOPED_TRACE(run.Errors.substr(0, 3000));
  EXPECT_TRUE(EndedBySignal(run.Status, SIGSEGV)) << run.Status;
  ASSERT_TRUE(fs::exists(list));
  const std::string fds = test::ReadBytes(list);
  EXPECT_EQ(fds.find("desk.fdb"), std::string::npos) << fds;
  int count = 0;
  std::istringstream lines(fds);
  for (std::string line; std::getline(lines, line);) {
    const int fd = std::atoi(line.c_str());
    // The standard three, the socket, and the listing's own file and folder.
    if (fd > 2 && line.find("socket:") == std::string::npos && line.find("/proc/") == std::string::npos &&
        line.find(list.string()) == std::string::npos)
      ++count;
  }
  EXPECT_EQ(count, 0) << fds;
  ASSERT_EQ(run.Entries.size(), 1u);
  EXPECT_EQ(Field(run.Entries[0], "2.5"), "EAccessViolation");
}

// A thread that was running before the reporter started is left undisturbed, so it has no
// alternate stack: its stack overflow cannot run any handler and ends the process by SIGSEGV's
// default action, as without the reporter, within the bound and without a hang.
TEST(EarlyThreadOverflow, EndsTheProcessBySigsegv) {
  TempDir dir;
  const TTimedRun timed = RunDemo(dir, "early-thread-overflow");
  SCOPED_TRACE(timed.Run.Errors.substr(0, 3000));
  EXPECT_TRUE(EndedBySignal(timed.Run.Status, SIGSEGV)) << timed.Run.Status;
  EXPECT_LT(timed.Seconds, kEndBoundSeconds);
}

// The entry's texts are read as the full log reads them: a byte that starts no UTF-8 character (a
// stray Windows-1252 letter, an overlong NUL, a cut form) stays as it is; none turns into a
// control character or cuts the text short. Written by a child, as a crashed thread writes it.
TEST(LastResortEntry, KeepsBytesThatAreNotUtf8AsTheFullLogDoes) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"overlong NUL", "a\xC0\x80z"},
      {"stray Windows-1252 letter", "S\xE3o Paulo"},
      {"cut form", "fim \xE2\x82"},
      {"valid text", "a\xC3\xA7\xC3\xA3o \xE2\x82\xAC \xE4\xB8\xAD"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string log = (dir / "log.txt").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(10);
      PrepareMinimalLog();
      TMinimalFacts facts;
      facts.Signal = SIGSEGV;
      facts.ClassName = "EBrokenText";
      facts.Message = c.text;
      facts.Program = c.text;
      _exit(WriteMinimalEntry(facts, log.c_str(), nullptr) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": " << status;
    const std::string bytes = test::ReadBytes(log);
    // Both texts, as the full log stores them, each up to its line's end.
    const std::string stored = win::Utf8ToCp1252(c.text) + "\r\n";
    const std::size_t program = bytes.find("Name/Description");
    const std::size_t message = bytes.find("Message");
    ASSERT_NE(program, std::string::npos) << c.name << ":\n" << bytes;
    ASSERT_NE(message, std::string::npos) << c.name << ":\n" << bytes;
    EXPECT_EQ(bytes.find(stored, program), bytes.find("\r\n", program) + 2 - stored.size()) << c.name;
    EXPECT_EQ(bytes.find(stored, message), bytes.find("\r\n", message) + 2 - stored.size()) << c.name;
    EXPECT_TRUE(std::none_of(bytes.begin(), bytes.end(), [](char b) { return b >= 0 && b < 0x20 && b != '\r' && b != '\n'; }))
        << c.name;
  }
}

// The minimal entry, written by a child as a crashed thread writes it, while this process holds
// a log's lock past the entry's wait, as a writer that hangs in the middle of its save: the held
// log stays the very file it was (its writer's entries are not lost to a deleted file), and the
// entry goes to the per-user log, or, when that is held too, to a file of its own beside the log.
TEST(LastResortEntry, NeverReplacesALogThatAnotherWriterHoldsLocked) {
  struct TCase {
    const char* name;
    bool fallbackHeld;
  };
  for (const TCase c : {TCase{"log held", false}, TCase{"log and per-user log held", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "own");
    fs::create_directories(dir / "per-user");
    const fs::path log = dir / "own" / "demo.elf", fallback = dir / "per-user" / "demo.elf";
    const std::string before = "ZorvakLog 6.0.21\r\n\r\nA report of the writer that holds the log.\r\n|-|\r\n\r\n\r\n\r\n";
    std::vector<int> held;
    for (const fs::path& file : {log, fallback}) {
      if (file == fallback && !c.fallbackHeld) continue;
      test::WriteBytes(file, before);
      const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(flock(fd, LOCK_EX), 0);
      held.push_back(fd);
    }
    struct stat heldState {};
    ASSERT_EQ(stat(log.c_str(), &heldState), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(kHardBoundSeconds);
      PrepareMinimalLog();
      TMinimalFacts facts;
      facts.Signal = SIGSEGV;
      facts.ClassName = "EHeldLog";
      facts.Message = "Escrita ao lado.";
      _exit(WriteMinimalEntry(facts, log.c_str(), fallback.c_str()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat after {};
    ASSERT_EQ(stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, heldState.st_ino) << "the held log was replaced";
    EXPECT_EQ(test::ReadBytes(log), before);
    const fs::path own = dir / "own" / ("demo." + std::to_string(child) + ".elf");
    const fs::path taker = c.fallbackHeld ? own : fallback;
    if (c.fallbackHeld) {
      EXPECT_EQ(test::ReadBytes(fallback), before);
    }
    EXPECT_EQ(fs::exists(own), c.fallbackHeld);
    ASSERT_TRUE(fs::exists(taker)) << taker;
    const std::vector<std::string> entries = TLogFile(taker.string(), true).Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(Field(entries[0], "2.6"), "Escrita ao lado.");
    EXPECT_EQ(fs::status(taker).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    for (const int fd : held) close(fd);
  }
}


// The minimal entry is the full report cut to what a crashed process still knows, written by a
// child as a crashed thread writes it: its header is the full report's general sections with the
// other lines switched off (the same banner, titles, numbers and alignment), the sections it
// cannot fill keep the full report's switched-off titles, and its registers are the full report's.
TEST(LastResortEntry, IsTheFullReportCutToWhatACrashedProcessKnows) {
  using R = TReportRegisters;
  R registers;
  for (std::size_t r = 0; r < R::Count; ++r) registers.Values[r] = 0x0123456789ABCDEFull * (r + 1);
  registers.Values[R::RIP] = 0x10;  // in no module: the call stack has no rows
  registers.Values[R::RSP] = 0;
  TMinimalFacts facts;
  facts.Signal = SIGSEGV;
  facts.ClassName = "EBroken";
  facts.Message = "Uma falha na requisi\xC3\xA7\xC3\xA3o de insumos do balc\xC3\xA3o.";
  facts.Registers = registers.Values.data();
  facts.ThreadId = 4242;
  facts.StartDate = "2026-12-13 10:00:00";
  facts.Program = "/opt/veldorin/veldorin - (Desk)";
  facts.Parameters = "-x";
  TempDir dir;
  const std::string log = (dir / "log.txt").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(kHardBoundSeconds);
    PrepareMinimalLog();
    _exit(WriteMinimalEntry(facts, log.c_str(), nullptr) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::vector<std::string> entries = TLogFile(log, true).Entries();
  ASSERT_EQ(entries.size(), 1u);
  const std::string& entry = entries[0];

  TZorvakModuleOptions options("");
  options.SetLogSwitches(0);
  TReportFields shown{};
  TReportSources sources;
  sources.Options = &options;
  sources.Context = registers;
  const std::pair<TReportField, std::string> values[] = {
      {kFieldStartDate, facts.StartDate},
      {kFieldAppName, facts.Program},
      {kFieldParameters, facts.Parameters},
      {kFieldExceptionDate, Field(entry, HeaderLabel(kFieldExceptionDate))},
      {kFieldExceptionAddress, "0000000000000010"},
      {kFieldExceptionModuleName, ""},
      {kFieldExceptionType, facts.ClassName},
      {kFieldExceptionMessage, facts.Message},
      {kFieldExceptionCount, ""},
      {kFieldExceptionStatus, ""},
  };
  for (const auto& [field, value] : values) {
    shown[static_cast<std::size_t>(field / 8)] |= static_cast<std::uint8_t>(1u << (field % 8));
    sources.Fields[static_cast<std::size_t>(field)] = value;
  }
  options.SetReportFields(shown);
  EXPECT_FALSE(sources.Fields[kFieldExceptionDate].empty()) << entry;

  const std::string header = BuildGeneralSection(sources);
  EXPECT_EQ(entry.substr(0, header.size()), header);
  EXPECT_EQ(entry.compare(header.size(), 23, "Call Stack Information:"), 0) << entry.substr(header.size());

  const std::string full = BuildBugReport(sources).ReportText;
  const auto between = [](const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    return start == std::string::npos ? std::string("no ") + from : text.substr(start, text.find(to, start) - start);
  };
  EXPECT_EQ(between(entry, "\r\n\r\nModules Information:", "Registers:"),
            between(full, "\r\n\r\nModules Information:", "Registers:"));
  // The registers' lines; the entry's rule under their title has always been one dash longer.
  const auto registerLines = [](const std::string& text) {
    const std::size_t from = text.find("Registers:\r\n"), first = text.find("RAX: ", from),
                      last = text.find("R15: ", first);
    return last == std::string::npos ? std::string("no registers") : text.substr(first, last + 21 - first);
  };
  EXPECT_EQ(registerLines(entry), registerLines(BuildCPUText(sources)));
}

}  // namespace
}  // namespace veldorin::crash
