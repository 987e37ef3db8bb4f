// The raise hooks: __cxa_throw and __cxa_rethrow in every module lead here first. A throw of one
// of the program's own exceptions gets its stack copied at once (the handler walks it later, when
// the stack may be unwound); the handled test then asks whether a handler above will catch it,
// and an exception nothing catches is dispatched before the run-time terminates the program.
// A throw caught by the program raises only the handled-exception event. Runs on the throwing
// thread; a throw inside the reporter's own handling on that thread is passed on untouched.
#pragma once
#include <cstdint>
#include <exception>

#include "crash/engine/EExceptionObject.h"

namespace veldorin::crash {

// Installs the two hooks (each under its own guard); false when neither could be installed.
bool InstallRaiseHooks();
// Whether the exception was already reported by the raise hooks (the terminate road asks).
bool AlreadyReportedByRaise(const TExceptionObject& exception);
// Whether the handled test found, at the throw, a handler of the program for this exception (the
// raise hooks then raised its handled-exception event); not one of the application's handler,
// which reports what reaches it as unhandled.
bool HandledEventRaised(const TExceptionObject& exception);
// The address the raise hooks recorded for the exception in flight on this thread; 0 when none.
std::uintptr_t RaiseAddressOf(const TExceptionObject& exception);

}  // namespace veldorin::crash
