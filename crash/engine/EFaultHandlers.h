// Hardware faults and the end of the road for exceptions nothing catches.
//  - SIGSEGV, SIGBUS, SIGFPE and SIGILL run a handler on the thread's alternate stack that turns
//    the fault into the program's exception (EAccessViolation, EStackOverflow, EDivByZero, ...)
//    and throws it from the faulting instruction, so the program's handlers and the reporter see
//    it like any other (the program's code is built with -fnon-call-exceptions). A fault in any
//    other code (the C library, other libraries), or sent by another process, takes the
//    last-resort road. A fault while the library is not active, or inside the handler itself,
//    takes the default action.
//  - The terminate handler stands in for the unhandled-exception filter: an exception not yet
//    reported is dispatched, then the process ends by the signal behind it with the default
//    action, so its exit status tells what happened. On the reporter's own thread, or inside its
//    handling, it takes the last-resort road instead; so does every abort (SIGABRT).
#pragma once

namespace veldorin::crash {

bool InstallFaultHandlers();
void RemoveFaultHandlers();
// Gives the calling thread an alternate signal stack and what the handlers need of it.
void EnsureAlternateStack();
// Reads again which code is the program's own (a module was loaded or unloaded).
void RefreshOwnCodeRanges();

}  // namespace veldorin::crash
