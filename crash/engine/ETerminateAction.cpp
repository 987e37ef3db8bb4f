/*
 * Decides whether errors came too fast by comparing the oldest and newest times in the error
 * history against the configured minutes. When they did, it files a restart or termination request
 * that ExecuteTerminateAction later carries out.
 */
#include "crash/engine/ETerminateAction.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "crash/core/ECore.h"
#include "crash/core/EUnitGuard.h"
#include "crash/engine/EErrorHistory.h"
#include "crash/engine/ETerminationRequest.h"
#include "platform/win/Clock.h"

namespace veldorin::crash {

void CheckErrorsNumberAction(const TZorvakModuleOptions& options) {
  // The screenshot goes with its report's folder, when the report's record lets go of it.
  const std::uint8_t action = options.ErrorCountMode();
  if (IsRunningInIDE() || action == kTerminateNone) return;
  const std::vector<win::DateTime> times = ErrorHistoryTimes();
  const std::size_t count = options.ErrorHistorySize();
  // Only a full history counts: with a size of 5 and 3 times recorded, it returns. A size of 0
  // turns the check off.
  if (count == 0 || times.size() != count) return;
  // Turns a calendar date and time into seconds since the epoch, counting days from the civil date
  // and then adding hours, minutes and seconds.
  const auto seconds = [](const win::DateTime& t) {
    using namespace std::chrono;
    const sys_days day = year_month_day(year(t.year), month(static_cast<unsigned>(t.month)),
                                        std::chrono::day(static_cast<unsigned>(t.day)));
    return day.time_since_epoch().count() * 86400LL + t.hour * 3600LL + t.minute * 60LL + t.second;
  };
  const long long span = seconds(times.back()) - seconds(times.front());
  // Example: with a limit of 3 minutes (180 s), a history spanning 150 s asks for the action and
  // one spanning 200 s does not. Any mode other than restart becomes kTerminateProgram.
  if (span <= static_cast<long long>(options.ErrorCountNumber()) * 60)
    RequestTermination(action == kTerminateRestart ? kTerminateRestart : kTerminateProgram);
}

void ExecuteTerminateAction() {
  const std::uint8_t requested = TerminationRequested();
  if (requested != kTerminateNone) RestartOrTerminate(requested == kTerminateRestart);
}

}  // namespace veldorin::crash
