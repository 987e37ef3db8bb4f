// The web road of the send road: one try by the options' web mode (HTTP, HTTPS, FTP or a bug
// tracker) with the attached files and the custom web fields. Failures end as internal warnings
// (codes 6 to 9) and a false result; nothing raises.
#pragma once
#include <string>
#include <vector>

#include "crash/capture/EExceptionRecord.h"
#include "crash/capture/ESendBugReport.h"
#include "crash/core/EOptions.h"

namespace veldorin::crash {

struct TWebSendRequest {
  const TZorvakExceptionRecord& Record;
  const TZorvakModuleOptions& Options;
  const std::vector<std::string>& AttachedFiles;
  std::vector<std::string>& WebFields;
  TSendProgress& Progress;
};

// messageShown is set when the road showed its own message (a tracker's closed bug), so that
// no result box follows.
bool SendWebTry(const TWebSendRequest& request, bool& messageShown);

}  // namespace veldorin::crash
