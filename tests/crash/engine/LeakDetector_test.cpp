// The leak detector in a real child program whose allocator goes through it. The stored switches
// (catch off) must leave glibc's blocks as they are: compared with what glibc itself gives, asked
// through Python's ctypes. Switched on in a copy of the program (its stored switch byte rewritten
// with objcopy), a double free and a one-byte overrun are reported where they happen, and the
// leaks left at the end are those valgrind's leak check finds on the same program: the same
// allocation sites, sizes and block counts, an object merged with the block it owns.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "crash/report/ELogFile.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

constexpr int kStoredSwitches = 0x1E;
constexpr int kCatching = 0x17;  // catch, merge what objects own, drop the run-time's, check

// A private copy of the demo with the given leak switches in its stored data.
fs::path PrepareDemo(const TempDir& dir, int switches) {
  const fs::path program = dir / "leak_demo";
  fs::copy_file(LEAK_DEMO, program, fs::copy_options::overwrite_existing);
  if (switches == kStoredSwitches) return program;
  const fs::path data = dir / "zvdata.bin";
  EXPECT_EQ(RunCommand("objcopy --dump-section ZVDATA=" + ShellQuote(data.string()) + " " +
                       ShellQuote(program.string()))
                .exitCode,
            0);
  std::string bytes = ReadBytes(data);
  EXPECT_GT(bytes.size(), 14u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[14]), kStoredSwitches);
  bytes[14] = static_cast<char>(switches);
  test::WriteBytes(data, bytes);
  EXPECT_EQ(RunCommand("objcopy --update-section ZVDATA=" + ShellQuote(data.string()) + " " +
                       ShellQuote(program.string()))
                .exitCode,
            0);
  return program;
}

struct TRun {
  int Status = 0;
  std::string Out, Errors;
  std::vector<std::string> Entries;
};

TRun RunDemo(const TempDir& dir, const fs::path& program, const std::string& scenario) {
  const std::string command = "cd " + ShellQuote(dir.path().string()) + " && timeout 60 " +
                              ShellQuote(program.string()) + " " + scenario + " 2>" +
                              ShellQuote((dir / "stderr.txt").string());
  const test::CommandResult result = RunCommand(command);
  TRun run;
  run.Status = result.exitCode;
  run.Out = result.out;
  run.Errors = ReadBytes(dir / "stderr.txt");
  const fs::path log = dir / "leak_demo.elf";
  if (fs::exists(log)) run.Entries = TLogFile(log.string(), true).Entries();
  return run;
}

std::string Field(const std::string& entry, const std::string& id) {
  TLogFile log = TLogFile::FromText(entry + "\r\n\r\n\r\n");
  return log.GetFieldValue(id, 0);
}

// The function addr2line names for a run-time address of the demo; `back` steps from a return
// address onto its call.
std::string FunctionAt(const fs::path& program, const std::string& errors, std::uint64_t address, int back) {
  std::smatch m;
  if (!std::regex_search(errors, m, std::regex("base: ([0-9a-f]+)"))) return "no base";
  const std::uint64_t base = std::stoull(m[1].str(), nullptr, 16);
  char offset[32];
  std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(address - base - back));
  std::string name = RunCommand("addr2line -f -C -e " + ShellQuote(program.string()) + " " + offset + " | head -1").out;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

std::string WithoutParameters(std::string function) {
  if (function.ends_with("()")) function.resize(function.size() - 2);
  return function;
}

TEST(LeakDetector, TheStoredSwitchesLeaveGlibcsBlocksAsTheyAre) {
  TempDir dir;
  const TRun run = RunDemo(dir, PrepareDemo(dir, kStoredSwitches), "sizes");
  ASSERT_EQ(run.Status, 0) << run.Errors;
  const std::string reference =
      RunCommand("/usr/bin/python3 -c 'import ctypes\n"
                 "l = ctypes.CDLL(\"libc.so.6\"); l.malloc.restype = ctypes.c_void_p\n"
                 "l.malloc_usable_size.argtypes = [ctypes.c_void_p]\n"
                 "for s in (1, 8, 24, 100, 1000, 5000, 100000):\n"
                 "    p = l.malloc(s); print(s, l.malloc_usable_size(p), p % 16)'")
          .out;
  ASSERT_FALSE(reference.empty());
  // A block glibc cuts from a free chunk may keep the 16 bytes too few to split off, in either
  // process, so usable sizes may differ by those 16; alignment and the absence of headers are exact.
  const auto blocks = [](const std::string& text) {
    std::vector<std::tuple<long, long, long>> rows;
    std::istringstream in(text);
    long size = 0, usable = 0, align = 0;
    while (in >> size >> usable >> align) rows.emplace_back(size, usable, align);
    return rows;
  };
  const auto got = blocks(run.Out);
  const auto want = blocks(reference);
  ASSERT_EQ(got.size(), want.size()) << run.Out;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto [size, usable, align] = got[i];
    const auto [refSize, refUsable, refAlign] = want[i];
    EXPECT_EQ(size, refSize);
    EXPECT_TRUE(usable == refUsable || usable == refUsable + 16 || usable + 16 == refUsable) << size << ": " << usable << " vs " << refUsable;
    EXPECT_EQ(align, refAlign) << size;
  }
  EXPECT_NE(run.Out.find("headers 0\nswitches 1e\n"), std::string::npos) << run.Out;
  EXPECT_TRUE(run.Entries.empty());

  // Switched on, the same blocks carry headers: the caller's size is all there is.
  TempDir on;
  const TRun catching = RunDemo(on, PrepareDemo(on, kCatching), "sizes");
  EXPECT_NE(catching.Out.find("1 1 0\n8 8 0\n24 24 0\n100 100 0\n"), std::string::npos) << catching.Out;
  EXPECT_EQ(catching.Out.find("headers 0\n"), std::string::npos);
}

// Every allocation form, with the detector off and on: usable, aligned blocks, all given back, and
// nothing to report at the end.
TEST(LeakDetector, EveryAllocationFormWorksWithTheDetectorOffAndOn) {
  for (int switches : {kStoredSwitches, kCatching}) {
    TempDir dir;
    const TRun run = RunDemo(dir, PrepareDemo(dir, switches), "forms");
    SCOPED_TRACE(run.Errors);
    EXPECT_EQ(run.Status, 0) << switches;
    EXPECT_NE(run.Errors.find("every form checked"), std::string::npos);
    EXPECT_TRUE(run.Entries.empty());
  }
}

struct TFaultCase {
  const char* Scenario;
  const char* Type;
  const char* Message;
  const char* Where;
};
void PrintTo(const TFaultCase& c, std::ostream* out) { *out << c.Scenario; }

class LeakDetectorFaults : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(LeakDetectorFaults, AreReportedWhereTheBlockIsFreedAndTheProgramGoesOn) {
  const TFaultCase& c = GetParam();
  TempDir dir;
  const fs::path program = PrepareDemo(dir, kCatching);
  const TRun run = RunDemo(dir, program, c.Scenario);
  SCOPED_TRACE(run.Errors);
  ASSERT_EQ(run.Status, 0);
  EXPECT_NE(run.Errors.find("program goes on"), std::string::npos);
  ASSERT_EQ(run.Entries.size(), 1u);
  EXPECT_EQ(Field(run.Entries[0], "2.5"), c.Type);
  EXPECT_EQ(Field(run.Entries[0], "2.6"), c.Message);
  const std::uint64_t address = std::stoull(Field(run.Entries[0], "2.2"), nullptr, 16);
  EXPECT_NE(FunctionAt(program, run.Errors, address, 0).find(c.Where), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Faults, LeakDetectorFaults,
                         ::testing::Values(TFaultCase{"double-free", "EMultiFree",
                                                      "Multi Free memory leak.", "FreeAgain"},
                                           // glibc keeps its links in a large freed block's first bytes
                                           TFaultCase{"double-free 5000", "EMultiFree",
                                                      "Multi Free memory leak.", "FreeAgain"},
                                           TFaultCase{"double-free 1000000", "EMultiFree",
                                                      "Multi Free memory leak.", "FreeAgain"},
                                           // freed blocks this large are unmapped, header and all
                                           TFaultCase{"double-free 33554432", "EMultiFree",
                                                      "Multi Free memory leak.", "FreeAgain"},
                                           TFaultCase{"double-free 67108864", "EMultiFree",
                                                      "Multi Free memory leak.", "FreeAgain"},
                                           TFaultCase{"overrun", "EMemoryOverrun",
                                                      "Memory Overrun leak.", "FreeOverrun"}),
                         [](const auto& info) {
                           std::string name = info.param.Scenario;
                           std::erase_if(name, [](char c) { return c == '-' || c == ' '; });
                           return name;
                         });

// (allocating function, bytes, blocks)
using TLeakSet = std::set<std::tuple<std::string, std::uint64_t, std::uint64_t>>;

TLeakSet ValgrindLeaks(const std::string& output) {
  TLeakSet leaks;
  const std::regex record(
      R"(== (\d+)(?: \((\d+) direct, (\d+) indirect\))? bytes in (\d+) blocks are definitely lost[^\n]*\n(?:==\d+==    at [^\n]*\n)+==\d+==    by 0x[0-9A-F]+: ([^\n]*) \()");
  for (std::sregex_iterator i(output.begin(), output.end(), record), end; i != end; ++i)
    leaks.emplace(WithoutParameters((*i)[5].str()), std::stoull((*i)[1].str()), std::stoull((*i)[4].str()));
  return leaks;
}

// What valgrind finds definitely lost after a run of the scenario with the detector off;
// `output` gets valgrind's whole output.
TLeakSet LeaksValgrindFinds(const std::string& scenario, std::string& output) {
  TempDir plain;
  const fs::path stored = PrepareDemo(plain, kStoredSwitches);
  output = RunCommand("cd " + ShellQuote(plain.path().string()) +
                      " && valgrind --leak-check=full --soname-synonyms=somalloc=NONE " + ShellQuote(stored.string()) +
                      " " + scenario + " 2>&1 >/dev/null")
               .out;
  return ValgrindLeaks(output);
}

TLeakSet ReportedLeaks(const std::string& entry, const fs::path& program, const std::string& errors) {
  TLeakSet leaks;
  const std::regex block(
      R"(\|[^|\n]*: Total size=(\d+) - Count=(\d+) *\|\r?\n\|-+\|\r?\n\|([0-9A-F]{16})\|)");
  for (std::sregex_iterator i(entry.begin(), entry.end(), block), end; i != end; ++i)
    leaks.emplace(WithoutParameters(FunctionAt(program, errors, std::stoull((*i)[3].str(), nullptr, 16), 1)),
                  std::stoull((*i)[1].str()), std::stoull((*i)[2].str()));
  return leaks;
}

TEST(LeakDetector, TheLeaksAtTheEndAreThoseValgrindFinds) {
  std::string valgrind;
  const TLeakSet expected = LeaksValgrindFinds("leaks", valgrind);
  ASSERT_EQ(expected.size(), 3u) << valgrind;

  TempDir dir;
  const fs::path program = PrepareDemo(dir, kCatching);
  const TRun run = RunDemo(dir, program, "leaks");
  SCOPED_TRACE(run.Errors);
  ASSERT_EQ(run.Status, 0);
  ASSERT_EQ(run.Entries.size(), 1u);
  const std::string& entry = run.Entries[0];
  EXPECT_EQ(Field(entry, "2.5"), "EMemoryLeak");
  std::uint64_t size = 0, count = 0;
  for (const auto& [function, bytes, blocks] : expected) {
    size += bytes;
    count += blocks;
  }
  EXPECT_EQ(Field(entry, "2.6"),
            "Memory Leak: Total size=" + std::to_string(size) + " - Count=" + std::to_string(count) + ".");
  EXPECT_EQ(ReportedLeaks(entry, program, run.Errors), expected);
}

// What the static destructors free at exit (a function-local static, a global made before main)
// is no leak: the report follows them, and finds what valgrind finds after the program's end.
TEST(LeakDetector, WhatStaticDestructorsFreeAtExitIsNoLeak) {
  std::string valgrind;
  const TLeakSet expected = LeaksValgrindFinds("statics", valgrind);
  ASSERT_EQ(expected.size(), 1u) << valgrind;

  TempDir dir;
  const fs::path program = PrepareDemo(dir, kCatching);
  const TRun run = RunDemo(dir, program, "statics");
  SCOPED_TRACE(run.Errors);
  ASSERT_EQ(run.Status, 0);
  ASSERT_EQ(run.Entries.size(), 1u);
  EXPECT_EQ(Field(run.Entries[0], "2.6"), "Memory Leak: Total size=72 - Count=3.");
  EXPECT_EQ(ReportedLeaks(run.Entries[0], program, run.Errors), expected);
}

// The leak report carries no code listing and no registers: it was not raised anywhere.
TEST(LeakDetector, TheLeakReportHasNoAssemblerListingNorRegisters) {
  TempDir dir;
  const TRun run = RunDemo(dir, PrepareDemo(dir, kCatching), "leaks");
  ASSERT_EQ(run.Entries.size(), 1u) << run.Errors;
  EXPECT_EQ(run.Entries[0].find("????"), std::string::npos) << run.Entries[0];
  EXPECT_EQ(run.Entries[0].find("<-- EXCEPTION"), std::string::npos);
}

// Blocks of different sizes from one site and stack are one row with their count.
TEST(LeakDetector, ConsecutiveLeaksWithOneStackAreOneRow) {
  TempDir dir;
  const TRun run = RunDemo(dir, PrepareDemo(dir, kCatching), "same-site");
  ASSERT_EQ(run.Entries.size(), 1u) << run.Errors;
  EXPECT_EQ(Field(run.Entries[0], "2.6"), "Memory Leak: Total size=91 - Count=7.");
  const std::regex header(R"(\|Data: Total size=(\d+) - Count=(\d+) *\|)");
  std::vector<std::string> rows;
  for (std::sregex_iterator i(run.Entries[0].begin(), run.Entries[0].end(), header), end; i != end; ++i)
    rows.push_back((*i)[1].str() + "/" + (*i)[2].str());
  EXPECT_EQ(rows, std::vector<std::string>{"91/7"}) << run.Entries[0];
}

// With the detector on: threads whose first allocation comes inside the thread library, blocks
// freed by another thread than the one that allocated them, and forks while a thread allocates.
// Each run is bounded; nothing hangs, nothing is left.
TEST(LeakDetector, ThreadsAndForksWorkWithTheDetectorOn) {
  for (int switches : {kStoredSwitches, kCatching}) {
    SCOPED_TRACE(switches);
    TempDir dir;
    const fs::path program = PrepareDemo(dir, switches);
    const TRun threads = RunDemo(dir, program, "threads");
    EXPECT_EQ(threads.Status, 0) << threads.Errors;
    EXPECT_NE(threads.Errors.find("threads done"), std::string::npos) << threads.Errors;
    EXPECT_TRUE(threads.Entries.empty());
    const TRun forks = RunDemo(dir, program, "fork");
    EXPECT_EQ(forks.Status, 0) << forks.Errors;
    EXPECT_NE(forks.Errors.find("hung: 0\n"), std::string::npos) << forks.Errors;
    EXPECT_TRUE(forks.Entries.empty());
  }
}

// What the reporter keeps per thread for a throw (its stack copy) lives as long as the thread and
// is no leak, on the main thread and on one still running at the end.
TEST(LeakDetector, TheReportersPerThreadBuffersAreNoLeaks) {
  TempDir dir;
  const TRun run = RunDemo(dir, PrepareDemo(dir, kCatching), "throws");
  EXPECT_EQ(run.Status, 0) << run.Errors;
  EXPECT_NE(run.Errors.find("thrown"), std::string::npos);
  EXPECT_TRUE(run.Entries.empty()) << (run.Entries.empty() ? "" : run.Entries[0]);
}

// Inside the development environment (the host program's name) the detector never installs.
TEST(LeakDetector, InsideTheDevelopmentEnvironmentNoBlockGetsAHeader) {
  TempDir dir;
  const fs::path program = PrepareDemo(dir, kCatching);
  const fs::path host = dir / "zvdevhost";
  fs::rename(program, host);
  const TRun run = RunDemo(dir, host, "sizes");
  ASSERT_EQ(run.Status, 0) << run.Errors;
  EXPECT_NE(run.Out.find("headers 0\n"), std::string::npos) << run.Out;
}

// More leaks than the report takes: only the first 1,024 are told.
TEST(LeakDetector, OnlyTheFirst1024LeaksAreReported) {
  TempDir dir;
  const TRun run = RunDemo(dir, PrepareDemo(dir, kCatching), "many-leaks");
  ASSERT_EQ(run.Status, 0) << run.Errors;
  ASSERT_EQ(run.Entries.size(), 1u);
  std::uint64_t size = 0;
  for (int i = 0; i < 1024; ++i) size += 16 + i;  // the blocks were allocated in this order
  EXPECT_EQ(Field(run.Entries[0], "2.6"), "Memory Leak: Total size=" + std::to_string(size) + " - Count=1024.");
}

}  // namespace
}  // namespace veldorin::crash
