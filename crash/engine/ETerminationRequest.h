// The final action a report leaves pending for the program: asked for by the dialog's buttons, a
// filter's terminate choice or the error-count action, and carried out by the terminate action.
// One process-wide value; any thread may set or read it.
#pragma once
#include <cstdint>

#include "crash/core/EExceptionsFilters.h"

namespace veldorin::crash {

// When set (not kTerminateNone), a pending termination asked for by a dialog or filter.
void RequestTermination(std::uint8_t finalAction);
std::uint8_t TerminationRequested();

}  // namespace veldorin::crash
