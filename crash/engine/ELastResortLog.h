// The entry the crashed thread writes itself when no helper can make the full report (the
// program's file cannot be started, no process slot, no memory, no /proc): the exception header,
// the signal and fault address, the registers, and the return-address candidates of the stack as
// module + offset from the code-range table. Laid out like a full report, so the log reader and
// the XML export read it; saved beside the log and renamed over it under the log's lock, in the
// per-user folder when the log's own folder cannot take it (full, read-only, its log another
// user's), and in a file of its own beside a log that another writer keeps locked. Only system
// calls and memory reserved at start-up.
#pragma once
#include <cstddef>
#include <cstdint>

namespace veldorin::crash {

struct TMinimalFacts {
  int Signal = 0, Code = 0;
  bool Sent = false;                           // sent by a process, not raised by a fault
  int SenderPid = 0, SenderUid = 0;
  std::uint64_t FaultAddress = 0;
  std::uint64_t ErrorCode = 0;                 // the page-fault error bits: bit 1 a write
  const std::uint64_t* Registers = nullptr;    // TReportRegisters order; nullptr: unknown
  int ThreadId = 0;
  bool MainThread = false;
  const char* ThreadName = "";
  std::uintptr_t StackLow = 0, StackHigh = 0;  // 0: unknown
  const char* ClassName = "";                  // the exception behind the signal, when known
  const char* Message = "";
  const char* StartDate = "";
  const char* Program = "";
  const char* Parameters = "";
};

// Whether the signal was sent by a process (kill, sigqueue) rather than raised by a fault; a
// process's own abort is not counted as sent.
bool SentByProcess(int signal, int code, int senderPid, int ownPid);
// "SIGSEGV" for the signals the reporter handles, else nullptr. Safe in a signal handler.
const char* SignalName(int signal);

// Reads what the writer needs at start-up: the local time's offset from UTC and the entry's
// titles and labels, made as the full report makes them. Not for handlers; before the first entry.
void PrepareMinimalLog();
// Composes the entry and adds it to `logFile`, else to `fallbackLogFile`, else (when one of them
// stayed locked) to "name.PID.ext" beside the locked one; false when none took it. Safe in a
// signal handler; one thread at a time.
bool WriteMinimalEntry(const TMinimalFacts& facts, const char* logFile, const char* fallbackLogFile);

}  // namespace veldorin::crash
