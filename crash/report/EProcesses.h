// The processes table of a report, read from /proc: one TZorvakProcessInfo per process, sorted by
// process id. A process that ends while it is read is left out; a fact that cannot be read stays
// empty or 0. Any thread may call.
#pragma once
#include <cstdint>
#include <string>

#include "crash/core/ELists.h"

namespace veldorin::crash {

// Clears the list and fills it with the running processes.
void FillProcessesList(TZorvakProcessesList& list);
// The priority class of a process from its scheduling policy and nice value.
std::uint32_t PriorityClassOf(int policy, int nice);
std::uint32_t GetParentProcessId();
// The priority and name of a thread of `process` (0: this process), for its call-stack header:
// the nice value ("RT" and the real-time priority under a real-time policy) and the thread's name
// (/proc/PID/task/TID/comm). Unknown facts stay as they are.
void ReadThreadFacts(std::int64_t threadId, std::string& priority, std::string& name, int process = 0);

}  // namespace veldorin::crash
