/*
 * Turns the tracker connection's numbered status reports into a customizable text and a bar
 * position on the send-progress window.
 */
#include "crash/delivery/THTTPConnection.h"

#include <cmath>

#include "crash/core/ETexts.h"

namespace veldorin::crash {

THTTPConnection::THTTPConnection(const std::string& url, const std::string& proxy, ISendProgress& progress,
                                 TTextSource texts)
    : THTTPConnectionBase(url, proxy), progress_(progress), texts_(std::move(texts)) {
  // Without a text source, texts come from the default table; at() throws for an index outside it.
  if (!texts_) texts_ = [](int index) { return std::string(DefaultCustomizedTexts().at(static_cast<std::size_t>(index))); };
}

// Closing here rather than in the base destructor lets Close's Status calls reach this class's
// override. Exceptions are swallowed because a destructor must not throw.
THTTPConnection::~THTTPConnection() {
  // Close while this class's Status can still report it.
  try {
    if (IsOpen()) Close();
  } catch (...) {
  }
}

void THTTPConnection::Status(int status, int percentage) {
  static constexpr int kTexts[10] = {kTextConnecting, kTextConnected,  kTextLogin,          kTextSelectProject,
                                     kTextSearching,  kTextModifying,  kTextSendingMessage, kTextMessageSent,
                                     kTextDisconnecting, kTextDisconnected};
  if (status < 0 || status > 9) return;
  progress_.SetProgressRawText(texts_(kTexts[status]));
  switch (status) {
    case 0:
      progress_.ResetProgress();
      progress_.SetProgressPosition(5);
      break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      progress_.AddProgress(5);
      break;
    case 6:
      // Maps 0..100 onto 35..100: a percentage of 50 gives lround(67.5) = 68.
      progress_.SetProgressPosition(static_cast<int>(std::lround(percentage / 100.0 * 65 + 35)));
      break;
    default:
      progress_.SetProgressPosition(100);
  }
}

}  // namespace veldorin::crash
