// What ends the program after a report: the error-count action, which asks for termination or a
// restart when errors came too fast, and the terminate action that carries out what was asked.
// Run after the report's send, in the foreground or by the background send thread.
#pragma once
#include "crash/core/EOptions.h"

namespace veldorin::crash {

// The error-count action: asks for termination or restart when the last errors came too fast
// (the configured count within the configured minutes). The temporary screenshot is not touched
// here: it goes with the folder of its report (TReportScreenshot).
void CheckErrorsNumberAction(const TZorvakModuleOptions& options);
// Restarts or terminates when that was requested; returns otherwise.
void ExecuteTerminateAction();


}  // namespace veldorin::crash
