// The final action a report leaves pending for the program: asked for by the dialog's buttons, a
// filter's terminate choice or the error-count action, and carried out by the terminate action.
// One process-wide value; any thread may set or read it.
#pragma once
#include <cstdint>

namespace veldorin::crash {

// When set, a pending termination asked for by a dialog or filter: 1 terminate, 2 restart.
void RequestTermination(std::uint8_t finalAction);
std::uint8_t TerminationRequested();

}  // namespace veldorin::crash
