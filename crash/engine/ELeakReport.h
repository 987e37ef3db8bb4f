// The reporter's side of the leak detector, in programs that link it: the callbacks that turn a
// double free and an overrun into EMultiFree and EMemoryOverrun reports, and the leaks left at
// the end into one EMemoryLeak report whose call stack lists each leak (its class, size and count,
// then where it was allocated). In a program without the detector these do nothing.
#pragma once

namespace veldorin::crash {

// At the reporter's start-up: installs the callbacks and, with the drop switch, marks what was
// allocated so far (the run-time's and the reporter's own, kept for the program's life) as no leak.
void InstallLeakCallbacks();
// At the end of the program: reports the blocks still allocated once every static destructor
// has run (made now in a copy of the process that waits for the program's end).
void ReportProgramLeaks();

}  // namespace veldorin::crash
