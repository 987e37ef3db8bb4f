/*
 * Builds the report's processes table and a thread's priority and name from /proc.
 * FillProcessesList walks the numeric entries of /proc and reads each one's stat and status files.
 * It turns nice and scheduling policy into a priority class through PriorityClassOf, takes thread
 * count and resident memory from status, and takes the program file from the exe link. The entries
 * are collected, sorted by process id, and then moved into the list. ReadThreadFacts parses the
 * same stat layout for a single task. Both parsers start after the last ')', since a command name
 * may itself hold spaces or parentheses.
 */
#include "crash/report/EProcesses.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>
#include <sstream>

#include "crash/report/EModulesList.h"
#include "crash/report/EReportFiles.h"

namespace veldorin::crash {

namespace {

// "Name:\tvalue" lines of /proc/<pid>/status.
std::string StatusField(const std::string& status, const std::string& name) {
  // The leading newline on both the key and the status lets a field on the first line match like
  // any other, and stops a name from matching the tail of a longer one, such as "Threads" inside
  // "XThreads:". A missing field gives "".
  const std::string key = "\n" + name + ":";
  auto at = ("\n" + status).find(key);
  if (at == std::string::npos) return "";
  // The match index refers to the prefixed text. Example: status "Name:\tbash", key "\nName:"
  // (size 6), match at 0, so at becomes 5, which is the tab after the colon in status.
  at += key.size() - 1;  // position in status
  const auto end = status.find('\n', at);
  std::string v = status.substr(at, end == std::string::npos ? std::string::npos : end - at);
  // Only leading blanks are stripped; a trailing unit such as " kB" stays, and strtoull stops at
  // it.
  v.erase(0, v.find_first_not_of(" \t"));
  return v;
}

}  // namespace

std::uint32_t PriorityClassOf(int policy, int nice) {
  if (policy == SCHED_FIFO || policy == SCHED_RR) return kRealtimePriorityClass;
  if (policy == SCHED_IDLE || nice >= 15) return kIdlePriorityClass;
  if (nice > 0) return kBelowNormalPriorityClass;
  if (nice == 0) return kNormalPriorityClass;
  if (nice > -10) return kAboveNormalPriorityClass;
  return kHighPriorityClass;
}

void FillProcessesList(TZorvakProcessesList& list) {
  // Clearing comes first, so an unreadable /proc leaves an empty list. The error_code form makes
  // the iterator end instead of throwing.
  list.Clear();
  std::vector<std::unique_ptr<TZorvakProcessInfo>> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names are process directories.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string dir = "/proc/" + name;
    const std::string stat = LoadTextFile(dir + "/stat");
    const std::string status = LoadTextFile(dir + "/status");
    // Either file being empty means the process is skipped.
    if (stat.empty() || status.empty()) continue;  // ended meanwhile
    auto info = std::make_unique<TZorvakProcessInfo>();
    info->ProcessId = static_cast<std::uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
    // The fields after the parenthesised command name: state is field 3, nice 19, policy 41.
    const auto close = stat.rfind(')');
    // The parse starts two characters past ')', skipping ") ". fields[0] is stat field 3, so field
    // n sits at index n-3: nice (19) at 16, policy (41) at 38.
    std::vector<std::string> fields;
    if (close != std::string::npos) {
      std::istringstream rest(stat.substr(close + 2));
      for (std::string f; rest >> f;) fields.push_back(f);
    }
    // A short or unparsable stat falls back to nice 0 and SCHED_OTHER, giving the normal class.
    const int nice = fields.size() > 16 ? std::atoi(fields[16].c_str()) : 0;
    const int policy = fields.size() > 38 ? std::atoi(fields[38].c_str()) : SCHED_OTHER;
    info->PriorityClass = PriorityClassOf(policy, nice);
    info->ThreadCount = static_cast<std::uint32_t>(std::strtoul(StatusField(status, "Threads").c_str(), nullptr, 10));
    // VmRSS is in kB, hence the factor 1024; without that line the memory is 0.
    info->MemoryUse = std::strtoull(StatusField(status, "VmRSS").c_str(), nullptr, 10) * 1024;
    std::error_code linkError;
    const auto exe = std::filesystem::read_symlink(dir + "/exe", linkError);
    if (!linkError) {
      info->FileName = exe.string();
      // Description and Version are filled from the program file.
      GetFileVersionStr(info->FileName, info->Description, info->Version);
      // A program without a description of its own is not described by its own name again.
      if (exe.filename().string().starts_with(info->Description)) info->Description.clear();
    } else {
      // Without a readable exe link the process is named by the Name field of status.
      info->FileName = StatusField(status, "Name");  // kernel threads and others' processes
    }
    found.push_back(std::move(info));
  }
  // Sorted by process id, since directory order is not specified.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a->ProcessId < b->ProcessId; });
  for (auto& p : found) list.Add(std::move(p));
}

std::uint32_t GetParentProcessId() { return static_cast<std::uint32_t>(getppid()); }

void ReadThreadFacts(std::int64_t threadId, std::string& priority, std::string& name, int process) {
  // Ids of 0 or below leave both outputs untouched.
  if (threadId <= 0) return;
  const std::string dir =
      (process > 0 ? "/proc/" + std::to_string(process) : std::string("/proc/self")) + "/task/" + std::to_string(threadId);
  const std::string stat = LoadTextFile(dir + "/stat");
  const auto close = stat.rfind(')');
  if (close != std::string::npos) {
    std::vector<std::string> fields;
    std::istringstream rest(stat.substr(close + 2));
    for (std::string f; rest >> f;) fields.push_back(f);
    // After the name: nice is field 19, the real-time priority 40 and the policy 41.
    if (fields.size() > 38) {
      const int policy = std::atoi(fields[38].c_str());
      // fields[37] is the real-time priority and fields[16] the nice value. Example: SCHED_FIFO at
      // priority 50 gives "RT50"; otherwise a nice of -5 gives "-5". Short or unreadable stat
      // leaves priority as it was.
      priority = policy == SCHED_FIFO || policy == SCHED_RR ? "RT" + fields[37] : fields[16];
    }
  }
  std::string comm = LoadTextFile(dir + "/comm");
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
  // The name is kept unless comm could be read and is non-empty after its trailing newline is
  // removed.
  if (!comm.empty()) name = comm;
}

}  // namespace veldorin::crash
