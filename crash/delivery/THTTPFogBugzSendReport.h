// Files a report into a FogBugz tracker through its form pages.
#pragma once

#include "crash/delivery/THTTPSendReport.h"

namespace veldorin::crash {

class THTTPFogBugzSendReport : public THTTPSendReport {
 public:
  using THTTPSendReport::THTTPSendReport;
  int Send(const TTrackerSendArgs& args, THTTPResponse& response) override;
};

}  // namespace veldorin::crash
