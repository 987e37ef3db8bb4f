#include "crash/delivery/EWinInet.h"

#include "crash/delivery/EDeliveryLimits.h"
#include "crash/delivery/EInternetErrorText.h"
#include "crash/delivery/ESockets.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace veldorin::crash {

namespace {

// The per-thread last reply of an FTP server, as the internet API keeps it.
thread_local std::string tLastResponse;

std::mutex gLoadLock;
int gLoadCount = 0;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return std::string(line);
}

std::string HostForUrl(const std::string& host) {
  return host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
}

// Keeps the final reply of an FTP server (a multi-line reply whole) as the last response.
struct FtpReplies {
  std::string pending;
  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& self = *static_cast<FtpReplies*>(user);
    const std::string_view line(data, size * count);
    // A server that never ends its reply fills no memory: its start is kept.
    if (self.pending.size() < kSMTPReplyLimit) self.pending += line.substr(0, kSMTPReplyLimit - self.pending.size());
    // "ddd " ends a reply; "ddd-" lines and text lines continue it.
    if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
        std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2])) &&
        line[3] == ' ') {
      tLastResponse = EscapePeerText(TrimLineEnd(self.pending));
      self.pending.clear();
    }
    return size * count;
  }
};

// The error number for a transfer's result.
uint32_t ErrorFromCurl(CURLcode code, CURL* easy, bool viaProxy, const char* errors) {
  switch (code) {
    case CURLE_OK:
      return 0;
    case CURLE_UNSUPPORTED_PROTOCOL: {
      // After a connection the scheme was known: the peer answered without a status line (a
      // mail server at the web address, say).
      const char* peer = nullptr;
      if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &peer) == CURLE_OK && peer && *peer)
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    }
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_PROXY_SERVER_UNREACHABLE;
    case CURLE_COULDNT_RESOLVE_HOST:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return viaProxy ? ERROR_INTERNET_PROXY_SERVER_UNREACHABLE : ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_SSL_CONNECT_ERROR:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_WEIRD_SERVER_REPLY:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_REMOTE_FILE_EXISTS:
      return ERROR_INTERNET_EXTENDED_ERROR;
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_PORT_FAILED:
      return ERROR_FTP_NO_PASSIVE_MODE;
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_LOGIN_DENIED:
      return ERROR_INTERNET_LOGIN_FAILURE;
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verify = 0;
      curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
      switch (verify) {
        case 0:   // the chain was good: the host name check failed
        case 62:  // X509_V_ERR_HOSTNAME_MISMATCH
          return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        case 9:   // not yet valid
        case 10:  // expired
          return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
        case 2:   // unable to get issuer
        case 18:  // self-signed leaf
        case 19:  // self-signed in chain
        case 20:  // unable to get local issuer
        case 21:  // unable to verify the leaf
          return ERROR_INTERNET_INVALID_CA;
        case 23:
          return ERROR_INTERNET_SEC_CERT_REVOKED;
        case 1:  // unspecified: the library's own host name check sets it
          return std::string_view(errors).find("host name") != std::string_view::npos ? ERROR_INTERNET_SEC_CERT_CN_INVALID
                                                                                     : ERROR_INTERNET_SEC_INVALID_CERT;
        default:
          return ERROR_INTERNET_SEC_INVALID_CERT;
      }
    }
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return ERROR_INTERNET_SEC_CERT_ERRORS;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

}  // namespace

bool LoadWinInet() {
  std::lock_guard lock(gLoadLock);
  if (gLoadCount == 0 && curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
  ++gLoadCount;
  return true;
}

void UnloadWinInet() {
  std::lock_guard lock(gLoadLock);
  if (gLoadCount > 0 && --gLoadCount == 0) curl_global_cleanup();
}

std::string InternetGetLastResponseInfo() { return tLastResponse; }

// --- session ---

TInternetSession::TInternetSession(std::string agent, uint32_t accessType, std::string proxy, std::string bypass)
    : agent_(std::move(agent)), accessType_(accessType), proxy_(std::move(proxy)), bypass_(std::move(bypass)) {
  tLastResponse.clear();
}

TInternetSession::~TInternetSession() = default;

std::string TInternetSession::ProxyFor(const std::string& host) const {
  if (accessType_ != INTERNET_OPEN_TYPE_PROXY || proxy_.empty() || proxy_.front() == ':') return "";
  if (bypass_.find("<local>") != std::string::npos && host.find('.') == std::string::npos &&
      host.find(':') == std::string::npos)
    return "";
  return "http://" + proxy_;
}

// --- connection ---

struct TInternetConnection::Handle {
  std::unique_ptr<CURL, EasyDeleter> easy;
  char errors[CURL_ERROR_SIZE] = {};
  // The cookie engine is switched on once and stays on for the connection's requests.
  bool cookies = false;
};

TInternetConnection::TInternetConnection(TInternetSession& session, std::string host, uint16_t port,
                                         std::string user, std::string password, uint32_t flags)
    : session_(session),
      host_(std::move(host)),
      port_(port),
      user_(std::move(user)),
      password_(std::move(password)),
      flags_(flags),
      handle_(std::make_unique<Handle>()) {
  handle_->easy.reset(curl_easy_init());
}

TInternetConnection::~TInternetConnection() = default;

void* TInternetConnection::Prepare() {
  // No reset between transfers (a reset loses the list the cookie engine was switched on
  // with); every transfer sets each option it depends on.
  CURL* easy = handle_->easy.get();
  curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, nullptr);
  curl_easy_setopt(easy, CURLOPT_READDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Discard);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handle_->errors);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, session_.Agent().c_str());
  // A server that stops answering, or trickles, ends the transfer instead of holding the sending
  // thread: the whole transfer has its time.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(DeliveryTimeoutMs(kWebConnectTimeoutMs)));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(DeliveryTimeoutMs(kWebTransferTimeoutMs)));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
  if (!session_.UsesEnvironmentProxy()) {
    // An empty text sends the request directly, whatever the environment says.
    curl_easy_setopt(easy, CURLOPT_PROXY, session_.ProxyFor(host_).c_str());
  }
  if (const char* ca = std::getenv("VELDORIN_CA_FILE"); ca && *ca) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca);
    curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  return easy;
}

uint32_t TInternetConnection::Connect(TInternetSession& session, const std::string& host, uint16_t port,
                                      const std::string& user, const std::string& password, uint32_t service,
                                      uint32_t flags, std::unique_ptr<TInternetConnection>& connection) {
  connection.reset();
  if (host.empty()) return ERROR_INTERNET_INVALID_URL;
  std::unique_ptr<TInternetConnection> made(
      new TInternetConnection(session, host, port, user, password, flags));
  if (!made->handle_->easy) return ERROR_INTERNET_INTERNAL_ERROR;
  if (service == INTERNET_SERVICE_FTP) {
    // The FTP login happens now, as the API does it; the logged-in control connection stays
    // open in the handle for the files.
    tLastResponse.clear();
    CURL* easy = static_cast<CURL*>(made->Prepare());
    FtpReplies replies;
    const std::string url = "ftp://" + HostForUrl(host) + ":" + std::to_string(port) + "/";
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.empty() ? "anonymous" : user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &FtpReplies::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &replies);
    if (!(flags & INTERNET_FLAG_PASSIVE)) curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 0L);
    const CURLcode code = curl_easy_perform(easy);
    if (code != CURLE_OK) return ErrorFromCurl(code, easy, false, made->handle_->errors);
  }
  connection = std::move(made);
  return 0;
}

// --- HTTP request ---

namespace {

struct Exchange {
  THttpRequest* request = nullptr;
  std::string_view body;
  std::size_t sent = 0;
  std::size_t reported = 0;
  std::size_t writePiece = 1024;
  const THttpRequest::WriteProgress* onWritten = nullptr;
  std::size_t readPiece = 4096;
  const THttpRequest::ReadHandler* onRead = nullptr;
  std::exception_ptr failure;
  // The answer's bytes so far; past the limits the transfer stops.
  std::size_t received = 0;
  std::size_t overLimit = 0;  // the limit the answer went past, 0 when none
  long* statusCode = nullptr;
  std::string* statusText = nullptr;
  std::string* rawHeaders = nullptr;
};

size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t n = std::min(size * count, x.body.size() - x.sent);
  std::copy_n(x.body.data() + x.sent, n, buffer);
  x.sent += n;
  try {
    // One progress call per piece, as if the body were written piece by piece.
    const std::size_t total = x.body.size();
    while (x.reported < x.sent) {
      const std::size_t next = std::min(x.reported + x.writePiece, total);
      if (next > x.sent) break;
      x.reported = next;
      if (x.onWritten && *x.onWritten) (*x.onWritten)(x.reported);
    }
  } catch (...) {
    x.failure = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
  return n;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::string_view all(data, size * count);
  x.received += all.size();
  if (x.received > kPageBodyLimit) {
    x.overLimit = kPageBodyLimit;
    return 0;
  }
  try {
    for (std::size_t at = 0; at < all.size(); at += x.readPiece)
      if (x.onRead && *x.onRead) (*x.onRead)(all.substr(at, x.readPiece));
  } catch (...) {
    x.failure = std::current_exception();
    return 0;
  }
  return all.size();
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::string line = EscapePeerText(TrimLineEnd(std::string_view(data, size * count)));
  if (x.rawHeaders->size() + line.size() > kPageHeadersLimit) {
    x.overLimit = kPageHeadersLimit;
    return 0;
  }
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer (after an interim one): its status line starts the headers.
    x.rawHeaders->clear();
    const auto first = line.find(' ');
    const auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    *x.statusText = second == std::string::npos ? "" : line.substr(second + 1);
  }
  *x.rawHeaders += line + "\r\n";
  return size * count;
}

// The bytes a URL cannot carry as they stand (a blank in a folder's name, say), percent-encoded;
// what is encoded already stays.
std::string EncodeForUrl(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

THttpRequest::THttpRequest(TInternetConnection& connection, std::string verb, std::string object, uint32_t flags)
    : connection_(connection), verb_(std::move(verb)), flags_(flags) {
  object = EncodeForUrl(object);
  if (object.find("://") != std::string::npos) {
    url_ = std::move(object);
  } else {
    if (!object.empty() && object.front() == '/') object.erase(0, 1);
    url_ = std::string(flags & INTERNET_FLAG_SECURE ? "https" : "http") + "://" + HostForUrl(connection.Host()) +
           ":" + std::to_string(connection.Port()) + "/" + object;
  }
}

THttpRequest::~THttpRequest() = default;

void THttpRequest::AddRequestHeaders(std::string_view headers) {
  while (!headers.empty()) {
    const auto end = headers.find("\r\n");
    const std::string_view line = headers.substr(0, end);
    if (!line.empty()) headers_.emplace_back(line);
    if (end == std::string_view::npos) break;
    headers.remove_prefix(end + 2);
  }
}

void THttpRequest::SetProxyLogin(std::string user, std::string password) {
  proxyUser_ = std::move(user);
  proxyPassword_ = std::move(password);
  proxyLogin_ = true;
}

uint32_t THttpRequest::Send(std::string_view body, std::size_t writePiece, const WriteProgress& onWritten,
                            std::size_t readPiece, const ReadHandler& onRead) {
  statusCode_ = 0;
  statusText_.clear();
  rawHeaders_.clear();
  failureText_.clear();
  CURL* easy = static_cast<CURL*>(connection_.Prepare());
  if (!easy) return ERROR_INTERNET_INTERNAL_ERROR;
  Exchange x;
  x.request = this;
  x.body = body;
  x.writePiece = std::max<std::size_t>(writePiece, 1);
  x.onWritten = &onWritten;
  x.readPiece = std::max<std::size_t>(readPiece, 1);
  x.onRead = &onRead;
  x.statusCode = &statusCode_;
  x.statusText = &statusText_;
  x.rawHeaders = &rawHeaders_;

  curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  if (!(flags_ & INTERNET_FLAG_NO_COOKIES) && !connection_.handle_->cookies) {
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    connection_.handle_->cookies = true;
  }
  if (verb_ == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    if (verb_ != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb_.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // Large pieces to the socket; the progress still counts the body's own pieces.
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &OnRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, &x);
  }
  Slist headers;
  for (const auto& h : headers_) headers.reset(curl_slist_append(headers.release(), h.c_str()));
  // The body follows at once: no "100 Continue" round trip.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  if (proxyLogin_) {
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxyUser_.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxyPassword_.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x);

  const CURLcode code = curl_easy_perform(easy);
  const bool viaProxy = !connection_.session_.ProxyFor(connection_.host_).empty();
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &statusCode_);
  // The headers point into this frame's strings: detach them before leaving.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  if (x.failure) std::rethrow_exception(x.failure);
  if (x.overLimit != 0) {
    failureText_ = "The answer of " + connection_.Host() + " is longer than " + std::to_string(x.overLimit) +
                   " bytes.";
    return ERROR_HTTP_INVALID_SERVER_RESPONSE;
  }
  return ErrorFromCurl(code, easy, viaProxy, connection_.handle_->errors);
}

bool THttpRequest::QueryInfo(uint32_t query, std::string& value) const {
  value.clear();
  if (rawHeaders_.empty()) return false;
  if (query == HTTP_QUERY_STATUS_CODE) {
    const auto first = rawHeaders_.find(' ');
    const auto end = rawHeaders_.find_first_of(" \r", first + 1);
    value = rawHeaders_.substr(first + 1, end - first - 1);
    return true;
  }
  if (query == HTTP_QUERY_STATUS_TEXT) {
    value = statusText_;
    return true;
  }
  if (query == HTTP_QUERY_RAW_HEADERS_CRLF) {
    value = rawHeaders_;
    return true;
  }
  std::string_view name;
  switch (query) {
    case HTTP_QUERY_CONTENT_LENGTH:
      name = "Content-Length";
      break;
    case HTTP_QUERY_LOCATION:
      name = "Location";
      break;
    case HTTP_QUERY_REFRESH:
      name = "Refresh";
      break;
    default:
      return false;
  }
  std::string_view rest(rawHeaders_);
  rest.remove_prefix(std::min(rest.size(), rest.find("\r\n") + 2));  // the status line
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && IEquals(line.substr(0, colon), name)) {
      std::string_view v = line.substr(colon + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      value = std::string(v);
      return true;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return false;
}

// --- FTP file ---

TFtpFile::TFtpFile(TInternetConnection& connection, std::string remoteName)
    : connection_(connection), remoteName_(std::move(remoteName)) {}

namespace {

std::string FtpPath(CURL* easy, std::string_view remote) {
  // An absolute path names the root with an encoded first slash.
  std::string path;
  if (!remote.empty() && remote.front() == '/') {
    path = "%2F";
    remote.remove_prefix(1);
  }
  for (bool first = true;; first = false) {
    const auto slash = remote.find('/');
    const std::string_view part = remote.substr(0, slash);
    if (!first) path += '/';
    if (char* escaped = curl_easy_escape(easy, part.data(), static_cast<int>(part.size()))) {
      path += escaped;
      curl_free(escaped);
    }
    if (slash == std::string_view::npos) break;
    remote.remove_prefix(slash + 1);
  }
  return path;
}

}  // namespace

uint32_t TFtpFile::Write(std::string_view bytes, std::size_t piece, const WriteProgress& onWritten) {
  tLastResponse.clear();
  CURL* easy = static_cast<CURL*>(connection_.Prepare());
  if (!easy) return ERROR_INTERNET_INTERNAL_ERROR;
  FtpReplies replies;
  Exchange x;
  x.body = bytes;
  x.writePiece = std::max<std::size_t>(piece, 1);
  x.onWritten = &onWritten;
  const std::string url = "ftp://" + HostForUrl(connection_.host_) + ":" + std::to_string(connection_.port_) + "/" +
                          FtpPath(easy, remoteName_);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_USERNAME, connection_.user_.empty() ? "anonymous" : connection_.user_.c_str());
  curl_easy_setopt(easy, CURLOPT_PASSWORD, connection_.password_.c_str());
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &OnRead);
  curl_easy_setopt(easy, CURLOPT_READDATA, &x);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &FtpReplies::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &replies);
  if (!(connection_.flags_ & INTERNET_FLAG_PASSIVE)) curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
  curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 0L);
  const CURLcode code = curl_easy_perform(easy);
  if (x.failure) std::rethrow_exception(x.failure);
  return ErrorFromCurl(code, easy, false, connection_.handle_->errors);
}

// --- redirects ---

bool ResolveLocation(const std::string& base, const std::string& location, TResolvedLocation& resolved) {
  resolved = TResolvedLocation{};
  struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return false;
  const auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
    char* text = nullptr;
    if (curl_url_get(url.get(), which, &text, flags) != CURLUE_OK) return false;
    out = text;
    curl_free(text);
    return true;
  };
  std::string port, query;
  if (!part(CURLUPART_URL, 0, resolved.url) || !part(CURLUPART_SCHEME, 0, resolved.scheme) ||
      !part(CURLUPART_HOST, 0, resolved.host) || !part(CURLUPART_PORT, CURLU_DEFAULT_PORT, port) ||
      !part(CURLUPART_PATH, 0, resolved.pathAndQuery))
    return false;
  if (part(CURLUPART_QUERY, 0, query)) resolved.pathAndQuery += "?" + query;
  if (resolved.host.size() > 2 && resolved.host.front() == '[') resolved.host = resolved.host.substr(1, resolved.host.size() - 2);
  resolved.port = static_cast<uint16_t>(std::stoul(port));
  return true;
}

int32_t RunInternetCall(std::string& errorText, const std::function<int32_t()>& transfer) {
  errorText.clear();
  TWinInetLibrary library;
  if (!library.Loaded()) return -1;
  int32_t code;
  try {
    code = transfer();
  } catch (const std::exception& e) {
    code = static_cast<int32_t>(ERROR_INTERNET_INTERNAL_ERROR);
    errorText = e.what();
  } catch (...) {
    code = static_cast<int32_t>(ERROR_INTERNET_INTERNAL_ERROR);
  }
  if (code != 0 && errorText.empty()) errorText = GetInternetErrorText(code);
  return code;
}

}  // namespace veldorin::crash
