// A connection to one web server for a sequence of requests that share cookies: the tracker
// clients log in, search, and fill and post form pages through it. Requests report failures by
// their result; opening and closing raise std::runtime_error when the connection cannot be made
// or closed. Used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crash/delivery/THTTPResponse.h"

namespace veldorin::crash {

class TInternetSession;
class TInternetConnection;
class TWinInetLibrary;

class THTTPConnectionBase {
 public:
  using TFields = std::vector<std::pair<std::string, std::string>>;

  // Methods of a request.
  static constexpr uint8_t kGet = 0;        // the fields as the query
  static constexpr uint8_t kPostForm = 1;   // form-urlencoded
  static constexpr uint8_t kPostMultipart = 2;

  // The base URL (BuildURL form or the usual one) and the proxy URL ("" or ":port": none). Does
  // not open: use Create, or call Open.
  THTTPConnectionBase(const std::string& url, const std::string& proxy);
  virtual ~THTTPConnectionBase();
  THTTPConnectionBase(const THTTPConnectionBase&) = delete;
  THTTPConnectionBase& operator=(const THTTPConnectionBase&) = delete;

  // Makes a connection of class T and opens it.
  template <typename T, typename... Args>
  static std::unique_ptr<T> Create(Args&&... args) {
    auto connection = std::make_unique<T>(std::forward<Args>(args)...);
    connection->Open();
    return connection;
  }

  // False when the internet layer is missing; raises "Cannot create an HTTP connection with the
  // host: <host>" when the connection cannot be made.
  virtual bool Open();
  // Raises "Cannot close the HTTP connection with the host: <host>" on failure.
  virtual void Close();
  // Status 0..9 and a percentage (status 6).
  virtual void Status(int status, int percentage) = 0;

  // Sends the next request (resource, method, fields, files) and follows up to 10 redirects.
  // True with the answer in `response` and in Response(); false with the error's number and
  // text in the response.
  bool Request(THTTPResponse& response, bool reportProgress);

  // --- helpers of the tracker clients ---
  // resource := base path + page; method; fields and files cleared.
  void SetRequest(std::string_view page, uint8_t method);
  // Sets a field (replacing one of the same name).
  void AddField(const std::string& name, const std::string& value);
  void AddFile(const std::string& name, const std::string& path);
  // The current value of the last page's input / text area / select of that name, when found.
  void AddInputField(const std::string& name);
  void AddTextAreaField(const std::string& name);
  void AddSelectField(const std::string& name);
  void AddSelectFieldIfValue(const std::string& name);
  void AddSelectOptionByText(const std::string& name, const std::string& text);
  // The page's title in the input of that name with the number after " - " raised by one. False
  // (nothing added) when that number is 9999 or above.
  bool AddIncrementedTitle(const std::string& name);
  // Every "Name=Value" entry but the last four sets its field.
  void CopyCustomFields(const std::vector<std::string>& list);
  // The final page came with status 200, its file name is `fileName` (any case; when given), its
  // body contains `contains` and lacks `notContains` (any case; each when given).
  bool ResponseMatches(std::string_view fileName, std::string_view contains, std::string_view notContains) const;
  // a, a blank line, a separator line, a blank line and b; a alone when b is empty.
  static std::string JoinText(const std::string& a, const std::string& b);

  bool IsOpen() const { return connection_ != nullptr; }
  const THTTPResponse& Response() const { return response_; }
  const std::string& Path() const { return path_; }
  const std::string& Host() const { return host_; }
  uint16_t Port() const { return port_; }
  bool Secure() const { return secure_; }
  bool UseProxy() const { return useProxy_; }
  const std::string& ProxyHost() const { return proxyHost_; }
  uint16_t ProxyPort() const { return proxyPort_; }
  const std::string& Resource() const { return resource_; }
  void SetResource(std::string resource) { resource_ = std::move(resource); }
  uint8_t Method() const { return method_; }
  const TFields& Fields() const { return fields_; }
  const TFields& Files() const { return files_; }

 private:
  bool RequestOnce(THTTPResponse& response, bool reportProgress, int redirects, bool& redirected);

  std::unique_ptr<TWinInetLibrary> library_;
  std::unique_ptr<TInternetSession> session_;
  std::unique_ptr<TInternetConnection> connection_;
  std::string path_;
  THTTPResponse response_;
  std::string host_;
  uint16_t port_ = 0;
  std::string resource_;
  bool secure_ = false;
  std::string user_, password_;
  uint8_t method_ = kGet;
  TFields files_;
  TFields fields_;
  bool useProxy_ = false;
  std::string proxyHost_;
  uint16_t proxyPort_ = 0;
  std::string proxyUser_, proxyPassword_;
};

}  // namespace veldorin::crash
