#include "crash/engine/EErrorHistory.h"

#include <deque>
#include <mutex>

namespace veldorin::crash {
namespace {

// The dates of the last errors, for the error-count action of the send road.
std::mutex& HistoryLock() {
  static std::mutex lock;
  return lock;
}
std::deque<win::DateTime>& ErrorHistory() {
  static std::deque<win::DateTime> history;
  return history;
}

}  // namespace

void AddToErrorHistory(const win::DateTime& time, std::size_t historySize) {
  std::lock_guard guard(HistoryLock());
  ErrorHistory().push_back(time);
  while (ErrorHistory().size() > historySize) ErrorHistory().pop_front();
}

std::vector<win::DateTime> ErrorHistoryTimes() {
  std::lock_guard guard(HistoryLock());
  return {ErrorHistory().begin(), ErrorHistory().end()};
}

}  // namespace veldorin::crash
