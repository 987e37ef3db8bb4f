// Filing a report into a bug tracker by driving the tracker's own form pages: the common part of
// the tracker clients and SendReportToTracker, the call the send road makes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crash/delivery/THTTPConnectionBase.h"
#include "crash/delivery/THTTPResponse.h"

namespace veldorin::crash {

// Result codes of a tracker send.
inline constexpr int kTrackerSent = 0;
inline constexpr int kTrackerBugClosed = 1;
inline constexpr int kTrackerUnknownError = 2;
inline constexpr int kTrackerInvalidLogin = 3;
inline constexpr int kTrackerInvalidSelection = 4;
inline constexpr int kTrackerInvalidSearch = 5;
inline constexpr int kTrackerInvalidInsert = 6;
inline constexpr int kTrackerInvalidModify = 7;

// The arguments of a send, in the order the send road gives them.
struct TTrackerSendArgs {
  std::string version;
  std::string exceptionClass;
  // Name=Value lines; the last four are "FogBugzTrialID", "ZV_OSType", "ZV_OSBuild" and
  // "ZV_ReproduceText", added by the send road.
  std::vector<std::string> webFields;
  std::string attachment;  // the zip; may be empty
  std::string assignedTo;  // these three with their %NAME% variables already expanded
  std::string category;
  std::string project;
  std::string userName;
  std::string password;
  std::string proxyUrl;    // both in the BuildURL form
  std::string trackerUrl;
  std::string errorId;
  std::string exceptionMessage;
};

// Makes (does not open) the connection a tracker works over.
using TConnectionFactory =
    std::function<std::unique_ptr<THTTPConnectionBase>(const std::string& url, const std::string& proxy)>;

class THTTPSendReport {
 public:
  explicit THTTPSendReport(TConnectionFactory connectionClass) : connectionClass_(std::move(connectionClass)) {}
  virtual ~THTTPSendReport() = default;
  THTTPSendReport(const THTTPSendReport&) = delete;
  THTTPSendReport& operator=(const THTTPSendReport&) = delete;

  // One of the result codes; the last page's answer in `response`. Raises when the connection
  // cannot be opened or closed.
  virtual int Send(const TTrackerSendArgs& args, THTTPResponse& response) = 0;

  // "[v<version> - 1]: <class> (<id>)".
  static std::string NewTitle(const TTrackerSendArgs& args);
  // "<class> (<id>)".
  static std::string SearchText(const TTrackerSendArgs& args);
  // The value of one of the send road's fields ("" when missing).
  static std::string RoadField(const TTrackerSendArgs& args, const std::string& name);

 protected:
  // Makes and opens the connection to the tracker.
  std::unique_ptr<THTTPConnectionBase> Connect(const TTrackerSendArgs& args);
  // Runs the tracker's steps over an open connection, closes it, and gives the result.
  int SendOver(const TTrackerSendArgs& args, THTTPResponse& response,
               const std::function<int(THTTPConnectionBase&, THTTPResponse&)>& steps);

 private:
  TConnectionFactory connectionClass_;
};

using TTrackerClass = std::function<std::unique_ptr<THTTPSendReport>(TConnectionFactory)>;

template <typename Tracker>
TTrackerClass TrackerClassOf() {
  return [](TConnectionFactory connection) { return std::make_unique<Tracker>(std::move(connection)); };
}

// Creates the tracker with the connection class, sends and frees it. Never raises: a connection
// that cannot be opened or closed, or any other failure, gives kTrackerUnknownError with the
// failure's text in the response's ErrorText.
int SendReportToTracker(const TConnectionFactory& connectionClass, const TTrackerClass& trackerClass,
                        const TTrackerSendArgs& args, THTTPResponse& response);

}  // namespace veldorin::crash
