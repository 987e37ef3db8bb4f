/*
 * Holds the parts the tracker clients share: titles and search text built from the report's class
 * and id, lookup of the send road's fields, and opening and closing the connection around a
 * client's steps.
 */
#include "crash/delivery/THTTPSendReport.h"

#include <exception>

namespace veldorin::crash {

std::string THTTPSendReport::NewTitle(const TTrackerSendArgs& args) {
  // For version "2.1", class "EFoo" and id "7", this gives "[v2.1 - 1]: EFoo (7)".
  return "[v" + args.version + " - 1]: " + args.exceptionClass + " (" + args.errorId + ")";
}

std::string THTTPSendReport::SearchText(const TTrackerSendArgs& args) {
  return args.exceptionClass + " (" + args.errorId + ")";
}

std::string THTTPSendReport::RoadField(const TTrackerSendArgs& args, const std::string& name) {
  const std::string key = name + "=";
  // The search runs from the back, so the last entry wins; the "=" in the key keeps
  // "ZV_OSTypeX=..." from matching "ZV_OSType".
  for (auto it = args.webFields.rbegin(); it != args.webFields.rend(); ++it)
    if (it->compare(0, key.size(), key) == 0) return it->substr(key.size());
  return "";
}

std::unique_ptr<THTTPConnectionBase> THTTPSendReport::Connect(const TTrackerSendArgs& args) {
  auto connection = connectionClass_(args.trackerUrl, args.proxyUrl);
  // Open returns false when the internet layer is missing, which is turned into the same error
  // Open raises.
  if (!connection->Open()) throw std::runtime_error("Cannot create an HTTP connection with the host: " + connection->Host());
  return connection;
}

int THTTPSendReport::SendOver(const TTrackerSendArgs& args, THTTPResponse& response,
                              const std::function<int(THTTPConnectionBase&, THTTPResponse&)>& steps) {
  auto connection = Connect(args);
  const int result = steps(*connection, response);
  // Close runs only after the steps return; if it raises, the result is lost and the exception
  // reaches SendReportToTracker.
  connection->Close();
  return result;
}

int SendReportToTracker(const TConnectionFactory& connectionClass, const TTrackerClass& trackerClass,
                        const TTrackerSendArgs& args, THTTPResponse& response) {
  // The response is cleared first, so a failure before any request leaves only ErrorText filled.
  response.Clear();
  try {
    const auto tracker = trackerClass(connectionClass);
    return tracker->Send(args, response);
  } catch (const std::exception& e) {
    response.ErrorText = e.what();
  } catch (...) {
    response.ErrorText = "Unknown error while sending to the bug tracker.";
  }
  return kTrackerUnknownError;
}

}  // namespace veldorin::crash
