/*
 * Each web mode from 1 to 6 ends in an internal warning and false, because web delivery is
 * unavailable; any other mode skips the web try and returns true.
 */
#include "crash/capture/ESendWebReport.h"

#include "crash/core/EInternalError.h"

namespace veldorin::crash {

bool SendWebTry(const TWebSendRequest& request, bool& /*messageShown*/) {
  const std::uint8_t mode = request.Options.WebDeliveryKind();
  if (mode < 1 || mode > 6) return true;
  // Modes 4 to 6 share the tracker code.
  const TWarningCode code = mode == 1   ? TWarningCode::HTTP
                            : mode == 2 ? TWarningCode::HTTPS
                            : mode == 3 ? TWarningCode::FTP
                                        : TWarningCode::Tracker;
  ShowInternalWarning(code, "Web delivery is not available in this build.");
  return false;
}

}  // namespace veldorin::crash
