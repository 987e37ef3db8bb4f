// The core procedure: turns one captured exception into a report and an outcome. It chooses the
// options in force, applies the filters, builds the call stacks (the raising thread's from its
// raise-time snapshot, the other threads' from copies taken in passing), the modules and
// processes lists and the report text, keeps the report in the log file, raises the events, shows
// the dialog or writes the report to the console, has the report sent, and finally lets the
// program go on, or terminates or restarts it. Runs on the handler thread while the raising thread
// waits in the dispatcher; windows open on the GUI thread.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "crash/engine/EDispatcher.h"
#include "crash/engine/EExceptionRecord.h"
#include "crash/engine/EGuiServices.h"
#include "crash/core/EMemoryMap.h"
#include "crash/report/EReport.h"

namespace veldorin::crash {

bool ProcessException(const TDispatchRequest& request);

// The report header's values by their bit in the report-field set.
std::array<std::string, kReportHeaderFields> HeaderFields(const TZorvakExceptionRecord& record,
                                                          const TZorvakModuleOptions& options,
                                                          const std::string& errorId,
                                                          const TFocusedControl& focus);
// The report reads memory through `memory` and names addresses from the registered modules,
// whichever process it describes.
void UseMemoryAndSourceLookup(TReportSources& sources, const TProcessMemoryReader& memory);
// The error id of a report: the CRC-16 of the program, the exception's module, its class and the
// raising thread's known lines, as 4 hexadecimal digits.
std::string ErrorIdOf(const std::string& applicationText, const std::string& moduleText,
                      const std::string& className, const TZorvakStackList& stack,
                      std::uint32_t raisingThread);

}  // namespace veldorin::crash
