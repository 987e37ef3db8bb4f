/*
 * Reports a crash from a separate process when only a signal's data is at hand. PrepareLastResort
 * fills a static block with program facts at start-up, and RunLastResort adds the signal,
 * registers and stack bounds, then vfork-execs this same program with a flag, the block's address
 * and a pipe descriptor. RunCrashHelperWhenAsked spots that flag in the child and runs HelperMain,
 * which reads the block and memory of its parent, rebuilds the module list from the parent's maps,
 * walks the stack and appends the report to the log. Only the first faulting thread runs the
 * helper, and the helper reads only after a go byte.
 */
#include "crash/capture/ELastResort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crash/capture/EDispatcher.h"
#include "crash/capture/EProcessException.h"
#include "crash/capture/EThreadState.h"
#include "crash/core/EAddressWidth.h"
#include "crash/core/ECodeRanges.h"
#include "crash/core/ECore.h"
#include "crash/core/EMemoryMap.h"
#include "crash/core/EPreparedThread.h"
#include "crash/report/ECallStack.h"
#include "crash/report/EHeaderInfo.h"
#include "crash/report/ELogFile.h"
#include "crash/report/EReportFiles.h"
#include "crash/report/EModuleRegistry.h"
#include "crash/report/EModulesList.h"
#include "crash/report/EProcesses.h"
#include "crash/report/ESourceInfo.h"
#include "platform/win/SysUtils.h"

extern char** environ;

namespace veldorin::crash {
namespace {

// The flag RunCrashHelperWhenAsked looks for in the second argument; the helper is this same
// program started with it.
constexpr char kHelperArgument[] = "--veldorin-crash-helper";
// RunLastResort writes this into the block last, and HelperMain rejects a block without it (exit
// code 4), so a half-filled block is never reported.
constexpr std::uint32_t kMagic = 0x5A4C5231;
constexpr int kHelperBoundMs = 8000;    // the helper's whole run
constexpr int kOthersBoundMs = 15000;   // a second thread waits for the first to end the process

// What the helper reads from the crashed process. Filled at start-up and in the handler; plain
// data at a fixed address, so the handler needs nothing else.
struct TCrashBlock {
  std::uint32_t Magic = 0;
  // Code holds si_code; SIGFPE with FPE_INTDIV becomes a division by zero.
  std::int32_t Signal = 0, Code = 0;
  std::int32_t ThreadId = 0, MainThreadId = 0;
  std::uint64_t FaultAddress = 0;
  std::uint64_t ErrorCode = 0;  // the page-fault error bits: bit 1 a write
  // Indexed by TReportRegisters positions; all zero unless HasRegisters is set.
  std::uint64_t Registers[TReportRegisters::Count] = {};
  std::uint8_t HasRegisters = 0;
  std::uint64_t StackLow = 0, StackHigh = 0;
  // Compared with std::time in the helper to give the up-time; 0 means unknown.
  std::int64_t StartTime = 0;
  char ClassName[256] = {};
  char Message[1024] = {};
  char StartDate[64] = {};
  char Parameters[2048] = {};
  char Program[4096] = {};
  // Empty means no report at all (exit code 5).
  char LogFile[4096] = {};
};

// A single global, so its address is fixed and can be passed to the helper.
TCrashBlock g_block;
// Kernel thread id of the thread that took the crash; 0 until one does, and never reset.
std::atomic<pid_t> g_owner{0};
// Count of SetLastResortLogFile copies in progress, which RunLastResort waits on.
std::atomic<int> g_logFileWriters{0};

// Copies at most size-1 characters and always terminates, so size must be at least 1; a null
// source gives an empty text. Example: size 4 and "abcdef" give "abc".
void CopyText(char* to, std::size_t size, const char* from) {
  std::size_t i = 0;
  if (from)
    for (; from[i] && i + 1 < size; ++i) to[i] = from[i];
  to[i] = 0;
}

// Hexadecimal digits of the value, for the helper's arguments; no library call.
void HexText(std::uint64_t value, char (&out)[20]) {
  // At most 16 digits cover 64 bits; the do-while gives "0" for zero. Example: 0x1a2 yields digits
  // "2a1", reversed into "1a2".
  char digits[17];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value && n < 16);
  int i = 0;
  while (n) out[i++] = digits[--n];
  out[i] = 0;
}

void SleepMs(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  // On EINTR nanosleep leaves the remaining time in t, so a signal neither lengthens nor cuts the
  // sleep.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// Starts the helper and waits for it, at most kHelperBoundMs. The wait is on a pipe the helper
// holds open until it ends, not on wait4: the program may reap its children itself.
void RunHelper() {
  // goFds carries the start byte to the helper; the write end of doneFds stays open only in the
  // helper, so its closing tells that the helper has ended.
  int goFds[2], doneFds[2];
  if (pipe(goFds) != 0) return;
  if (pipe(doneFds) != 0) {
    close(goFds[0]);
    close(goFds[1]);
    return;
  }
  // The helper inherits goFds[0] and doneFds[1] across exec; the ends kept here are close-on-exec
  // so the helper does not hold them.
  fcntl(goFds[1], F_SETFD, FD_CLOEXEC);
  fcntl(doneFds[0], F_SETFD, FD_CLOEXEC);
  char blockArg[20], fdArg[20];
  // Both go in hex: the helper reads the block at this address in this process and waits on this
  // descriptor number.
  HexText(reinterpret_cast<std::uintptr_t>(&g_block), blockArg);
  HexText(static_cast<std::uint64_t>(goFds[0]), fdArg);
  char* argv[] = {g_block.Program, const_cast<char*>(kHelperArgument), blockArg, fdArg, nullptr};
  // vfork: no copy of the address space, no fork handlers, nothing of the heap.
  const pid_t helper = vfork();
  if (helper == 0) {
    execve(g_block.Program, argv, environ);
    // Exit code 127 when exec fails; the done pipe then closes at once.
    _exit(127);
  }
  // The helper's ends are closed here, so doneFds reaches end-of-file as soon as the helper is
  // gone.
  close(goFds[0]);
  close(doneFds[1]);
  // vfork failed: there is no helper, and only the kept ends remain to close.
  if (helper < 0) {
    close(goFds[1]);
    close(doneFds[0]);
    return;
  }
  // Where ptrace is restricted to ancestors, the helper (a child) may read us only so.
  prctl(PR_SET_PTRACER, helper, 0, 0, 0);
  // Sent only after prctl, so the helper starts reading only once it is allowed to; the helper
  // gives up after 3 s without it.
  const char go = 'g';
  (void)!write(goFds[1], &go, 1);
  close(goFds[1]);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Recomputed on each pass, so a poll cut short by EINTR resumes with only the remaining time.
    // Example: after 2500 ms waited, poll waits 5500.
    const long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= kHelperBoundMs) {
      kill(helper, SIGKILL);
      break;
    }
    pollfd done{doneFds[0], POLLIN, 0};
    const int ready = poll(&done, 1, static_cast<int>(kHelperBoundMs - waited));
    if (ready > 0) break;  // the helper ended: its end of the pipe closed
    // Any other poll error ends the wait without killing the helper.
    if (ready < 0 && errno != EINTR) break;
  }
  close(doneFds[0]);
  int status = 0;
  // WNOHANG reaps the helper only if it has already ended; this call never blocks.
  wait4(helper, &status, WNOHANG, nullptr);
}

// --- the helper process -----------------------------------------------------------------------

bool ReadFrom(pid_t process, std::uintptr_t address, void* out, std::size_t size) {
  // True only when every byte was read; a partial read counts as failure.
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return process_vm_readv(process, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// The crashed process's modules, from its map: every file with an executable mapping, at the
// address of its first mapping.
void RegisterModulesOf(pid_t process, TModuleRegistry& registry) {
  // Begin starts at the largest value, so std::min keeps the lowest start over all of a file's
  // mappings.
  struct TSpan {
    std::uintptr_t Begin = ~std::uintptr_t{0}, End = 0;
    bool Code = false;
  };
  std::map<std::string, TSpan> files;
  const std::string text = LoadTextFile("/proc/" + std::to_string(process) + "/maps");
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(at, nl - at);
    at = nl + 1;
    // Only lines with a path starting at '/' count; anonymous mappings and names like [stack] are
    // skipped, and the key is the path from that slash on.
    const std::size_t slash = line.find(" /");
    if (slash == std::string::npos) continue;
    char* end = nullptr;
    // A line reads "begin-end perms ..."; after the second number, end points at the space before
    // the permissions, so end[3] is the execute flag. Example: "7f00-7f80 r-xp" gives 0x7f00,
    // 0x7f80 and 'x'.
    const std::uintptr_t begin = std::strtoull(line.c_str(), &end, 16);
    const std::uintptr_t stop = std::strtoull(end + 1, &end, 16);
    TSpan& span = files[line.substr(slash + 1)];
    span.Begin = std::min(span.Begin, begin);
    span.End = std::max(span.End, stop);
    if (end[3] == 'x') span.Code = true;
  }
  for (const auto& [file, span] : files)
    if (span.Code && file.find(" (deleted)") == std::string::npos)
      registry.RegisterModule(span.Begin, file, true, span.End - span.Begin);
  registry.SortByHandle();
}

// The options of the registered module whose file name equals the program path; null when no such
// module has options.
const TZorvakModuleOptions* ProgramOptions(const TModuleRegistry& registry, const std::string& program) {
  for (const TZorvakModuleInfo* info : registry.Modules())
    if (info->FileName == program && info->Options) return info->Options.get();
  return nullptr;
}

std::string ModuleNameAt(const TModuleRegistry& registry, std::uintptr_t address) {
  const TZorvakModuleInfo* info = registry.GetModuleInfoByAddr(address);
  // Empty when no module holds the address, which drops the " in module" part from the messages.
  if (!info) return "";
  const auto slash = info->FileName.find_last_of('/');
  return slash == std::string::npos ? info->FileName : info->FileName.substr(slash + 1);
}

// The exception the report names: the one behind the signal when the block tells it, else one
// of the classes a fault in the program's own code would have raised.
TExceptionObject ExceptionOf(const TCrashBlock& block, const TModuleRegistry& registry,
                             std::unique_ptr<win::Exception>& holder) {
  // Zero when the handler had no context, since all registers then stay zero.
  const std::uintptr_t pc = block.Registers[TReportRegisters::RIP];
  const std::string where = HexAddress(pc);
  const std::string module = ModuleNameAt(registry, pc);
  const std::string inModule = module.empty() ? "" : " in module '" + module + "'";
  switch (block.Signal) {
    case SIGSEGV:
      // Bit 1 of the page-fault error code marks a write.
      holder = std::make_unique<win::EAccessViolation>(
          "Access violation at address " + where + inModule + ". " + ((block.ErrorCode & 2) ? "Write" : "Read") +
              " of address " + HexAddress(block.FaultAddress),
          pc);
      break;
    case SIGFPE:
      if (block.Code == FPE_INTDIV)
        holder = std::make_unique<win::EDivByZero>("Division by zero", pc);
      else
        holder = std::make_unique<win::EExternalException>("Floating point exception at address " + where + inModule, pc);
      break;
    case SIGBUS:
      holder = std::make_unique<win::EExternalException>(
          "Bus error at address " + where + inModule + ". Access of address " + HexAddress(block.FaultAddress), pc);
      break;
    case SIGILL:
      holder = std::make_unique<win::EExternalException>("Illegal instruction at address " + where + inModule, pc);
      break;
    // Any other signal, such as SIGABRT, is reported as an abort.
    default:
      holder = std::make_unique<win::EExternalException>("The program was aborted", pc);
      break;
  }
  TExceptionObject exception = MakeExceptionObject(&typeid(*holder), holder.get());
  Describe(exception);
  // Names given by the handler override the class and the message; a class given without a message
  // leaves the message empty.
  if (block.ClassName[0]) exception.ClassName = block.ClassName;
  if (block.Message[0] || block.ClassName[0]) exception.Message = block.Message;
  return exception;
}

// Builds the report of the crashed process and adds it to its log.
int HelperMain(std::uintptr_t blockAddress, int goFd) {
  // The crashed thread lets us read it first; it also ends us when we take too long.
  pollfd wait{goFd, POLLIN, 0};
  // Exit codes: 3 no go byte within 3 s, 4 block unreadable or without the magic, 5 no log file, 0
  // report saved.
  if (poll(&wait, 1, 3000) <= 0) return 3;
  // The helper is the crashed process's child, so its parent is the process to read.
  const pid_t process = getppid();
  // On the heap, since the block's texts alone take over 11 KB.
  auto block = std::make_unique<TCrashBlock>();
  if (!ReadFrom(process, blockAddress, block.get(), sizeof *block) || block->Magic != kMagic) return 4;
  if (block->LogFile[0] == 0) return 5;

  TModuleRegistry& registry = ModuleRegistry();
  // The registry describes the crashed process, not the helper's own modules.
  RegisterModulesOf(process, registry);
  const TProcessMemoryReader memory(process);

  auto options = std::make_unique<TZorvakModuleOptions>(block->Program);
  // Defaults for the program file, unless its registered module brings its own options.
  if (const TZorvakModuleOptions* program = ProgramOptions(registry, block->Program)) options->Assign(program);

  TZorvakExceptionRecord record;
  std::unique_ptr<win::Exception> holder;
  record.ExceptionObject = ExceptionOf(*block, registry, holder);
  const std::uintptr_t pc = block->Registers[TReportRegisters::RIP];
  const std::uintptr_t sp = block->Registers[TReportRegisters::RSP];
  record.ExceptionAddress = pc;
  record.ExceptionThreadID = static_cast<std::uint32_t>(block->ThreadId);
  record.CurrentModuleOptions = options.get();
  if (block->HasRegisters) {
    TReportRegisters registers;
    for (std::size_t i = 0; i < TReportRegisters::Count; ++i) registers.Values[i] = block->Registers[i];
    record.Context = registers;
  }

  auto stack = std::make_unique<TZorvakStackList>();
  TWalkParams walk;
  walk.FirstAddress = pc;
  walk.ThreadId = record.ExceptionThreadID;
  walk.ShowMask = kShowAllKinds;
  walk.StackStart = sp;
  // The scan covers kMaxStackScan bytes above sp, cut to the thread's stack top when that lies
  // inside the range.
  walk.StackTop = sp + kMaxStackScan;
  if (block->StackHigh > sp && block->StackHigh < walk.StackTop) walk.StackTop = block->StackHigh;
  BuildCallStack(*stack, walk, memory, registry);
  record.CallStack = stack.get();
  const std::string errorId = ErrorIdOf(GetApplicationModuleText(), GetExceptionModuleText(*stack),
                                        record.ExceptionObject.ClassName, *stack, record.ExceptionThreadID);

  // HeaderFields describes this helper process, so fields 0, 3 and 5 are rewritten from the block.
  std::array<std::string, kReportHeaderFields> fields = HeaderFields(record, *options, errorId, {});
  // What tells the crashed process apart from this one.
  fields[0] = block->StartDate;
  fields[3] = block->Parameters;
  const std::time_t now = std::time(nullptr);
  // Elapsed days: for example 5400 s gives 0.0625; empty when the start is unknown (0) or later
  // than now.
  fields[5] = block->StartTime && now >= block->StartTime
                  ? FormatElapsedTime(static_cast<double>(now - block->StartTime) / 86400.0)
                  : "";
  TZorvakProcessesList processes;
  TZorvakModulesList moduleList;
  // Log-switches bit 4 adds the processes and modules lists.
  if ((options->LogSwitches() >> 4) & 1U) {
    FillProcessesList(processes);
    CopyModulesList(registry, moduleList);
  }
  TReportSources sources;
  sources.Options = options.get();
  sources.Fields = fields;
  sources.ExceptionAddress = pc;
  sources.Context = record.Context;
  sources.StackPointer = sp;
  sources.CallStack = stack.get();
  sources.Processes = &processes;
  sources.Modules = &moduleList;
  UseMemoryAndSourceLookup(sources, memory);
  // Every thread block of this report belongs to the crashed thread, so each header has the
  // exception role.
  sources.ThreadHeader = [&](const TZorvakSourceInfo& first) {
    TThreadFacts facts;
    facts.Role = TThreadFacts::TRole::Exception;
    facts.Id = first.ThreadId;
    facts.Main = static_cast<std::int32_t>(first.ThreadId) == block->MainThreadId;
    return FormatThreadHeader(*options, facts);
  };
  const TReportTexts texts = BuildBugReport(sources);

  TLogFile log(block->LogFile, false);
  const std::uint32_t limit = options->LogReportLimit();
  // A limit of 0 is passed to AddEntry as -1.
  log.AddEntry(texts.ReportText, limit == 0 ? -1 : static_cast<long long>(limit));
  log.Save();
  return 0;
}

}  // namespace

void RunCrashHelperWhenAsked() {
  // The arguments in /proc/self/cmdline are separated by NUL, so the split needs no argv from
  // main.
  const std::string line = LoadTextFile("/proc/self/cmdline");
  std::vector<std::string> args;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t end = line.find('\0', at);
    args.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // Only the program, the flag, the block address and the descriptor; any other command line is a
  // normal start.
  if (args.size() != 4 || args[1] != kHelperArgument) return;
  // Stays 6 when HelperMain throws.
  int result = 6;
  try {
    result = HelperMain(static_cast<std::uintptr_t>(std::strtoull(args[2].c_str(), nullptr, 16)),
                        static_cast<int>(std::strtol(args[3].c_str(), nullptr, 16)));
  } catch (...) {
  }
  // _exit: the helper never returns into the program's start-up.
  _exit(result);
}

// Fills at start-up the facts the handler does not gather itself.
void PrepareLastResort() {
  TCrashBlock& b = g_block;
  b.MainThreadId = MainThreadId();
  CopyText(b.Program, sizeof b.Program, GetApplicationFileName().c_str());
  CopyText(b.StartDate, sizeof b.StartDate, GetStartDateStr().c_str());
  CopyText(b.Parameters, sizeof b.Parameters, GetParametersStr().c_str());
  b.StartTime = ProgramStartTime();
  try {
    // When the log name cannot be read, the block keeps its log name as it was.
    SetLastResortLogFile(CurrentZorvakLogOptions().GetLogFileName());
  } catch (...) {
  }
}

void SetLastResortLogFile(const std::string& fileName) {
  // Once a crash is owned the name is frozen; a name that would not fit with its terminator is
  // refused.
  if (g_owner.load() != 0 || fileName.size() >= sizeof g_block.LogFile) return;
  if (std::strcmp(g_block.LogFile, fileName.c_str()) == 0) return;
  // RunLastResort waits for this count to drop before it marks the block.
  ++g_logFileWriters;
  CopyText(g_block.LogFile, sizeof g_block.LogFile, fileName.c_str());
  --g_logFileWriters;
}

bool LastResortRunning() { return g_owner.load() != 0; }

void RunLastResort(int signal, const siginfo_t* info, const ucontext_t* context, const char* className,
                   const char* message) {
  // The kernel thread id, which the helper reports and compares with MainThreadId.
  const auto self = static_cast<pid_t>(syscall(SYS_gettid));
  pid_t expected = 0;
  // The first thread to set g_owner writes the block and runs the helper.
  if (!g_owner.compare_exchange_strong(expected, self)) {
    // Another thread's report ends the process; this one waits for that, not for ever.
    if (expected != self) SleepMs(kOthersBoundMs);
    return;
  }
  TCrashBlock& b = g_block;
  b.Signal = signal;
  b.Code = info ? info->si_code : 0;
  b.FaultAddress = info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
  b.ThreadId = self;
  if (context) {
    const TReportRegisters registers = RegistersOf(*context);
    for (std::size_t i = 0; i < TReportRegisters::Count; ++i) b.Registers[i] = registers.Values[i];
    // REG_ERR holds the page-fault error code that ExceptionOf reads.
    b.ErrorCode = static_cast<std::uint64_t>(context->uc_mcontext.gregs[REG_ERR]);
    b.HasRegisters = 1;
  }
  if (const TPreparedThread* thread = PreparedThread()) {
    b.StackLow = thread->StackLow;
    b.StackHigh = thread->StackHigh;
  }
  CopyText(b.ClassName, sizeof b.ClassName, className);
  CopyText(b.Message, sizeof b.Message, message);
  // Waits up to about 100 ms for a log name copy in progress to finish.
  for (int i = 0; i < 100 && g_logFileWriters.load() != 0; ++i) SleepMs(1);
  // Set after every other field, just before the helper starts.
  b.Magic = kMagic;
  RunHelper();
}

}  // namespace veldorin::crash
