// A real report: a child process faults, its signal handler (on an alternate stack, the faulting
// stack left as it was) builds the report from the live context, memory, module registry and
// loaded modules, and writes it with the bytes it reads itself at the stack pointer and around
// the fault. The listing must step through objdump's instructions for those bytes, and the dumps
// and registers must be the process's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crash/core/EAddressWidth.h"
#include "crash/core/EMemory.h"
#include "crash/core/EModules.h"
#include "crash/report/EModuleRegistry.h"
#include "crash/report/EReport.h"
#include "crash/report/ESourceInfo.h"
#include "tests/support/ObjdumpOracle.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

// Each forked child holds its own copy of this path, so it must be set in the parent before fork
// for the handler to see it.
std::string gFolder;  // where the child writes; set before the fork

// Opens the file in binary mode and truncates it, so each name holds only the bytes of this one
// call; the parent reads these files back after the child exits.
void Write(const std::string& name, const void* data, std::size_t size) {
  std::ofstream out(gFolder + "/" + name, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Turns each entry of LoadedModules into a module record; FileSize is set only when stat succeeds
// on the module's file, and description and version come from the file itself.
TZorvakModulesList LoadedModulesList() {
  TZorvakModulesList list;
  for (const TModuleFacts& facts : LoadedModules()) {
    auto m = std::make_unique<TZorvakModuleInfo>();
    m->Handle = facts.Handle;
    m->ImageSize = facts.Size;
    m->FileName = facts.FileName;
    struct stat st {};
    if (stat(facts.FileName.c_str(), &st) == 0) m->FileSize = static_cast<std::uint64_t>(st.st_size);
    std::tie(m->Description, m->Version) = ModuleDescriptionAndVersion(facts.FileName);
    list.Add(std::move(m));
  }
  return list;
}

// Runs on the alternate stack: the faulting thread's stack stays as the fault left it.
void OnFault(int, siginfo_t*, void* context) {
  // The kernel passes the faulting thread's machine context; gregs is indexed by the glibc REG_*
  // constants.
  const greg_t* g = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  TReportRegisters r;
  using R = TReportRegisters;
  // Pairs the report's own register index with the machine-context index: the 16 general registers
  // plus RIP and EFL.
  const std::pair<int, int> map[] = {{R::RAX, REG_RAX}, {R::RBX, REG_RBX}, {R::RCX, REG_RCX}, {R::RDX, REG_RDX},
                                     {R::RSI, REG_RSI}, {R::RDI, REG_RDI}, {R::RBP, REG_RBP}, {R::RSP, REG_RSP},
                                     {R::R8, REG_R8},   {R::R9, REG_R9},   {R::R10, REG_R10}, {R::R11, REG_R11},
                                     {R::R12, REG_R12}, {R::R13, REG_R13}, {R::R14, REG_R14}, {R::R15, REG_R15},
                                     {R::RIP, REG_RIP}, {R::EFL, REG_EFL}};
  for (const auto& [ours, machine] : map) r.Values[static_cast<std::size_t>(ours)] = static_cast<std::uint64_t>(g[machine]);
  const std::uint64_t rip = r.Values[R::RIP], rsp = r.Values[R::RSP];

  // The process list holds one entry for this process, named after the first loaded module's file.
  TZorvakModuleOptions options("");
  TZorvakModulesList modules = LoadedModulesList();
  TZorvakProcessesList processes;
  processes.Add(std::make_unique<TZorvakProcessInfo>(
      TZorvakProcessInfo{static_cast<std::uint32_t>(getpid()), modules[0].FileName, "", "", 0x20, 0, 1}));
  TZorvakStackList stack;
  // The call stack has a single entry: the source info of the faulting address, tagged with this
  // thread's id.
  auto entry = std::make_unique<TSourceInfo>();
  GetSourceInfo(rip, static_cast<std::uint32_t>(gettid()), *entry, true, 0);
  stack.Add(std::move(entry));

  TReportSources s;
  s.Options = &options;
  s.Fields[7] = HexAddress(rip);
  s.ExceptionAddress = rip;
  s.StackPointer = rsp;
  s.Context = r;
  s.CallStack = &stack;
  s.Modules = &modules;
  s.Processes = &processes;
  // Report dumps read memory through SafeReadMemory rather than by dereferencing the address
  // directly.
  s.ReadMemory = [](std::uint64_t address, void* out, std::size_t size) {
    return SafeReadMemory(reinterpret_cast<const void*>(address), out, size);
  };
  // The first call-stack entry's thread is written as the main thread.
  s.ThreadHeader = [&options](const TZorvakSourceInfo& first) {
    TThreadFacts facts;
    facts.Id = first.ThreadId;
    facts.Main = true;
    return FormatThreadHeader(options, facts);
  };
  // An address counts as known only when its info reaches at least the Procedure kind.
  s.SourceInfo = [](std::uint64_t address, TZorvakSourceInfo& info) {
    GetSourceInfo(address, 0, info, false, 0);
    return info.Kind >= TSourceInfoKind::Procedure;
  };
  const std::string report = BuildBugReport(s).ReportText;
  Write("report.txt", report.data(), report.size());
  // Raw copies for the parent to check against the report: 128 bytes at RSP (16 stack words), 256
  // code bytes at RIP (16 rows of 16), and a 141-byte window running from 70 bytes before RIP to
  // 70 bytes after it.
  Write("stack.bin", reinterpret_cast<const void*>(rsp), 128);
  Write("code.bin", reinterpret_cast<const void*>(rip), 256);
  Write("window.bin", reinterpret_cast<const void*>(rip - 70), 141);
  Write("rip.txt", HexAddress(rip).data(), HexAddress(rip).size());
  // _exit ends the child without returning into the faulting store and without running exit
  // handlers; status 0 tells the parent the handler finished.
  _exit(0);
}

// Kept out of line so the faulting instruction lies in a routine named Store, which the report
// must name.
[[gnu::noinline]] void Store(volatile int* where, int value) { *where = value; }

std::string Read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The mnemonic without the prefixes that objdump writes as words of their own.
std::string Mnemonic(const std::string& text) {
  static const std::vector<std::string> kPrefixes = {"data16", "data32", "addr32", "cs", "ds", "es", "ss", "fs",
                                                     "gs", "bnd", "notrack", "lock", "rep", "repz", "repe",
                                                     "repne", "repnz"};
  std::istringstream words(text);
  std::string word;
  while (words >> word)
    if (std::find(kPrefixes.begin(), kPrefixes.end(), word) == kPrefixes.end() && !word.starts_with("rex")) return word;
  return {};
}

// Splits on CRLF only; text after the last CRLF is dropped, so "a\r\nb" gives just {"a"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

TEST(RealReport, ListingDumpsAndRegistersAreTheProcesssOwn) {
  veldorin::test::TempDir dir;
  gFolder = dir.path().string();
  const pid_t child = fork();
  if (child == 0) {
    ModuleRegistry().AddModuleByHandle(ProgramModuleHandle());
    static std::vector<char> alternate(1 << 20);
    stack_t ss{};
    ss.ss_sp = alternate.data();
    ss.ss_size = alternate.size();
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &sa, nullptr);
    // The target address is pid & 0xF, between 0 and 15, worked out at run time; the store faults
    // into OnFault, so the _exit(3) below is reached only if no fault happens.
    Store(reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(getpid()) & 0xF), 1);
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const std::string report = Read(gFolder + "/report.txt");
  const std::string stack = Read(gFolder + "/stack.bin"), code = Read(gFolder + "/code.bin");
  const std::string window = Read(gFolder + "/window.bin");
  const std::uint64_t rip = std::stoull(Read(gFolder + "/rip.txt"), nullptr, 16);
  ASSERT_EQ(stack.size(), 128u);
  ASSERT_EQ(window.size(), 141u);
  if (std::getenv("VELDORIN_SHOW_REPORT")) std::fputs(report.c_str(), stdout);
  const std::vector<std::string> lines = Lines(report);
  // Report addresses are written with exactly d hex digits.
  const std::size_t d = static_cast<std::size_t>(AddressDigits);

  // The listing: instruction lines, in order, from its first instruction.
  std::vector<std::pair<std::uint64_t, std::string>> listing;
  bool fault = false;
  for (const auto& line : lines) {
    // An instruction line starts with exactly d uppercase hex digits followed by two spaces; every
    // other line is skipped.
    if (line.size() < d + 3 || line.substr(d, 2) != "  " || line.find_first_not_of("0123456789ABCDEF") != d) continue;
    const std::uint64_t address = std::stoull(line.substr(0, d), nullptr, 16);
    std::string text = line.substr(d + 2);
    if (address == rip) fault = text.find("<-- EXCEPTION") != std::string::npos;
    // The mnemonic is taken from the text before any ';' comment.
    listing.emplace_back(address, Mnemonic(text.substr(0, text.find(';'))));
  }
  ASSERT_GE(listing.size(), 2u);
  EXPECT_TRUE(fault);
  const std::uint64_t first = listing.front().first;
  ASSERT_GE(first, rip - 70);
  // Starts objdump at the listing's first address: if first is rip - 40, the first 30 window bytes
  // are skipped.
  const std::vector<std::uint8_t> bytes(window.begin() + static_cast<std::ptrdiff_t>(first - (rip - 70)), window.end());
  const auto objdump = veldorin::test::ObjdumpDisassemble(bytes, true);
  std::size_t k = 0;
  // Both sequences ascend, so k only moves forward; an objdump offset equal to the listing's
  // offset shows the listing starts an instruction at the same byte.
  for (const auto& [address, mnemonic] : listing) {
    while (k < objdump.size() && objdump[k].offset < address - first) ++k;
    ASSERT_LT(k, objdump.size()) << "listing runs past the window";
    EXPECT_EQ(objdump[k].offset, address - first) << "no instruction of objdump starts at " << HexAddress(address);
    EXPECT_EQ(mnemonic, Mnemonic(objdump[k].text)) << HexAddress(address) << ": " << objdump[k].text;
  }
  EXPECT_NE(std::find_if(listing.begin(), listing.end(), [&](const auto& l) { return l.first == rip; }), listing.end());

  // The registers block holds RIP and RSP; the dump lines hold the stack words and the code bytes.
  std::uint64_t rsp = 0;
  for (const auto& line : lines)
    if (line.starts_with("RCX:")) rsp = std::stoull(line.substr(d + 13, d), nullptr, 16);
  std::size_t dumpLines = 0;
  for (const auto& line : lines) {
    // A dump line holds the address, ": ", the stack word at d + 2, the code address at 2d + 5, 48
    // characters of hex bytes at 3d + 7, then 17 more; with d = 16 the line is 120 characters
    // long.
    if (line.size() != 3 * d + 7 + 48 + 1 + 16 || line.substr(d, 2) != ": ") continue;
    const std::uint64_t at = std::stoull(line.substr(0, d), nullptr, 16);
    // Row k8 pairs the k8-th stack word from RSP with code row k8 from RIP, so both checks read
    // from the child's own copies.
    const std::size_t k8 = (at - rsp) / 8;
    std::uint64_t word = 0;
    std::memcpy(&word, stack.data() + 8 * k8, 8);
    EXPECT_EQ(line.substr(d + 2, d), HexAddress(word)) << line;
    std::string hex;
    for (int b = 0; b < 16; ++b) {
      char pair[4];
      std::snprintf(pair, sizeof pair, "%02X ", static_cast<unsigned char>(code[16 * k8 + static_cast<std::size_t>(b)]));
      hex += pair;
    }
    EXPECT_EQ(line.substr(3 * d + 7, 48), hex) << line;
    EXPECT_EQ(line.substr(2 * d + 5, d), HexAddress(rip + 16 * k8));
    ++dumpLines;
  }
  // 128 stack bytes give 16 words and 256 code bytes give 16 rows, so there are exactly 16 lines.
  EXPECT_EQ(dumpLines, 16u);
  EXPECT_NE(report.find("RIP: " + HexAddress(rip)), std::string::npos);

  // The program's own debug data names the faulting routine: in the call stack and over the
  // listing's instructions.
  EXPECT_NE(report.find("|" + HexAddress(rip) + "|crash_report_live_tests|RealReport_test.cpp"), std::string::npos);
  EXPECT_NE(report.find("Store"), std::string::npos);
  bool heading = false;
  // A listing heading line names the source file and the routine Store.
  for (const auto& line : lines) heading = heading || (line.starts_with("; RealReport_test.") && line.find("Store") != std::string::npos);
  EXPECT_TRUE(heading);
}

}  // namespace
}  // namespace veldorin::crash
