// The reporter's per-thread variables: the registers of the last fault, and the guard bytes
// that stop the reporter from re-entering itself on one thread. Each thread sees only its own; nothing here locks.
#pragma once
#include <signal.h>
#include <ucontext.h>

#include <cstdint>
#include <optional>
#include <string>

#include "crash/report/EReport.h"

namespace veldorin::crash {

struct TThreadState {
  std::optional<TReportRegisters> Context;  // of the last hardware fault on this thread
  int FaultSignal = 0;          // a fault's signal until its exception is thrown, 0 for a throw
  // The exception a fault was thrown as, and the fault's signal: ends the process by it when
  // nothing catches that exception.
  const void* FaultObject = nullptr;
  int FaultObjectSignal = 0;
  bool DispatcherGuard = false;  // inside DispatchException
  bool Reporting = false;        // runs the core procedure
  bool RaiseGuard = false;       // inside the raise bookkeeping
};

TThreadState& ThreadState();

// The registers of a signal's machine context.
TReportRegisters RegistersOf(const ucontext_t& context);

}  // namespace veldorin::crash
