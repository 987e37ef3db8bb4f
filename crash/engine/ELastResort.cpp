#include "crash/engine/ELastResort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "crash/engine/EDispatcher.h"
#include "crash/engine/ELastResortLog.h"
#include "crash/engine/EProcessException.h"
#include "crash/engine/EThreadState.h"
#include "crash/engine/EReportInputs.h"
#include "crash/core/EAddressWidth.h"
#include "crash/core/ECodeRanges.h"
#include "crash/core/ECore.h"
#include "crash/core/EDescriptorReserve.h"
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

constexpr char kHelperArgument[] = "--veldorin-crash-helper";
// The helper finds its block and its socket here: readable without /proc.
constexpr char kHelperVariable[] = "VELDORIN_CRASH_HELPER";
constexpr std::size_t kMaxEnvironment = 4096;
constexpr char kSaved = 'k';  // the helper's word that the report is in the log
constexpr std::uint32_t kMagic = 0x5A4C5231;
constexpr int kHelperBoundMs = 8000;    // the helper's whole run
constexpr int kOthersBoundMs = 15000;   // a second thread waits for the first to end the process

// What the helper reads from the crashed process. Filled at start-up and in the handler; plain
// data at a fixed address, so the handler needs nothing else.
struct TCrashBlock {
  std::uint32_t Magic = 0;
  std::int32_t Signal = 0, Code = 0;
  std::uint8_t Sent = 0;  // sent by a process: then who sent it
  std::int32_t SenderPid = 0, SenderUid = 0;
  std::int32_t ThreadId = 0, MainThreadId = 0;
  char ThreadName[17] = {};
  std::uint64_t FaultAddress = 0;
  std::uint64_t ErrorCode = 0;  // the page-fault error bits: bit 1 a write
  std::uint64_t Registers[TReportRegisters::Count] = {};
  std::uint8_t HasRegisters = 0;
  std::uint64_t StackLow = 0, StackHigh = 0;
  std::int64_t StartTime = 0;
  char ClassName[256] = {};
  char Message[1024] = {};
  char StartDate[64] = {};
  char Parameters[2048] = {};
  char Program[4096] = {};
  char LogFile[4096] = {};
  char FallbackLogFile[4096] = {};  // the log of the same name in the per-user folder
};

// What starting the helper needs, reserved: the program's own image, opened at start-up (a
// deletion or an upgrade in place of its file changes nothing), and room for its environment.
struct TLaunch {
  int ProgramFd = -1;
  char Marker[128] = {};
  char* Environment[kMaxEnvironment] = {};
};

TCrashBlock g_block;
TLaunch g_launch;
std::atomic<pid_t> g_owner{0};
std::atomic<int> g_logFileWriters{0};

void CopyText(char* to, std::size_t size, const char* from) {
  std::size_t i = 0;
  if (from)
    for (; from[i] && i + 1 < size; ++i) to[i] = from[i];
  to[i] = 0;
}

// Hexadecimal digits of the value, for the helper's arguments; no library call.
void HexText(std::uint64_t value, char (&out)[20]) {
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
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// In the vfork child: only the helper's socket end (and the program's descriptor, closed by the
// exec) stays open beside the standard three; the desk's database files and the rest close.
void CloseAllBut(int a, int b) {
  if (a > b) std::swap(a, b);
  const auto closeRange = [](int from, int to) {
    if (from > to) return;
    if (syscall(SYS_close_range, static_cast<unsigned>(from), static_cast<unsigned>(to), 0U) == 0) return;
    for (int fd = from; fd <= to && fd < 65536; ++fd) close(fd);
  };
  closeRange(3, a - 1);
  closeRange(std::max(a + 1, 3), b - 1);
  closeRange(std::max(b + 1, 3), ~0U >> 1);
}

// The crashed process's environment with the helper's marker; no allocation.
char** HelperEnvironment(std::uintptr_t block, int fd) {
  TLaunch& l = g_launch;
  char blockText[20], fdText[20];
  HexText(block, blockText);
  HexText(static_cast<std::uint64_t>(fd), fdText);
  std::size_t at = 0;
  for (const char* part : {kHelperVariable, "=", static_cast<const char*>(blockText), ":",
                           static_cast<const char*>(fdText)})
    for (std::size_t i = 0; part[i] && at + 1 < sizeof l.Marker; ++i) l.Marker[at++] = part[i];
  l.Marker[at] = 0;
  const std::size_t nameLength = sizeof kHelperVariable - 1;
  std::size_t n = 0;
  l.Environment[n++] = l.Marker;
  for (char** e = environ; e && *e && n + 1 < kMaxEnvironment; ++e)
    if (std::strncmp(*e, kHelperVariable, nameLength) != 0 || (*e)[nameLength] != '=') l.Environment[n++] = *e;
  l.Environment[n] = nullptr;
  return l.Environment;
}

// The helper's socket and the entry's files need descriptors where the program may have used
// them all: the reserve goes, and a limit lowered since start-up goes back up as far as it may.
// The process ends after this road, so nothing it keeps is taken from it.
void MakeRoomForDescriptors() {
  GiveUpDescriptors();
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

// Starts the helper from the program's own image and waits for it, at most kHelperBoundMs.
// True when the helper said the report is in the log. The wait is on a socket the helper holds
// open until it ends, not on wait4: the program may reap its children itself. Nothing here raises
// a signal: the socket is written with MSG_NOSIGNAL, so a helper that never started gives EPIPE,
// not SIGPIPE.
bool RunHelper() {
  const int programFd = g_launch.ProgramFd;
  if (programFd < 0) return false;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  const int ours = ends[0], theirs = ends[1];
  char blockArg[20];
  HexText(reinterpret_cast<std::uintptr_t>(&g_block), blockArg);
  char* argv[] = {g_block.Program, const_cast<char*>(kHelperArgument), blockArg, nullptr};
  char** envp = HelperEnvironment(reinterpret_cast<std::uintptr_t>(&g_block), theirs);
  // vfork: no copy of the address space, no fork handlers, nothing of the heap.
  const pid_t helper = vfork();
  if (helper == 0) {
    fcntl(theirs, F_SETFD, 0);
    CloseAllBut(theirs, programFd);
    syscall(SYS_execveat, programFd, "", argv, envp, AT_EMPTY_PATH);
    _exit(127);
  }
  close(theirs);
  if (helper < 0) {
    close(ours);
    return false;
  }
  // Where ptrace is restricted to ancestors, the helper (a child) may read us only so.
  prctl(PR_SET_PTRACER, helper, 0, 0, 0);
  const char go = 'g';
  bool saved = false;
  if (send(ours, &go, 1, MSG_NOSIGNAL) == 1) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      if (waited >= kHelperBoundMs) {
        kill(helper, SIGKILL);
        break;
      }
      pollfd done{ours, POLLIN, 0};
      const int ready = poll(&done, 1, static_cast<int>(kHelperBoundMs - waited));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) continue;
      char word = 0;
      const ssize_t n = recv(ours, &word, 1, MSG_DONTWAIT);
      if (n == 1 && word == kSaved) saved = true;
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;  // the helper ended
    }
  }
  close(ours);
  int status = 0;
  wait4(helper, &status, WNOHANG, nullptr);
  return saved;
}

// --- the helper process -----------------------------------------------------------------------

bool ReadFrom(pid_t process, std::uintptr_t address, void* out, std::size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return process_vm_readv(process, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// A name for the crashed program's image when its file was deleted or replaced since it started:
// a link, named as the program, to this helper's own image (the same file: the helper was started
// from it). Removed when the helper ends.
class TProgramAlias final {
 public:
  TProgramAlias() = default;
  ~TProgramAlias() {
    if (link_.empty()) return;
    unlink(link_.c_str());
    rmdir(folder_.c_str());
  }
  TProgramAlias(const TProgramAlias&) = delete;
  TProgramAlias& operator=(const TProgramAlias&) = delete;
  // The name to read `file` (the image of inode `inode`) by.
  std::string NameFor(const std::string& file, unsigned long inode) {
    struct stat own {}, named {};
    if (stat("/proc/self/exe", &own) != 0 || own.st_ino != inode) return "";
    if (stat(file.c_str(), &named) == 0 && named.st_ino == own.st_ino && named.st_dev == own.st_dev) return file;
    if (link_.empty()) {
      std::string folder = GetTempDir() + "helperXXXXXX";
      if (!mkdtemp(folder.data())) return "";
      folder_ = folder;
      const auto slash = file.find_last_of('/');
      link_ = folder_ + "/" + (slash == std::string::npos ? file : file.substr(slash + 1));
      if (symlink(("/proc/" + std::to_string(getpid()) + "/exe").c_str(), link_.c_str()) != 0) {
        rmdir(folder_.c_str());
        link_.clear();
        return "";
      }
    }
    return link_;
  }

 private:
  std::string folder_, link_;
};

// The crashed process's modules, from its map: every file with an executable mapping, at the
// address of its first mapping; their handles go to `handles`. The program's image is read
// through `alias` when its file is gone, its record keeps the program's name. That name is
// returned.
std::string RegisterModulesOf(pid_t process, TModuleRegistry& registry, const std::string& program,
                              TProgramAlias& alias, std::set<std::uintptr_t>& handles) {
  struct TSpan {
    std::uintptr_t Begin = ~std::uintptr_t{0}, End = 0;
    unsigned long Inode = 0;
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
    const std::size_t slash = line.find(" /");
    if (slash == std::string::npos) continue;
    char* end = nullptr;
    const std::uintptr_t begin = std::strtoull(line.c_str(), &end, 16);
    const std::uintptr_t stop = std::strtoull(end + 1, &end, 16);
    const bool code = end[3] == 'x';
    // perms, offset, device, then the inode
    char* field = end + 5;
    std::strtoull(field, &field, 16);
    while (*field == ' ') ++field;
    while (*field && *field != ' ') ++field;
    const unsigned long inode = std::strtoul(field, nullptr, 10);
    TSpan& span = files[line.substr(slash + 1)];
    span.Begin = std::min(span.Begin, begin);
    span.End = std::max(span.End, stop);
    span.Inode = inode;
    if (code) span.Code = true;
  }
  constexpr std::string_view kDeleted = " (deleted)";
  for (const auto& [file, span] : files) {
    if (!span.Code) continue;
    std::string name = file;
    const bool deleted = name.ends_with(kDeleted);
    if (deleted) name.resize(name.size() - kDeleted.size());
    if (name == program) {
      const std::string readable = alias.NameFor(name, span.Inode);
      if (readable.empty()) continue;
      registry.RegisterModule(span.Begin, name, true, span.End - span.Begin, readable);
      handles.insert(span.Begin);
    } else if (!deleted) {
      registry.RegisterModule(span.Begin, name, true, span.End - span.Begin);
      handles.insert(span.Begin);
    }
  }
  registry.SortByHandle();
  return program;
}

const TZorvakModuleOptions* ProgramOptions(const TModuleRegistry& registry, const std::string& program) {
  for (const TZorvakModuleInfo* info : registry.Modules())
    if (info->FileName == program && info->Options) return info->Options.get();
  return nullptr;
}

std::string ModuleNameAt(const TModuleRegistry& registry, std::uintptr_t address) {
  const TZorvakModuleInfo* info = registry.GetModuleInfoByAddr(address);
  if (!info) return "";
  const auto slash = info->FileName.find_last_of('/');
  return slash == std::string::npos ? info->FileName : info->FileName.substr(slash + 1);
}

// The exception a fault's signal stands for.
std::unique_ptr<win::Exception> FaultException(const TCrashBlock& block, std::uintptr_t pc, const std::string& inModule) {
  const std::string where = HexAddress(pc);
  switch (block.Signal) {
    case SIGSEGV:
      // Wherever the overflow came, in the program's own code or a library's, it is one.
      if (IsStackOverflowFault(block.FaultAddress, block.Registers[TReportRegisters::RSP], block.StackLow))
        return std::make_unique<win::EStackOverflow>("Stack overflow", pc);
      return std::make_unique<win::EAccessViolation>("Access violation at address " + where + inModule + ". " +
                                                         ((block.ErrorCode & 2) ? "Write" : "Read") + " of address " +
                                                         HexAddress(block.FaultAddress),
                                                     pc);
    case SIGFPE:
      if (block.Code == FPE_INTDIV) return std::make_unique<win::EDivByZero>("Division by zero", pc);
      return std::make_unique<win::EExternalException>("Floating point exception at address " + where + inModule, pc);
    case SIGBUS:
      return std::make_unique<win::EExternalException>(
          "Bus error at address " + where + inModule + ". Access of address " + HexAddress(block.FaultAddress), pc);
    case SIGILL:
      return std::make_unique<win::EExternalException>("Illegal instruction at address " + where + inModule, pc);
    default:
      return std::make_unique<win::EExternalException>("The program was aborted", pc);
  }
}

// The exception the report names: the one behind the signal when the block tells it, else one
// of the classes a fault in the program's own code would have raised; a signal another process
// sent tells only who sent it, as it says nothing of the program's state.
TExceptionObject ExceptionOf(const TCrashBlock& block, const TModuleRegistry& registry,
                             std::unique_ptr<win::Exception>& holder) {
  const std::uintptr_t pc = block.Registers[TReportRegisters::RIP];
  const std::string module = ModuleNameAt(registry, pc);
  const std::string inModule = module.empty() ? "" : " in module '" + module + "'";
  if (block.Sent) {
    const char* name = SignalName(block.Signal);
    holder = std::make_unique<win::EExternalException>(
        "External exception: signal " + (name ? std::string(name) : std::to_string(block.Signal)) +
            " sent by process " + std::to_string(static_cast<std::uint32_t>(block.SenderPid)) + " (user " +
            std::to_string(static_cast<std::uint32_t>(block.SenderUid)) + ")",
        pc);
  } else {
    holder = FaultException(block, pc, inModule);
  }
  TExceptionObject exception = MakeExceptionObject(&typeid(*holder), holder.get());
  Describe(exception);
  if (block.ClassName[0]) exception.ClassName = block.ClassName;
  if (block.Message[0] || block.ClassName[0]) exception.Message = block.Message;
  return exception;
}

// Builds the report of the crashed process and adds it to its log; then tells the crashed thread
// so on `socket`. Without the crashed process's map (no /proc) it writes nothing: the crashed
// thread then writes its own minimal entry.
int HelperMain(std::uintptr_t blockAddress, int socket) {
  // A crashed thread that gave up on us must not end us by SIGPIPE half-way.
  signal(SIGPIPE, SIG_IGN);
  // The crashed thread lets us read it first; it also ends us when we take too long.
  pollfd wait{socket, POLLIN, 0};
  char go = 0;
  if (poll(&wait, 1, 3000) <= 0 || read(socket, &go, 1) != 1) return 3;
  const pid_t process = getppid();
  auto block = std::make_unique<TCrashBlock>();
  if (!ReadFrom(process, blockAddress, block.get(), sizeof *block) || block->Magic != kMagic) return 4;
  if (block->LogFile[0] == 0) return 5;

  TModuleRegistry& registry = ModuleRegistry();
  TProgramAlias alias;
  std::set<std::uintptr_t> crashedModules;
  const std::string program = RegisterModulesOf(process, registry, block->Program, alias, crashedModules);
  if (registry.Modules().empty()) return 7;
  const TProcessMemoryReader memory(process);

  auto options = std::make_unique<TZorvakModuleOptions>(block->Program);
  if (const TZorvakModuleOptions* stored = ProgramOptions(registry, program)) options->Assign(stored);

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
  walk.StackTop = sp + kMaxStackScan;
  if (block->StackHigh > sp && block->StackHigh < walk.StackTop) walk.StackTop = block->StackHigh;
  BuildCallStack(*stack, walk, memory, registry);
  record.CallStack = stack.get();
  const std::string errorId = ErrorIdOf(GetApplicationModuleText(), GetExceptionModuleText(*stack),
                                        record.ExceptionObject.ClassName, *stack, record.ExceptionThreadID);

  std::array<std::string, kReportHeaderFields> fields = HeaderFields(record, *options, errorId, {});
  // What tells the crashed process apart from this one.
  fields[kFieldStartDate] = block->StartDate;
  fields[kFieldParameters] = block->Parameters;
  const std::time_t now = std::time(nullptr);
  fields[kFieldUpTime] = block->StartTime && now >= block->StartTime
                  ? FormatElapsedTime(static_cast<double>(now - block->StartTime) / 86400.0)
                  : "";
  TZorvakProcessesList processes;
  TZorvakModulesList moduleList;
  if (SwitchOn(options->LogSwitches(), kLogModulesProcesses)) {
    FillProcessesList(processes);
    // The crashed process's modules only: the header's look-ups register this helper's own image.
    CopyModulesList(registry, moduleList,
                    [&](const TZorvakModuleInfo& m) { return crashedModules.count(m.Handle) != 0; });
  }
  // The thread headers read the crashed process; its one thread reported is the raising one.
  const TReportSources sources =
      ReportInputs(record, *options, fields, processes, moduleList, memory, [&](const TZorvakSourceInfo& first) {
        TThreadFacts facts;
        facts.Role = TThreadFacts::TRole::Exception;
        facts.Id = first.ThreadId;
        facts.Main = static_cast<std::int32_t>(first.ThreadId) == block->MainThreadId;
        ReadThreadFacts(facts.Id, facts.Priority, facts.Name, process);
        return FormatThreadHeader(*options, facts);
      });
  const TReportTexts texts = BuildBugReport(sources);

  const std::uint32_t limit = options->LogReportLimit();
  // Like the in-process road: through a file beside the log and a rename, and in the per-user
  // folder when the log's own folder cannot take it.
  SaveReportInLogFile(block->LogFile, block->LogFile, texts.ReportText, limit == 0 ? -1 : static_cast<long long>(limit),
                      true);
  (void)!send(socket, &kSaved, 1, MSG_NOSIGNAL);
  return 0;
}

}  // namespace

void RunCrashHelperWhenAsked() {
  const char* marker = std::getenv(kHelperVariable);
  if (!marker) return;
  const std::string value = marker;
  // Nothing this process starts inherits it.
  unsetenv(kHelperVariable);
  const std::size_t colon = value.find(':');
  if (colon == std::string::npos) return;
  int result = 6;
  try {
    result = HelperMain(static_cast<std::uintptr_t>(std::strtoull(value.c_str(), nullptr, 16)),
                        static_cast<int>(std::strtol(value.c_str() + colon + 1, nullptr, 16)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "crash helper: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "crash helper: an unknown failure\n");
  }
  _exit(result);
}

void PrepareLastResort() {
  TCrashBlock& b = g_block;
  b.MainThreadId = MainThreadId();
  CopyText(b.Program, sizeof b.Program, GetApplicationFileName().c_str());
  CopyText(b.StartDate, sizeof b.StartDate, GetStartDateStr().c_str());
  CopyText(b.Parameters, sizeof b.Parameters, GetParametersStr().c_str());
  b.StartTime = ProgramStartTime();
  if (g_launch.ProgramFd < 0) g_launch.ProgramFd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  ReserveDescriptors();
  PrepareMinimalLog();
  try {
    SetLastResortLogFile(CurrentZorvakLogOptions().GetLogFileName());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "The last resort has no log file: %s\n", e.what());
  }
}

void SetLastResortLogFile(const std::string& fileName) {
  if (g_owner.load() != 0 || fileName.size() >= sizeof g_block.LogFile) return;
  if (std::strcmp(g_block.LogFile, fileName.c_str()) == 0) return;
  const auto slash = fileName.find_last_of('/');
  const std::string fallback =
      PerUserFolder() + "/" + (slash == std::string::npos ? fileName : fileName.substr(slash + 1));
  ++g_logFileWriters;
  CopyText(g_block.LogFile, sizeof g_block.LogFile, fileName.c_str());
  CopyText(g_block.FallbackLogFile, sizeof g_block.FallbackLogFile,
           fallback.size() < sizeof g_block.FallbackLogFile ? fallback.c_str() : "");
  --g_logFileWriters;
}

bool LastResortRunning() { return g_owner.load() != 0; }

void RunLastResort(int signal, const siginfo_t* info, const ucontext_t* context, const char* className,
                   const char* message) {
  const auto self = static_cast<pid_t>(syscall(SYS_gettid));
  pid_t expected = 0;
  if (!g_owner.compare_exchange_strong(expected, self)) {
    // Another thread's report ends the process; this one waits for that, not for ever.
    if (expected != self) SleepMs(kOthersBoundMs);
    return;
  }
  TCrashBlock& b = g_block;
  b.Signal = signal;
  b.Code = info ? info->si_code : 0;
  b.Sent = info && SentByProcess(signal, info->si_code, info->si_pid, getpid()) ? 1 : 0;
  // A sent signal's pid and uid share their storage with the fault address.
  b.SenderPid = b.Sent ? info->si_pid : 0;
  b.SenderUid = b.Sent ? static_cast<std::int32_t>(info->si_uid) : 0;
  b.FaultAddress = info && !b.Sent ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
  b.ThreadId = self;
  prctl(PR_GET_NAME, b.ThreadName, 0, 0, 0);
  if (context) {
    const TReportRegisters registers = RegistersOf(*context);
    for (std::size_t i = 0; i < TReportRegisters::Count; ++i) b.Registers[i] = registers.Values[i];
    b.ErrorCode = static_cast<std::uint64_t>(context->uc_mcontext.gregs[REG_ERR]);
    b.HasRegisters = 1;
  }
  if (const TPreparedThread* thread = PreparedThread()) {
    b.StackLow = thread->StackLow;
    b.StackHigh = thread->StackHigh;
  }
  CopyText(b.ClassName, sizeof b.ClassName, className);
  CopyText(b.Message, sizeof b.Message, message);
  for (int i = 0; i < 100 && g_logFileWriters.load() != 0; ++i) SleepMs(1);
  b.Magic = kMagic;
  MakeRoomForDescriptors();
  if (RunHelper()) return;
  // No helper could make the report (none could start, or it could not read us): the minimal
  // entry, written by this thread.
  TMinimalFacts facts;
  facts.Signal = b.Signal;
  facts.Code = b.Code;
  facts.Sent = b.Sent != 0;
  facts.SenderPid = b.SenderPid;
  facts.SenderUid = b.SenderUid;
  facts.FaultAddress = b.FaultAddress;
  facts.ErrorCode = b.ErrorCode;
  facts.Registers = b.HasRegisters ? b.Registers : nullptr;
  facts.ThreadId = b.ThreadId;
  facts.MainThread = b.ThreadId == b.MainThreadId;
  facts.ThreadName = b.ThreadName;
  facts.StackLow = b.StackLow;
  facts.StackHigh = b.StackHigh;
  facts.ClassName = b.ClassName;
  facts.Message = b.Message;
  facts.StartDate = b.StartDate;
  facts.Program = b.Program;
  facts.Parameters = b.Parameters;
  WriteMinimalEntry(facts, b.LogFile, b.FallbackLogFile);
}

}  // namespace veldorin::crash
