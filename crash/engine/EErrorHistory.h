// The times of the latest reported errors, for the error-count action of the send road: each
// report adds its time while the error-count mode is on, and only the newest entries, as many as
// the history size, are kept. Process-wide, under its own lock; any thread may call.
#pragma once
#include <cstddef>
#include <vector>

#include "platform/win/Clock.h"

namespace veldorin::crash {

// Appends `time` and drops the oldest entries beyond `historySize`.
void AddToErrorHistory(const win::DateTime& time, std::size_t historySize);
// The times of the latest reported errors, oldest first (kept when the error-count mode is on).
std::vector<win::DateTime> ErrorHistoryTimes();

}  // namespace veldorin::crash
