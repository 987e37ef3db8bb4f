// The web road of the send road: one try by the options' web mode (HTTP, HTTPS, FTP or a bug
// tracker) with the attached files and the custom web fields. Failures end as internal warnings
// (codes 6 to 9) and a false result; nothing raises.
#pragma once
#include <string>
#include <vector>

#include "crash/engine/EExceptionRecord.h"
#include "crash/sending/ESendBugReport.h"
#include "crash/core/EOptions.h"

namespace veldorin::crash {

struct TWebSendRequest {
  const TZorvakExceptionRecord& Record;
  const TZorvakModuleOptions& Options;
  const std::vector<std::string>& AttachedFiles;
  // The fields every try posts; the custom-web-fields event adds its own to a copy each try.
  const std::vector<std::string>& WebFields;
  TSendProgress& Progress;
};

// What a try left for the result box to tell.
struct TWebTryOutcome {
  // The road showed its own message (a tracker's closed bug over a progress window): no result
  // box follows.
  bool MessageShown = false;
  // The tracker's bug for this error is closed: nothing was posted.
  bool BugClosed = false;
};

bool SendWebTry(const TWebSendRequest& request, TWebTryOutcome& outcome);

}  // namespace veldorin::crash
