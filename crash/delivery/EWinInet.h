// The internet layer the web delivery talks to: sessions, connections, HTTP requests and FTP
// file uploads with the calls and numbers of the Windows internet API, carried out by libcurl.
// Failures come back as that API's error numbers (12xxx), so one error-text table serves them.
// HTTPS always verifies the server's certificate and host name; VELDORIN_CA_FILE may name a PEM
// file of extra certificate authorities to trust beside the system's.
// Objects belong to one thread at a time; a session outlives its connections, a connection its
// requests. Nothing here raises on a network failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veldorin::crash {

// Error numbers.
inline constexpr uint32_t ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr uint32_t ERROR_INTERNET_EXTENDED_ERROR = 12003;
inline constexpr uint32_t ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr uint32_t ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr uint32_t ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr uint32_t ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr uint32_t ERROR_INTERNET_LOGIN_FAILURE = 12015;
inline constexpr uint32_t ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr uint32_t ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr uint32_t ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr uint32_t ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
inline constexpr uint32_t ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
inline constexpr uint32_t ERROR_INTERNET_INVALID_CA = 12045;
inline constexpr uint32_t ERROR_INTERNET_SEC_CERT_ERRORS = 12055;
inline constexpr uint32_t ERROR_FTP_NO_PASSIVE_MODE = 12112;
inline constexpr uint32_t ERROR_HTTP_HEADER_NOT_FOUND = 12150;
inline constexpr uint32_t ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr uint32_t ERROR_HTTP_NOT_REDIRECTED = 12160;
inline constexpr uint32_t ERROR_INTERNET_PROXY_SERVER_UNREACHABLE = 12165;
inline constexpr uint32_t ERROR_INTERNET_SEC_CERT_REVOKED = 12170;
inline constexpr uint32_t ERROR_INTERNET_SEC_INVALID_CERT = 12169;

// Session access types, services and request flags (only the secure and no-cookies bits change
// what is done: redirects are never followed by the layer, nothing is cached).
inline constexpr uint32_t INTERNET_OPEN_TYPE_PRECONFIG = 0;  // the environment's proxy settings
inline constexpr uint32_t INTERNET_OPEN_TYPE_PROXY = 3;
inline constexpr uint32_t INTERNET_SERVICE_FTP = 1;
inline constexpr uint32_t INTERNET_SERVICE_HTTP = 3;
inline constexpr uint32_t INTERNET_FLAG_PASSIVE = 0x08000000;
inline constexpr uint32_t INTERNET_FLAG_SECURE = 0x00800000;
inline constexpr uint32_t INTERNET_FLAG_NO_COOKIES = 0x00080000;

// Header queries.
inline constexpr uint32_t HTTP_QUERY_CONTENT_LENGTH = 5;
inline constexpr uint32_t HTTP_QUERY_STATUS_CODE = 19;
inline constexpr uint32_t HTTP_QUERY_STATUS_TEXT = 20;
inline constexpr uint32_t HTTP_QUERY_RAW_HEADERS_CRLF = 22;
inline constexpr uint32_t HTTP_QUERY_LOCATION = 33;
inline constexpr uint32_t HTTP_QUERY_REFRESH = 46;

// Readies the transfer library; every successful load is paired with one unload.
bool LoadWinInet();
void UnloadWinInet();

// The library for one scope: loaded when made, unloaded when it dies (when the load succeeded).
class TWinInetLibrary final {
 public:
  TWinInetLibrary() : loaded_(LoadWinInet()) {}
  ~TWinInetLibrary() {
    if (loaded_) UnloadWinInet();
  }
  TWinInetLibrary(const TWinInetLibrary&) = delete;
  TWinInetLibrary& operator=(const TWinInetLibrary&) = delete;
  bool Loaded() const { return loaded_; }

 private:
  bool loaded_;
};

// Runs one transfer with the library loaded and returns its error number: -1 when the library
// cannot be loaded, the internal error when the transfer raised; no exception leaves. A failure
// without a text of its own gets the error number's text.
int32_t RunInternetCall(std::string& errorText, const std::function<int32_t()>& transfer);

// The calling thread's last reply text of an FTP server (its final reply lines without the line
// break), empty when there is none.
std::string InternetGetLastResponseInfo();

class TInternetSession final {
 public:
  // proxy: "host:port" for INTERNET_OPEN_TYPE_PROXY; bypass "<local>" sends host names without
  // a dot directly.
  TInternetSession(std::string agent, uint32_t accessType, std::string proxy, std::string bypass);
  ~TInternetSession();
  TInternetSession(const TInternetSession&) = delete;
  TInternetSession& operator=(const TInternetSession&) = delete;

  const std::string& Agent() const { return agent_; }
  // The named proxy for a host: "" when the host is reached directly.
  std::string ProxyFor(const std::string& host) const;
  // No named proxy: the environment's proxy settings apply.
  bool UsesEnvironmentProxy() const { return accessType_ != INTERNET_OPEN_TYPE_PROXY; }

 private:
  std::string agent_;
  uint32_t accessType_;
  std::string proxy_;
  std::string bypass_;
};

class THttpRequest;
class TFtpFile;

// One server. An FTP connection logs in when it is made (see Connect); an HTTP connection keeps
// the cookies its requests receive and its open socket between requests.
class TInternetConnection final {
 public:
  // Makes the connection; 0 or an error number. For FTP the login is tried here.
  static uint32_t Connect(TInternetSession& session, const std::string& host, uint16_t port,
                          const std::string& user, const std::string& password, uint32_t service,
                          uint32_t flags, std::unique_ptr<TInternetConnection>& connection);
  ~TInternetConnection();
  TInternetConnection(const TInternetConnection&) = delete;
  TInternetConnection& operator=(const TInternetConnection&) = delete;

  const std::string& Host() const { return host_; }
  uint16_t Port() const { return port_; }

 private:
  friend class THttpRequest;
  friend class TFtpFile;
  struct Handle;
  TInternetConnection(TInternetSession& session, std::string host, uint16_t port, std::string user,
                      std::string password, uint32_t flags);
  // The easy handle, reset for the next transfer.
  void* Prepare();

  TInternetSession& session_;
  std::string host_;
  uint16_t port_;
  std::string user_;
  std::string password_;
  uint32_t flags_;
  std::unique_ptr<Handle> handle_;
};

// One HTTP exchange: opened with a verb and an object (path and query, or an absolute URL),
// given its headers, then sent with its body, after which the answer's headers can be queried.
class THttpRequest final {
 public:
  // Called after each piece of the body went out, with the bytes written so far.
  using WriteProgress = std::function<void(std::size_t written)>;
  // Called with each piece of the answer's body as it arrives (headers are known by then).
  using ReadHandler = std::function<void(std::string_view piece)>;

  THttpRequest(TInternetConnection& connection, std::string verb, std::string object, uint32_t flags);
  ~THttpRequest();
  THttpRequest(const THttpRequest&) = delete;
  THttpRequest& operator=(const THttpRequest&) = delete;

  // One or more "Name: value" lines separated by CR LF.
  void AddRequestHeaders(std::string_view headers);
  // The proxy's login (set only when a proxy is used).
  void SetProxyLogin(std::string user, std::string password);
  // Sends the request and its body in pieces of writePiece bytes and receives the answer in
  // pieces of at most readPiece bytes. 0 or an error number: the request's time runs out
  // (ERROR_INTERNET_TIMEOUT), the answer's body or headers are longer than the limits
  // (ERROR_HTTP_INVALID_SERVER_RESPONSE with FailureText). A callback's exception is passed on
  // after the transfer has been stopped.
  uint32_t Send(std::string_view body, std::size_t writePiece, const WriteProgress& onWritten,
                std::size_t readPiece, const ReadHandler& onRead);
  // A value of the answer: the status code, status text, raw headers (each line ending in CR LF,
  // status line first, a blank line last) or a header's value. False when it is missing.
  bool QueryInfo(uint32_t query, std::string& value) const;
  // The URL the request went to.
  const std::string& Url() const { return url_; }
  // After a failed Send: a text of its own for the failure (an answer past the size limits),
  // empty when the error number's text says it.
  const std::string& FailureText() const { return failureText_; }

 private:
  friend struct RequestCallbacks;
  TInternetConnection& connection_;
  std::string verb_;
  std::string url_;
  uint32_t flags_;
  std::vector<std::string> headers_;
  std::string proxyUser_, proxyPassword_;
  bool proxyLogin_ = false;
  // The answer.
  long statusCode_ = 0;
  std::string statusText_;
  std::string rawHeaders_;
  std::string failureText_;
};

// One file written to an FTP server under a remote name (binary).
class TFtpFile final {
 public:
  using WriteProgress = std::function<void(std::size_t written)>;
  // remoteName is relative to the login folder unless it starts with '/'.
  TFtpFile(TInternetConnection& connection, std::string remoteName);
  // Sends the bytes in pieces of `piece` bytes; 0 or an error number.
  uint32_t Write(std::string_view bytes, std::size_t piece, const WriteProgress& onWritten);

 private:
  TInternetConnection& connection_;
  std::string remoteName_;
};

// A redirect's target: the location resolved against the URL the request went to.
struct TResolvedLocation {
  std::string url;          // absolute
  std::string scheme;       // lower case
  std::string host;
  uint16_t port = 0;        // the scheme's default when not written
  std::string pathAndQuery; // from the first '/' on
};
bool ResolveLocation(const std::string& base, const std::string& location, TResolvedLocation& resolved);

}  // namespace veldorin::crash
