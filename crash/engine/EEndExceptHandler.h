// The end-of-except handler: __cxa_end_catch in every module leads here first. With behaviour
// bit 8, an exception whose handler ends (the program caught it and goes on) is reported as a
// handled exception, unless this thread's last report was of that exception already.
#pragma once

namespace veldorin::crash {

// Installs the hook under its own guard; false when it could not be installed.
bool InstallEndExceptHandler();

}  // namespace veldorin::crash
