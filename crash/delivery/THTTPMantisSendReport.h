// Files a report into a Mantis tracker through its form pages.
#pragma once

#include "crash/delivery/THTTPSendReport.h"

namespace veldorin::crash {

class THTTPMantisSendReport : public THTTPSendReport {
 public:
  using THTTPSendReport::THTTPSendReport;
  int Send(const TTrackerSendArgs& args, THTTPResponse& response) override;
};

}  // namespace veldorin::crash
