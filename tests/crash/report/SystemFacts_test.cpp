// Modules, processes and the header's system facts against the system's own tools: /proc/self/maps
// and /proc/self/status, ps, uname, hostname, id, getent, df, ip, capsh, date.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "crash/core/ECore.h"
#include "crash/core/EScreen.h"
#include "crash/report/ECallStack.h"
#include "crash/report/EHeaderInfo.h"
#include "crash/report/EModulesList.h"
#include "crash/report/EProcesses.h"
#include "crash/report/ESystemInfo.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

using veldorin::test::RunCommand;

// Returns the command's standard output with every trailing newline and carriage return removed,
// so one-line tool output compares directly with the single-line strings the reporter returns.
std::string Shell(const std::string& command) {
  std::string out = RunCommand(command).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Resolves symlinks and relative parts so a path from /proc/self/maps and the registry's file name
// for the same module compare equal; on any error, such as a file that no longer exists, the path
// is returned unchanged.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  const auto c = std::filesystem::canonical(path, ec);
  return ec ? path : c.string();
}

// Reads the first four bytes and compares them with the ELF magic; `in` is false when the file
// cannot be opened or is shorter than four bytes, so such files count as not ELF.
bool IsElfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  return in && std::string(magic, 4) == "\x7f" "ELF";
}

// Builds the expected module set from the kernel's own mapping table, one entry per file however
// many regions it maps.
std::set<std::string> MappedElfFiles() {
  std::set<std::string> files;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.find('/');
    // Lines without a '/' are anonymous or bracketed regions such as [heap] or [vdso], and deleted
    // files cannot be reopened, so both are skipped.
    if (slash == std::string::npos || line.find(" (deleted)") != std::string::npos) continue;
    const std::string path = line.substr(slash);
    // Mapped files that are not ELF images are dropped, because the registry lists only modules.
    if (IsElfFile(path)) files.insert(Canonical(path));
  }
  return files;
}

std::set<std::string> RegisteredFiles(const TModuleRegistry& registry) {
  std::set<std::string> files;
  for (const auto* m : registry.Modules()) files.insert(Canonical(m->FileName));
  return files;
}

TEST(ModulesList, EqualsTheMappedElfFilesSortedAndFollowsUnloading) {
  TModuleRegistry registry;
  RefreshModulesList(registry);
  EXPECT_EQ(RegisteredFiles(registry), MappedElfFiles());
  const auto modules = registry.Modules();
  // Strict ordering both checks that the list is sorted by handle and that no handle appears
  // twice.
  for (std::size_t i = 1; i < modules.size(); ++i) EXPECT_LT(modules[i - 1]->Handle, modules[i]->Handle);
  EXPECT_EQ(GetModuleType(ProgramModuleHandle()), TModuleType::Executable);

  // A library loaded now joins the list; once unloaded it leaves it.
  void* library = nullptr;
  std::string name;
  // Tries several common libraries in turn; only one that this process has not yet mapped can show
  // both joining and leaving the list.
  for (const char* candidate : {"libbz2.so.1", "liblzma.so.5", "libuuid.so.1", "libmagic.so.1", "libcap.so.2"}) {
    // RTLD_NOLOAD returns a handle only for a library that is already mapped; dlclose would not
    // unmap that one, so it is passed over.
    if (dlopen(candidate, RTLD_NOW | RTLD_NOLOAD)) continue;  // already loaded: would not go away
    if ((library = dlopen(candidate, RTLD_NOW))) {
      name = candidate;
      break;
    }
  }
  // GTEST_SKIP returns from the test, so everything below runs only with a freshly loaded library.
  if (!library) GTEST_SKIP() << "no unloadable library to try";
  RefreshModulesList(registry);
  EXPECT_EQ(RegisteredFiles(registry), MappedElfFiles());
  const ModuleHandle handle = GetModuleHandleOf(name);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(GetModuleType(handle), TModuleType::Library);
  ASSERT_NE(registry.GetModuleInfoByHandle(handle), nullptr);
  // This dlclose drops the only reference taken above, so the library is unmapped and the next
  // refresh must remove its record.
  dlclose(library);
  RefreshModulesList(registry);
  EXPECT_EQ(registry.GetModuleInfoByHandle(handle), nullptr);
  EXPECT_EQ(RegisteredFiles(registry), MappedElfFiles());
}

// The program is the main module and, linked statically, the reporter's own: it is one row, as
// /proc/self/maps has it once.
TEST(ModulesList, EachModuleIsOneRecord) {
  // Both handles are added by hand before the refresh; when the program is linked statically they
  // name the same module, and the count check below fails if either call or the refresh adds a
  // second record for it.
  TModuleRegistry registry;
  registry.AddModuleByHandle(ProgramModuleHandle());
  registry.AddModuleByHandle(CurrentModuleHandle());
  RefreshModulesList(registry);
  EXPECT_EQ(registry.Modules().size(), MappedElfFiles().size());
  EXPECT_EQ(RegisteredFiles(registry), MappedElfFiles());
}

// A refresh first lists every loaded module under the registry's refreshing mark, without opening
// any module's data; only then are the new records made whole, so every module's data is opened
// with the whole list in place and no record is left without its type.
TEST(ModulesList, ARefreshListsEveryModuleBeforeOpeningAnyModulesData) {
  TModuleRegistry registry;
  std::vector<std::pair<bool, std::size_t>> asks;
  // The password source is called whenever a module's data is opened; each call records whether
  // the registry was still refreshing and how many records it held at that moment.
  registry.SetPasswordSource([&](int) {
    asks.emplace_back(registry.Refreshing(), registry.Count());
    return std::string();
  });
  RefreshModulesList(registry);
  EXPECT_FALSE(registry.Refreshing());
  ASSERT_FALSE(asks.empty());
  // Every call must come after the refreshing mark is cleared and with the final count already
  // present, which shows that the whole list was built before any module's data was opened.
  for (const auto& [refreshing, count] : asks) {
    EXPECT_FALSE(refreshing);
    EXPECT_EQ(count, registry.Count());
  }
  for (const TZorvakModuleInfo* m : registry.Modules()) EXPECT_NE(m->ModuleType, TModuleType::Unknown) << m->FileName;
}

// A record made while the registry was refreshing has no type and no debug data; asked for by
// its handle it is made again, whole, where it stood.
TEST(ModulesList, ARecordWithoutTypeIsMadeAgainWhenAskedForByHandle) {
  void* library = dlopen(CLONE_LIBRARY, RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  const ModuleHandle handle = ModuleOfAddress(dlsym(library, "scaled"));
  ASSERT_NE(handle, 0u);
  TModuleRegistry registry;
  // Adding under the refreshing mark makes only a partial record, with type Unknown and no debug
  // data.
  registry.SetRefreshing(true);
  ASSERT_TRUE(registry.AddModuleByHandle(handle));
  registry.SetRefreshing(false);
  const TZorvakModuleInfo* listed = registry.GetModuleInfoByHandle(handle);
  ASSERT_NE(listed, nullptr);
  ASSERT_EQ(listed->ModuleType, TModuleType::Unknown);
  ASSERT_FALSE(listed->DebugData);
  // The free function, unlike the registry method above, completes a partial record; the test
  // expects the same pointer back, so the record is filled in place rather than replaced.
  const TZorvakModuleInfo* whole = GetModuleInfoByHandle(handle, registry);
  EXPECT_EQ(whole, listed);
  EXPECT_EQ(whole->ModuleType, TModuleType::Library);
  EXPECT_TRUE(whole->DebugData);
  dlclose(library);
}

TEST(ProcessesList, OwnEntryAgreesWithProcSelfStatus) {
  // A second live thread makes the process's thread count at least two while the list and
  // /proc/self/status are both read.
  std::atomic<bool> stop{false};
  std::thread second([&] {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  TZorvakProcessesList list;
  FillProcessesList(list);
  std::ifstream in("/proc/self/status");
  std::string status((std::istreambuf_iterator<char>(in)), {});
  // The worker is stopped only after the status text has been read, so both sources see the same
  // number of threads.
  stop = true;
  second.join();
  const auto field = [&](const std::string& key) {
    const auto at = status.find("\n" + key + ":");
    // Searching for "\n" + key + ":" avoids matching the key inside another field's name; adding
    // key.size() + 2 skips the newline and the colon, and strtoull skips the tab that follows. For
    // "\nThreads:\t2" the parse starts at the tab and yields 2.
    return std::strtoull(status.c_str() + at + key.size() + 2, nullptr, 10);
  };
  ASSERT_GT(list.Count(), 1u);
  const TZorvakProcessInfo* own = nullptr;
  for (std::size_t i = 0; i < list.Count(); ++i) {
    if (i > 0) {
      EXPECT_LT(list[i - 1].ProcessId, list[i].ProcessId);
    }
    if (list[i].ProcessId == static_cast<std::uint32_t>(getpid())) own = &list[i];
  }
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->ThreadCount, field("Threads"));
  EXPECT_GE(own->ThreadCount, 2u);
  EXPECT_EQ(own->FileName, std::filesystem::read_symlink("/proc/self/exe").string());
  // VmRSS is given in kB; resident memory moves between the two reads, so MemoryUse only has to
  // fall within half to twice this value.
  const double rss = static_cast<double>(field("VmRSS")) * 1024;
  EXPECT_GT(static_cast<double>(own->MemoryUse), rss * 0.5);
  EXPECT_LT(static_cast<double>(own->MemoryUse), rss * 2);
  // The parent, as ps sees it.
  EXPECT_EQ(std::to_string(GetParentProcessId()), Shell("ps -o ppid= -p " + std::to_string(getpid()) + " | tr -d ' '"));
  // ps pads the nice value with spaces, which std::stoi skips before the value is mapped through
  // the ordinary time-sharing policy.
  EXPECT_EQ(own->PriorityClass, PriorityClassOf(SCHED_OTHER, std::stoi(Shell("ps -o ni= -p " + std::to_string(getpid())))));
}

// A thread's priority and name for its call-stack header agree with ps: its nice value and the
// name the thread gave itself.
TEST(ThreadFacts, PriorityAndNameAgreeWithPs) {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    pthread_setname_np(pthread_self(), "leitor-fila");
    // On Linux, PRIO_PROCESS with a thread id sets the nice value of that one thread, so only the
    // worker becomes 7.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 7);
    tid = gettid();
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (tid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string priority = "??", name;
  ReadThreadFacts(tid, priority, name);
  // ps runs before the worker is told to stop, so the thread is still present among the listed
  // threads.
  const std::string ps = RunCommand("ps -L -o tid=,comm=,ni= -p " + std::to_string(getpid())).out;
  stop = true;
  worker.join();
  std::istringstream rows(ps);
  bool seen = false;
  for (std::string row; std::getline(rows, row);) {
    std::istringstream cells(row);
    std::string id, comm, nice;
    cells >> id >> comm >> nice;
    // Only the worker's row is checked; `seen` guards against ps omitting that row altogether.
    if (id != std::to_string(tid.load())) continue;
    seen = true;
    EXPECT_EQ(name, comm);
    EXPECT_EQ(priority, nice);
  }
  EXPECT_TRUE(seen) << ps;
  EXPECT_EQ(name, "leitor-fila");
  EXPECT_EQ(priority, "7");
}

// The video card from the DRM devices and pci.ids, the printer from CUPS's files: a tree laid out
// as the kernel and CUPS lay theirs out; on a machine that has them, against lpstat.
TEST(SystemFacts, VideoCardAndPrinterFromLinuxSources) {
  test::TempDir root;
  const auto card = root.path() / "drm/card0/device";
  std::filesystem::create_directories(card);
  // card0-HDMI-A-1 is a connector entry beside the cards; the expected output names two cards, so
  // it must not be counted as a third.
  std::filesystem::create_directories(root.path() / "drm/card0-HDMI-A-1");
  std::filesystem::create_directories(root.path() / "drm/card1/device");
  std::filesystem::create_directories(root.path() / "drivers/i915");
  test::WriteBytes(card / "vendor", "0x8086\n");
  test::WriteBytes(card / "device", "0x3e92\n");
  // Only card0 gets a driver link, which is why only the first card carries "(driver i915)".
  std::filesystem::create_directory_symlink(root.path() / "drivers/i915", card / "driver");
  test::WriteBytes(root.path() / "drm/card1/device/vendor", "0x1234\n");
  test::WriteBytes(root.path() / "drm/card1/device/device", "0x1111\n");
  // pci.ids puts vendors at column zero, devices after one tab and subsystems after two; 3e91 must
  // not match 3e92, and the trailing vendor line closes the 8086 block.
  test::WriteBytes(root.path() / "pci.ids",
                   "# comment\n1234  Other Vendor\n8086  Intel Corporation\n\t3e91  Other GPU\n"
                   "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n\t\t1028 0859  Subsystem\n9005  Next\n");
  EXPECT_EQ(VideoCardsFrom((root.path() / "drm").string(), {(root.path() / "pci.ids").string()}),
            "Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630] (driver i915) - Other Vendor");
  // Without a pci.ids file each card falls back to vendor:device in upper-case hex, with the 0x
  // prefix removed.
  EXPECT_EQ(VideoCardsFrom((root.path() / "drm").string(), {}), "8086:3E92 (driver i915) - 1234:1111");
  EXPECT_EQ(VideoCardsFrom((root.path() / "none").string(), {}), "");

  const auto cups = root.path() / "cups";
  std::filesystem::create_directories(cups);
  std::filesystem::create_directories(root.path() / "home/.cups");
  test::WriteBytes(cups / "printers.conf",
                   "<Printer Deposito>\nMakeModel Generic PCL Laser\n</Printer>\n"
                   "<DefaultPrinter Balcao>\nInfo Balcao\nMakeModel Generic PDF Printer\n</DefaultPrinter>\n");
  // Both variables are cleared so the printer chosen depends only on the files written here.
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  const std::string home = (root.path() / "home").string();
  // With no lpoptions file, the DefaultPrinter block in printers.conf wins and its MakeModel is
  // returned as the second value.
  EXPECT_EQ(CupsDefaultPrinter(cups.string(), home), std::make_pair(std::string("Balcao"), std::string("Generic PDF Printer")));
  test::WriteBytes(root.path() / "home/.cups/lpoptions", "Default Deposito\n");
  // A Default line in the user's lpoptions takes precedence over printers.conf, giving the other
  // printer's name and model.
  EXPECT_EQ(CupsDefaultPrinter(cups.string(), home), std::make_pair(std::string("Deposito"), std::string("Generic PCL Laser")));
  EXPECT_EQ(CupsDefaultPrinter((root.path() / "nocups").string(), home), std::make_pair(std::string(), std::string()));
  if (RunCommand("command -v lpstat").exitCode == 0) {
    const std::string lpstat = RunCommand("lpstat -d 2>/dev/null").out;
    const auto colon = lpstat.find(": ");
    if (colon != std::string::npos) {
      // rfind with position 0 is a prefix test: the live printer string must begin with lpstat's
      // default destination followed by " (driver ".
      EXPECT_EQ(GetPrinterStr().rfind(Trim(lpstat.substr(colon + 2)) + " (driver ", 0), 0u) << lpstat;
    }
  }
}

// Nice 5 maps to below-normal, 19 to idle, -5 to above-normal and -15 to high, while SCHED_IDLE
// and SCHED_FIFO are classified by policy alone.
TEST(ProcessesList, PriorityClassesByPolicyAndNice) {
  struct Case {
    int Policy, Nice;
    std::uint32_t Class;
    const char* Text;
  } cases[] = {
      {SCHED_OTHER, 0, kNormalPriorityClass, "Normal"},   {SCHED_OTHER, 5, kBelowNormalPriorityClass, "Below-Normal"},
      {SCHED_OTHER, 19, kIdlePriorityClass, "Low"},       {SCHED_IDLE, 0, kIdlePriorityClass, "Low"},
      {SCHED_OTHER, -5, kAboveNormalPriorityClass, "Above-Normal"}, {SCHED_OTHER, -15, kHighPriorityClass, "High"},
      {SCHED_FIFO, 0, kRealtimePriorityClass, "Real-Time"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PriorityClassOf(c.Policy, c.Nice), c.Class) << c.Text;
    EXPECT_EQ(PriorityClassToStr(c.Class), c.Text);
  }
}

TEST(SystemFacts, AgreeWithTheSystemsTools) {
  // The getters with Windows-style names return Linux facts: the os-release pretty name, the
  // kernel release and the kernel version string.
  EXPECT_EQ(GetWindowsVersionName(), Shell(". /etc/os-release; echo \"$PRETTY_NAME\""));
  EXPECT_EQ(GetWindowsBuildNumber(), Shell("uname -r"));
  EXPECT_EQ(GetServicePackStr(), Shell("uname -v"));
  EXPECT_EQ(GetComputerNameStr(), Shell("hostname"));
  EXPECT_EQ(GetUserNameStr(), Shell("id -un"));
  EXPECT_EQ(GetRegisteredOwner(), Shell("getent passwd \"$(id -un)\" | cut -d: -f5 | cut -d, -f1"));
  // The suite is expected to run without a tracer attached.
  EXPECT_FALSE(IsDebuggerPresentSafe());
  const std::string folder = std::filesystem::path(GetApplicationFileName()).parent_path().string();
  // -B1 makes df report bytes, and tail -1 drops its header line.
  const std::string df = Shell("df -B1 --output=size,avail " + veldorin::test::ShellQuote(folder) + " | tail -1");
  std::istringstream sizes(df);
  std::uint64_t total = 0, avail = 0;
  sizes >> total >> avail;
  EXPECT_EQ(GetTotalDiskStr(), GigabytesStr(total));
  // Free space can change while the test runs, so only its unit is checked.
  EXPECT_NE(GetFreeDiskStr().find(" Gb"), std::string::npos);
  EXPECT_NE(GetProcessorStr(), "");
  EXPECT_NE(GetTotalMemoryStr().find(" Mb"), std::string::npos);
  EXPECT_NE(GetSystemUpTimeStr(), "");
  // The start of this process as ps sees it (seconds).
  const std::string started = Shell("date -d \"$(ps -o lstart= -p " + std::to_string(getpid()) + ")\" +%s");
  // ps reports the start time only to the second, so a difference of one second is allowed.
  EXPECT_LE(std::llabs(static_cast<long long>(ProgramStartTime()) - std::stoll(started)), 1);
  // Capabilities by capsh's own names.
  std::ifstream in("/proc/self/status");
  std::string line, prm;
  while (std::getline(in, line))
    if (line.rfind("CapPrm:", 0) == 0) prm = Trim(line.substr(7));
  const std::string decoded = Shell("capsh --decode=0x" + prm + " | sed 's/^.*=//'");
  std::string names;
  std::istringstream privileges(GetPrivilegesStr());
  for (std::string row; std::getline(privileges, row);) {
    if (!names.empty()) names += ",";
    // Each privileges row is "name - state"; the text before " - " is the capability name, and the
    // names joined with commas must match capsh's list.
    names += Trim(row.substr(0, row.find(" - ")));
  }
  EXPECT_EQ(names, decoded);
}

TEST(SystemFacts, SmallFormats) {
  EXPECT_EQ(GigabytesStr(0), "0 Gb");
  // 12 GiB plus 512 MiB is 12.5 GiB; whole values such as 100 print with no decimals, and
  // 1325000000 bytes, about 1.234 GiB, prints as 1.23.
  EXPECT_EQ(GigabytesStr(12ull * 1024 * 1024 * 1024 + 512ull * 1024 * 1024), "12.5 Gb");
  EXPECT_EQ(GigabytesStr(100ull * 1024 * 1024 * 1024), "100 Gb");
  EXPECT_EQ(GigabytesStr(1325000000ull), "1.23 Gb");
  // Octets are taken from the most significant byte down and padded to three digits: 0xC0A8010A
  // gives 192, 168, 1 and 10.
  EXPECT_EQ(PaddedIPv4(0xC0A8010A), "192.168.001.010");
  EXPECT_EQ(PaddedIPv4(0), "000.000.000.000");
  // Each set bit of the first mask yields one row, and a bit also set in the second mask is ON:
  // bits 0 and 2 give cap_chown OFF and cap_dac_read_search ON.
  EXPECT_EQ(PrivilegesFrom(0b101, 0b100), "cap_chown                - OFF\r\ncap_dac_read_search      - ON");
  EXPECT_EQ(ProcessorNameFrom("processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t:  Intel(R) Xeon(R)  \n\n"
                              "processor\t: 1\nmodel name\t: other\n"),
            "Intel(R) Xeon(R)");
  EXPECT_EQ(ProcessorNameFrom("processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: 1\n"),
            "AuthenticAMD - Family 25 Model 1");
  EXPECT_EQ(ProcessorNameFrom(""), "Unknown processor");
  EXPECT_EQ(SizeToKbStr(0), "");
  // 1536 bytes is 1.5 Kb, rounded up to 2; zero gives an empty string rather than "0 Kb".
  EXPECT_EQ(SizeToKbStr(1536), "2 Kb");
  EXPECT_EQ(GeneralizeVersion("6.0.21.0"), "6.0.x");
  EXPECT_EQ(IntToStrOrUnknown(0), "??");
  EXPECT_EQ(GetFileFolder("/opt/app/veldorin"), "/opt/app");
  EXPECT_EQ(GetFileFolder("\\??\\C:\\app.exe"), "C:\\");
  EXPECT_EQ(GetFileFolder("C:\\Program\\app.exe"), "C:\\Program");
}

// A quoted program path may contain spaces; the text after it is returned with outer spaces
// trimmed and inner spacing kept, as "SALTA  x" shows.
TEST(HeaderValues, ParametersWithoutTheProgramName) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"C:\\Program Files\\Veldorin\\veldorin.exe\" SALTA  x", "SALTA  x"},
      {"\"/opt/my app/veldorin\"", ""},
      {"veldorin SALTA", "SALTA"},
      {"  veldorin   -a \"b c\"  ", "-a \"b c\""},
      {"", ""},
  };
  for (const auto& [line, parameters] : cases) EXPECT_EQ(ParametersFromCommandLine(line), parameters) << line;
}

TEST(HeaderValues, CompilationDateInLocalTimeAsDateWritesIt) {
  for (const char* zone : {"America/Sao_Paulo", "Asia/Kolkata", "UTC"}) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", zone, 1);
    tzset();
    // The argument is this time in days counted from an epoch 25569 days before the Unix epoch;
    // date -R in the same zone produces the expected text.
    const long long t = 1709643789;  // 2024-03-05 13:03:09 UTC
    EXPECT_EQ(CompilationDateStr(static_cast<double>(t) / 86400.0 + 25569.0),
              Shell(std::string("TZ=") + zone + " date -R -d @" + std::to_string(t)))
        << zone;
    // TZ is restored or removed afterwards, and tzset reloads it, so later tests keep the
    // process's original zone.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  EXPECT_EQ(CompilationDateStr(0), "");
}

TEST(HeaderValues, ExceptionModuleFromTheFirstEntry) {
  TZorvakModuleInfo module;
  module.FileName = "/opt/veldorin/veldorin";
  module.Description = "Requisicoes";
  module.Version = "6.0.21.0";
  TZorvakStackList stack;
  // An empty stack gives an empty module text; otherwise the first entry's module supplies "file -
  // (description)" and its version.
  EXPECT_EQ(GetExceptionModuleText(stack), "");
  auto entry = std::make_unique<TSourceInfo>();
  entry->Module = &module;
  stack.Add(std::move(entry));
  EXPECT_EQ(GetExceptionModuleText(stack), "/opt/veldorin/veldorin - (Requisicoes)");
  EXPECT_EQ(GetExceptionModuleVersion(stack), "6.0.21.0");
}

class FakeScreen final : public TScreenServices {
 public:
  WindowId FindProcessWindow() override { return 7; }
  std::vector<WindowId> ProcessWindows() override { return {7}; }
  TWindowRect GetProcessWindowsRect() override { return {}; }
  bool CopyTextToClipboard(const std::string&) override { return false; }
  int MessageBox(const std::string&, const std::string&, unsigned) override { return 0; }
  bool SendProgressWindowExists() override { return false; }
  // Activation succeeds only for window 7, the one FindProcessWindow returns, and records the
  // outcome so the test can check which window was raised.
  bool RestoreAndActivate(WindowId w) override { return activated = w == 7; }
  TScreenFacts PrimaryScreen() override { return {1280, 1024, 24, 96}; }
  std::pair<std::string, std::string> DefaultPrinter() override { return {"HP LaserJet", "hpcups 3.22"}; }
  bool activated = false;
};

TEST(HeaderValues, ScreenFactsThroughTheScreenLayer) {
  // Before the fake is installed, no display mode is reported and bringing the application to the
  // front fails.
  EXPECT_EQ(GetDisplayModeStr(), "");
  EXPECT_FALSE(BringApplicationToFront());
  auto screen = std::make_shared<FakeScreen>();
  // SetScreenServices returns the services it replaces; they are put back at the end so later
  // tests see the original layer.
  auto previous = SetScreenServices(screen);
  EXPECT_EQ(GetDisplayModeStr(), "1280 x 1024, 24 bit");
  EXPECT_EQ(GetDisplayDPIStr(), "96");
  EXPECT_EQ(GetPrinterStr(), "HP LaserJet (driver hpcups 3.22)");
  EXPECT_TRUE(BringApplicationToFront());
  EXPECT_TRUE(screen->activated);
  SetScreenServices(previous);
}

TEST(Network, FieldsJoinAdaptersAndAreEmptyWithoutThem) {
  EXPECT_EQ(NetworkFieldsOf({}).IpAddress, "");
  EXPECT_EQ(NetworkFieldsOf({}).Dhcp, "");
  // The fields are name, address, mask, gateway, DNS servers and DHCP flag; eth1 has no gateway
  // and no DNS entry.
  TNetworkAdapter a{"eth0", 0xC0000202, 0xFFFFFF00, 0xC0000201, {0x08080808}, true};
  TNetworkAdapter b{"eth1", 0x0A000001, 0xFF000000, 0, {}, false};
  const TNetworkFields f = NetworkFieldsOf({a, b});
  // Values from several adapters are joined with " - ", and a missing gateway or DNS entry prints
  // as an all-zero address.
  EXPECT_EQ(f.IpAddress, "192.000.002.002 - 010.000.000.001");
  EXPECT_EQ(f.Submask, "255.255.255.000 - 255.000.000.000");
  EXPECT_EQ(f.Gateway, "192.000.002.001 - 000.000.000.000");
  EXPECT_EQ(f.Dns1, "008.008.008.008 - 000.000.000.000");
  EXPECT_EQ(f.Dhcp, "ON               - OFF             ");
}

TEST(Network, AdaptersAgreeWithIp) {
  // Set only in the copy of this test launched below inside its own network namespace, where only
  // loopback exists and every field must be empty.
  if (std::getenv("VELDORIN_EXPECT_NO_NETWORK")) {
    // Run again below in a network namespace of its own: only loopback is there.
    const TNetworkFields f = GetNetworkFields();
    EXPECT_EQ(f.IpAddress, "");
    EXPECT_EQ(f.Gateway, "");
    EXPECT_EQ(f.Dhcp, "");
    return;
  }
  std::string expected;
  // Loopback is left out as the reporter leaves it; awk's fourth column is the address in CIDR
  // form, and sscanf stops before the "/prefix".
  std::istringstream ip(Shell("ip -4 -o addr show | grep -v ' lo ' | awk '{print $4}'"));
  for (std::string cidr; std::getline(ip, cidr);) {
    unsigned a, b, c, d;
    if (std::sscanf(cidr.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) continue;
    if (!expected.empty()) expected += " - ";
    // The four octets are packed with the first in the high byte, the same order PaddedIPv4
    // expects.
    expected += PaddedIPv4(a << 24 | b << 16 | c << 8 | d);
  }
  EXPECT_EQ(GetNetworkFields().IpAddress, expected);
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto r = RunCommand("unshare -n env VELDORIN_EXPECT_NO_NETWORK=1 " + veldorin::test::ShellQuote(self) +
                            " --gtest_filter=Network.AdaptersAgreeWithIp 2>&1");
  // Creating a network namespace needs privileges the runner may lack; that case is skipped rather
  // than failed.
  if (r.out.find("unshare failed") != std::string::npos || r.out.find("Operation not permitted") != std::string::npos)
    GTEST_SKIP() << "no network namespace here";
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The child must exit cleanly and report exactly one passed test, so a filter that matched
  // nothing does not count as success.
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace veldorin::crash
