/*
 * One atomic byte that starts at kTerminateNone. The last write wins, and nothing here clears it,
 * so a request stays pending.
 */
#include "crash/engine/ETerminationRequest.h"

#include <atomic>

namespace veldorin::crash {
namespace {

std::atomic<std::uint8_t> g_terminateAction{kTerminateNone};

}  // namespace

void RequestTermination(std::uint8_t finalAction) { g_terminateAction = finalAction; }

std::uint8_t TerminationRequested() { return g_terminateAction.load(); }

}  // namespace veldorin::crash
