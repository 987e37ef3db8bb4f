// The thread hook: pthread_create in every module leads here, so each thread the program starts
// is registered (id, handle, stack base) before its function runs, gets an alternate signal stack
// for fault handling, and leaves the registry when it ends (a thread-key destructor covers
// return, pthread_exit and cancellation alike).
#pragma once

namespace veldorin::crash {

bool InstallThreadHooks();

}  // namespace veldorin::crash
