// The tracker road's connection: its status reports become texts and positions of the
// send-progress window.
#pragma once

#include <functional>
#include <string>

#include "crash/delivery/ISendProgress.h"
#include "crash/delivery/THTTPConnectionBase.h"

namespace veldorin::crash {

class THTTPConnection : public THTTPConnectionBase {
 public:
  // The customizable text of an index (the defaults when not given).
  using TTextSource = std::function<std::string(int index)>;

  THTTPConnection(const std::string& url, const std::string& proxy, ISendProgress& progress,
                  TTextSource texts = nullptr);
  ~THTTPConnection() override;

  // 0 connecting (bar reset, then 5), 1 connected, 2 login, 3 project, 4 search, 5 modify (+5
  // each), 6 sending (percentage mapped to 35..100), 7 sent, 8 disconnecting, 9 disconnected (100).
  void Status(int status, int percentage) override;

 private:
  ISendProgress& progress_;
  TTextSource texts_;
};

}  // namespace veldorin::crash
