// The call stack of a real child program on three roads (a throw caught after the stack is gone,
// a real SIGSEGV, a second thread stopped by signal), judged by glibc's backtrace() of the same
// road and by addr2line on the same addresses: every backtrace frame is in our stack, in order,
// with addr2line's procedure and line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tests/support/Command.h"
#include "tools/ProcedureNames.h"

namespace veldorin::crash {
namespace {

using test::RunCommand;
using test::ShellQuote;

struct Entry {
  std::uint64_t Address = 0;
  int Kind = 0;
  std::string Unit, Class, Procedure;
  int Line = 0, Offset = 0;
};

struct ChildRun {
  std::uint64_t Base = 0;
  std::vector<std::uint64_t> Backtrace;
  std::vector<Entry> Entries;
  std::string Result;
};

ChildRun RunChild(const std::string& road) {
  const auto r = RunCommand(ShellQuote(CALLCHAIN_CHILD) + " " + road + " 2>&1");
  ChildRun run;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("base ")) run.Base = std::stoull(line.substr(5), nullptr, 16);
    else if (line.starts_with("bt ")) run.Backtrace.push_back(std::stoull(line.substr(3), nullptr, 16));
    else if (line.starts_with("result ")) run.Result = line.substr(7);
    else if (line.starts_with("entry ")) {
      Entry e;
      std::istringstream row(line.substr(6));
      std::string fields;
      row >> std::hex >> e.Address >> std::dec >> e.Kind;
      std::getline(row >> std::ws, fields);
      std::vector<std::string> parts;
      std::stringstream split(fields);
      for (std::string p; std::getline(split, p, '|');) parts.push_back(p);
      parts.resize(5);
      e.Unit = parts[0];
      e.Class = parts[1];
      e.Procedure = parts[2];
      e.Line = std::atoi(parts[3].c_str());
      e.Offset = std::atoi(parts[4].c_str());
      run.Entries.push_back(e);
    }
  }
  return run;
}

struct Location {
  std::string Procedure;  // outermost inline frame, by the procedure-name rule
  int Line = 0;           // innermost frame
  bool Known = false;
};

std::string RuleName(const std::string& demangled) {
  const auto [qualifier, name] = tools::SplitProcedureName(demangled);
  return qualifier.empty() ? name : qualifier + "." + name;
}

// addr2line -f -C -i for file addresses.
std::vector<Location> Addr2Line(const std::vector<std::uint64_t>& addresses) {
  std::string input;
  for (auto a : addresses) input += "0x" + (std::ostringstream() << std::hex << a).str() + "\n";
  const auto r = RunCommand("addr2line -a -f -C -i -e " + ShellQuote(CALLCHAIN_CHILD), input);
  std::vector<Location> out;
  std::istringstream in(r.out);
  std::string row;
  while (std::getline(in, row)) {
    if (row.starts_with("0x")) {
      out.emplace_back();
      continue;
    }
    std::string where;
    std::getline(in, where);
    where = where.substr(0, where.find(" (discriminator"));
    Location& loc = out.back();
    // A name from the symbol table alone (start-up code without debug data) is not compared.
    if (row == "??" || where.starts_with("??")) continue;
    const bool first = !loc.Known;
    loc.Known = true;
    loc.Procedure = RuleName(row);
    if (first) loc.Line = std::atoi(where.c_str() + where.rfind(':') + 1);
  }
  return out;
}

std::string Describe(const ChildRun& run) {
  std::ostringstream s;
  s << "backtrace:";
  for (auto a : run.Backtrace) s << " " << std::hex << a;
  s << "\nentries:\n";
  for (const auto& e : run.Entries)
    s << std::hex << e.Address << std::dec << " " << e.Kind << " " << e.Unit << " " << e.Class << "." << e.Procedure
      << " " << e.Line << "\n";
  return s.str();
}

class CallChain : public ::testing::TestWithParam<const char*> {};

TEST_P(CallChain, EveryBacktraceFrameInOrderWithAddr2LineNames) {
  const ChildRun run = RunChild(GetParam());
  ASSERT_FALSE(run.Result.empty()) << Describe(run);
  ASSERT_TRUE(run.Result == "caught" || run.Result == "fault" || run.Result == "copied") << run.Result;
  ASSERT_FALSE(run.Entries.empty());
  ASSERT_GT(run.Backtrace.size(), 5u);

  // The frames of the road: from the faulting instruction on for a fault; without the frame of
  // the routine that called backtrace() otherwise.
  std::size_t from = 1;
  bool exactFirst = false;
  if (std::string(GetParam()) == "segv") {
    from = run.Backtrace.size();
    for (std::size_t i = 0; i < run.Backtrace.size(); ++i)
      if (run.Backtrace[i] == run.Entries.front().Address) {
        from = i;
        break;
      }
    ASSERT_LT(from, run.Backtrace.size()) << "the fault address is not a backtrace frame\n" << Describe(run);
    exactFirst = true;
  }
  std::vector<std::uint64_t> fileAddresses;
  for (std::size_t i = from; i < run.Backtrace.size(); ++i) {
    const bool exact = exactFirst && i == from;
    fileAddresses.push_back(run.Backtrace[i] - run.Base - (exact ? 0 : 1));
  }
  const auto reference = Addr2Line(fileAddresses);
  ASSERT_EQ(reference.size(), fileAddresses.size());

  std::size_t at = 0;
  int named = 0;
  for (std::size_t i = from; i < run.Backtrace.size(); ++i) {
    const std::uint64_t x = run.Backtrace[i];
    const bool exact = exactFirst && i == from;
    std::size_t k = at;
    for (; k < run.Entries.size(); ++k) {
      const Entry& e = run.Entries[k];
      if (e.Kind == 0) continue;  // hidden
      if (exact ? e.Address == x : (e.Address < x && e.Address + 8 >= x)) break;
    }
    ASSERT_LT(k, run.Entries.size()) << "frame " << i << " (" << std::hex << x << ") missing or out of order\n"
                                     << Describe(run);
    const Location& loc = reference[i - from];
    const Entry& e = run.Entries[k];
    if (loc.Known) {
      ++named;
      EXPECT_EQ(e.Class.empty() ? e.Procedure : e.Class + "." + e.Procedure, loc.Procedure) << "frame " << i;
      EXPECT_EQ(e.Line, loc.Line) << "frame " << i;
      EXPECT_EQ(e.Kind, 4);
    }
    at = k + 1;
  }
  // C, B and A at least are ours and named (D's own frame is the road's end).
  EXPECT_GE(named, 3) << Describe(run);
  bool sawA = false, sawB = false, sawC = false, sawD = false;
  for (const auto& e : run.Entries) {
    if (e.Kind == 0) continue;
    sawA |= e.Procedure == "A";
    sawB |= e.Procedure == "B";
    sawC |= e.Procedure == "C" && e.Class.ends_with("Impl");
    sawD |= e.Procedure == "D";
  }
  EXPECT_TRUE(sawA && sawB && sawC && sawD) << Describe(run);
}

INSTANTIATE_TEST_SUITE_P(Roads, CallChain, ::testing::Values("throw", "segv", "thread"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace veldorin::crash
