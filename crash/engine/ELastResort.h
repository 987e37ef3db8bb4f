// The last-resort road, for the faults the process cannot survive: a fault outside the program's
// own code (the C library, other libraries), the C library's aborts, an abort or terminate on the
// reporter's handler thread or while a thread holds the reporter's lock. The handler never takes
// the reporter's locks and never touches the heap: it copies what it knows into memory reserved at
// start-up and starts a helper process: the program's own image (opened at start-up, so a
// deletion or an upgrade of its file changes nothing) run again with a private marker, and only the
// descriptor it needs. The helper, with a heap of its own, reads the crashed process from outside
// (its memory, its module map), builds the report with the ordinary builder, saves it in the log
// as the in-process road does and says so. When no helper can (it cannot start, no process slot,
// no memory, no /proc), the crashed thread writes a minimal entry itself. Nothing on the road
// raises a signal of its own; the crashed thread waits with a bound and then the process ends by
// the signal's default action, so a core dump is still made.
#pragma once
#include <signal.h>
#include <ucontext.h>

#include <string>

namespace veldorin::crash {

// In the helper (the program run with the helper's argument): writes the report and ends the
// process. Otherwise nothing. The reporter's start-up calls it first of all.
void RunCrashHelperWhenAsked();
// Reserves and fills what the road needs at start-up: the program's image, its start and
// parameters, the log file and its fallback, and spare descriptors for a process that has used
// all of its own. Not for signal handlers.
void PrepareLastResort();
// The log file of the options in force; the dispatcher keeps it current.
void SetLastResortLogFile(const std::string& fileName);

// Writes the report of the signal and returns once the helper is done or its time is up.
// `className` and `message` name an exception behind the signal (nullptr: the signal's own).
// Safe in a signal handler. Only one thread takes the road; another that comes meanwhile waits
// (bounded) for the process to end and then returns.
void RunLastResort(int signal, const siginfo_t* info, const ucontext_t* context, const char* className = nullptr,
                   const char* message = nullptr);
// A thread is on the road now.
bool LastResortRunning();

}  // namespace veldorin::crash
