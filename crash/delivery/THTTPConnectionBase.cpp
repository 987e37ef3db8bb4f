/*
 * Carries the tracker clients' HTTP exchanges. The constructor splits the tracker URL into host,
 * port, credentials and a base path; Open makes the session and connection; Request sends the
 * resource set by SetRequest and follows redirects. Many Add helpers copy values from response_,
 * the page the last successful Request stored, so a client fills the next form from the previous
 * answer. Depending on the method, Request builds a GET query, a URL-encoded form or a multipart
 * body, and it reports progress through the virtual Status.
 */
#include "crash/delivery/THTTPConnectionBase.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "crash/core/EBase64.h"
#include "crash/delivery/EDeliveryLimits.h"
#include "crash/delivery/EHTMLFormScraper.h"
#include "crash/delivery/EInternetErrorText.h"
#include "crash/delivery/EMultipart.h"
#include "crash/delivery/EURL.h"
#include "crash/delivery/EWinInet.h"

namespace veldorin::crash {

namespace {

// Reload, no cache write, keep the connection, no automatic redirect, no UI; cookies kept.
constexpr uint32_t kRequestFlags = 0x8460C200;
// Request follows at most this many redirects in a row; the next one fails with
// ERROR_HTTP_NOT_REDIRECTED.
constexpr int kMaxRedirects = 10;

// Equal when the lengths match and FindNoCase finds b at position 0 of a.
bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && FindNoCase(a, b) == 0;
}

// Clamps to 0..100, so a body longer than its announced length still reports 100.
int RoundPercent(double value) { return std::clamp(static_cast<int>(std::lround(value)), 0, 100); }

}  // namespace

THTTPConnectionBase::THTTPConnectionBase(const std::string& url, const std::string& proxy)
    : library_(std::make_unique<TWinInetLibrary>()) {
  if (!library_->Loaded()) return;
  TURLParts parts;
  SplitURL(url, parts);
  user_ = parts.user;
  password_ = parts.password;
  host_ = parts.host;
  port_ = parts.port;
  path_ = parts.path;
  // Drops the query and adds a trailing '/', so /bugzilla becomes /bugzilla/ and page names can be
  // appended; a bare / becomes empty.
  if (const auto q = path_.find('?'); q != std::string::npos) path_.erase(q);
  if (path_.empty() || path_.back() != '/') path_ += '/';
  if (path_ == "/") path_.clear();
  secure_ = IEquals(parts.scheme, "https");
  if (port_ == 0) port_ = secure_ ? 443 : 80;
  // A proxy text without a host (":8080") means no proxy.
  if (!proxy.empty() && proxy.front() != ':') {
    TURLParts p;
    // A proxy text that does not parse or has no host leaves useProxy_ false; a missing port means
    // 8080.
    if (SplitURL(proxy, p) && !p.host.empty()) {
      proxyHost_ = p.host;
      proxyPort_ = p.port != 0 ? p.port : 8080;
      proxyUser_ = p.user;
      proxyPassword_ = p.password;
      useProxy_ = true;
    }
  }
}

// The handles close silently here: Status belongs to the derived class, which closes (with its
// reports) in its own destructor.
THTTPConnectionBase::~THTTPConnectionBase() = default;

bool THTTPConnectionBase::Open() {
  Status(0, 0);
  // Open takes a load of its own for its duration, paired with the unload when it returns.
  TWinInetLibrary library;
  if (!library.Loaded()) return false;
  const std::string proxyText = useProxy_ ? proxyHost_ + ":" + std::to_string(proxyPort_) : "";
  session_ = std::make_unique<TInternetSession>(
      "ZorvakLog", useProxy_ ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_PRECONFIG, proxyText,
      useProxy_ ? "<local>" : "");
  // On failure the session is freed and an exception carries the host, instead of a false.
  if (TInternetConnection::Connect(*session_, host_, port_, user_, password_, INTERNET_SERVICE_HTTP, 0x04400000,
                                   connection_) != 0) {
    session_.reset();
    throw std::runtime_error("Cannot create an HTTP connection with the host: " + host_);
  }
  return true;
}

void THTTPConnectionBase::Close() {
  Status(8, 0);
  // The connection is dropped before its session, which must outlive it.
  connection_.reset();
  session_.reset();
  Status(9, 0);
}

bool THTTPConnectionBase::Request(THTTPResponse& response, bool reportProgress) {
  TWinInetLibrary library;
  if (!library.Loaded()) return false;
  response.Clear();
  try {
    // Each pass sends resource_ once; a redirect replaces resource_ and the loop goes round again.
    for (int redirects = 0;; ++redirects) {
      bool redirected = false;
      if (!RequestOnce(response, reportProgress, redirects, redirected)) return false;
      if (!redirected) break;
    }
  } catch (const std::exception& e) {
    response.ErrorCode = static_cast<int32_t>(ERROR_INTERNET_INTERNAL_ERROR);
    response.ErrorText = e.what();
    return false;
  }
  if (reportProgress) Status(7, 0);
  // Control characters such as tabs and line breaks become spaces, so the form scrapers search a
  // page of one line.
  for (auto& c : response.Body)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  // Only a successful exchange becomes the current page for the Add helpers and ResponseMatches; a
  // failure leaves the previous page in place.
  response_.Assign(&response);
  return true;
}

// One exchange. True when it went through (`redirected` when the next resource is set for a
// redirect); false with ErrorCode and ErrorText on failure.
bool THTTPConnectionBase::RequestOnce(THTTPResponse& response, bool reportProgress, int redirects, bool& redirected) {
  // The error text is the one given, else the error number's text, else "Internet error N.".
  const auto fail = [&](uint32_t code, std::string text = {}) {
    response.ErrorCode = static_cast<int32_t>(code);
    response.ErrorText = text.empty() ? GetInternetErrorText(static_cast<int32_t>(code)) : std::move(text);
    if (response.ErrorText.empty()) response.ErrorText = "Internet error " + std::to_string(code) + ".";
    return false;
  };
  if (!connection_) return fail(ERROR_INTERNET_INTERNAL_ERROR, "The connection with the host " + host_ + " is not open.");
  // Each attempt starts from an empty answer, so a redirect's body does not pile up.
  response.Clear();

  // Splits the resource: for bugzilla/buglist.cgi?a=1 the directory is bugzilla/, the file
  // buglist.cgi and the query ?a=1. ResponseMatches later compares that file name.
  const auto q = resource_.find('?');
  const std::string beforeQuery = resource_.substr(0, q);
  std::string query = q == std::string::npos ? "" : resource_.substr(q);
  const auto slash = beforeQuery.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : beforeQuery.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? beforeQuery : beforeQuery.substr(slash + 1);
  response.FileName = file;

  std::string verb, header, body;
  switch (method_) {
    case kGet:
      verb = "GET";
      // GET appends the encoded names and values to any query already in the resource.
      for (const auto& [name, value] : fields_)
        query += (query.empty() ? "?" : "&") + URLEncode(name) + "=" + URLEncode(value);
      break;
    case kPostForm:
      verb = "POST";
      header = "Content-Type: application/x-www-form-urlencoded";
      for (const auto& [name, value] : fields_) {
        if (!body.empty()) body += '&';
        // Form bodies encode the values only; the names go as given.
        body += name + "=" + URLEncode(value);
      }
      break;
    default: {
      verb = "POST";
      const std::string boundary = NewMultipartBoundary();
      header = "Content-Type: multipart/form-data; boundary=" + boundary;
      for (const auto& [name, value] : fields_) AppendMultipartField(body, boundary, name, value);
      for (const auto& [name, path] : files_) {
        std::error_code ec;
        // A path that is not a regular file is sent as an empty part with no file name; a regular
        // file that cannot be read fails the request.
        if (std::filesystem::is_regular_file(path, ec)) {
          if (!AppendMultipartFileFrom(body, boundary, name, std::filesystem::path(path).filename().string(), path))
            return fail(ERROR_INTERNET_INTERNAL_ERROR, "Cannot read the file: " + path);
        } else {
          AppendMultipartFile(body, boundary, name, "", "");
        }
      }
      AppendMultipartEnd(body, boundary);
    }
  }

  THttpRequest request(*connection_, verb, directory + file + query,
                       kRequestFlags | (secure_ ? INTERNET_FLAG_SECURE : 0));
  // Certificates are verified: no flags that ignore a wrong name, date or authority.
  if (!header.empty()) request.AddRequestHeaders(header);
  // Basic credentials go only to resources on the base server, and only when the URL carried a
  // user or password. A redirect to another origin stores an absolute URL, so it gets none.
  const bool baseOrigin = resource_.find("://") == std::string::npos;
  if (baseOrigin && (!user_.empty() || !password_.empty()))
    request.AddRequestHeaders("Authorization: Basic " + Base64EncodeStr(user_ + ":" + password_));
  if (useProxy_) request.SetProxyLogin(proxyUser_, proxyPassword_);

  std::size_t expected = 0;
  bool expectedKnown = false;
  const auto code = request.Send(
      body, 4096,
      [&](std::size_t written) {
        // The upload takes the first half of the exchange: the percentage written is capped at 50.
        if (reportProgress)
          Status(6, std::min(50, RoundPercent(static_cast<double>(written) / static_cast<double>(body.size()) * 100)));
      },
      4096,
      [&](std::string_view piece) {
        if (!expectedKnown) {
          std::string length;
          // The first piece fixes the expected length from Content-Length. A missing or zero
          // length becomes 1, so any received piece then reports 100.
          expected = request.QueryInfo(HTTP_QUERY_CONTENT_LENGTH, length) ? std::strtoull(length.c_str(), nullptr, 10) : 0;
          if (expected == 0) expected = 1;
          expectedKnown = true;
          // Room for the whole page at once: a growing body would be copied into twice its size.
          response.Body.reserve(expected > 1 ? std::min(expected, kPageBodyLimit) : kPageBodyLimit);
        }
        response.Body.append(piece);
        // The download takes the second half: 4096 of 8000 announced bytes give 4096/8000*50+50 =
        // 75.6, reported as 76.
        if (reportProgress)
          Status(6, RoundPercent(static_cast<double>(response.Body.size()) / static_cast<double>(expected) * 50 + 50));
      });
  if (code != 0) return fail(code, request.FailureText());
  // With no body there is no upload to report, so the midpoint is reported here.
  if (reportProgress && body.empty()) Status(6, 50);

  std::string status, refresh, location;
  request.QueryInfo(HTTP_QUERY_STATUS_CODE, status);
  // Only 1 to 9 digits are parsed, which keeps std::stoi within int; anything else gives 0, which
  // ResponseMatches never accepts.
  response.StatusCode = status.find_first_not_of("0123456789") == std::string::npos && !status.empty() &&
                                status.size() < 10
                            ? std::stoi(status)
                            : 0;
  request.QueryInfo(HTTP_QUERY_STATUS_TEXT, response.StatusText);
  request.QueryInfo(HTTP_QUERY_RAW_HEADERS_CRLF, response.Headers);

  // Redirects: 301, 302, 303, or a page that refreshes to another URL.
  bool redirect = response.StatusCode == 301 || response.StatusCode == 302 || response.StatusCode == 303;
  // Only 301, 302 and 303 are followed through Location; other statuses, 307 and 308 among them,
  // come back as the answer.
  if (redirect) {
    request.QueryInfo(HTTP_QUERY_LOCATION, location);
  } else if (response.StatusCode == 200 && request.QueryInfo(HTTP_QUERY_REFRESH, refresh)) {
    // On a 200 page, a Refresh header containing url= (case ignored) redirects to the rest: "5;
    // URL=next.cgi" gives next.cgi.
    if (const auto at = FindNoCase(refresh, "url="); at != std::string::npos) {
      location = refresh.substr(at + 4);
      redirect = true;
    }
  }
  // A redirect without a location is returned as the answer itself.
  if (!redirect || location.empty()) return true;
  if (redirects >= kMaxRedirects)
    return fail(ERROR_HTTP_NOT_REDIRECTED, "More than " + std::to_string(kMaxRedirects) + " redirections from " +
                                               request.Url() + ".");
  TResolvedLocation target;
  if (!ResolveLocation(request.Url(), location, target)) return fail(ERROR_INTERNET_INVALID_URL);
  // For the same scheme, host and port, the path and query without their leading '/' become the
  // resource on the open connection; otherwise the absolute URL is requested.
  if (IEquals(target.scheme, secure_ ? "https" : "http") && IEquals(target.host, host_) && target.port == port_)
    resource_ = target.pathAndQuery.substr(target.pathAndQuery.front() == '/' ? 1 : 0);
  else
    resource_ = target.url;
  // Every redirect continues as a GET without fields or files, so a form body is not sent again.
  method_ = kGet;
  fields_.clear();
  files_.clear();
  redirected = true;
  return true;
}

// --- helpers of the tracker clients ---

void THTTPConnectionBase::SetRequest(std::string_view page, uint8_t method) {
  // The base path is prefixed, and response_ is kept so the Add helpers can read the page just
  // received.
  resource_ = path_ + std::string(page);
  method_ = method;
  fields_.clear();
  files_.clear();
}

void THTTPConnectionBase::AddField(const std::string& name, const std::string& value) {
  // A name already set gets the new value in its old position, so names stay unique and later
  // calls override earlier ones.
  for (auto& field : fields_)
    if (field.first == name) {
      field.second = value;
      return;
    }
  fields_.emplace_back(name, value);
}

void THTTPConnectionBase::AddFile(const std::string& name, const std::string& path) { files_.emplace_back(name, path); }

void THTTPConnectionBase::AddInputField(const std::string& name) {
  // A field missing from the page is not sent at all.
  if (const auto value = FindInputValue(response_.Body, name)) AddField(name, *value);
}

void THTTPConnectionBase::AddTextAreaField(const std::string& name) {
  if (const auto value = FindTextAreaValue(response_.Body, name)) AddField(name, *value);
}

void THTTPConnectionBase::AddSelectField(const std::string& name) {
  // Falls back to an input of the same name, such as a hidden field, when there is no such select.
  if (const auto value = FindSelectedValue(response_.Body, name))
    AddField(name, *value);
  else
    AddInputField(name);
}

void THTTPConnectionBase::AddSelectFieldIfValue(const std::string& name) {
  // An empty value is never sent, and a select that exists but is empty does not fall back to an
  // input.
  if (const auto value = FindSelectedValue(response_.Body, name)) {
    if (!value->empty()) AddField(name, *value);
  } else if (const auto input = FindInputValue(response_.Body, name); input && !input->empty()) {
    AddField(name, *input);
  }
}

void THTTPConnectionBase::AddSelectOptionByText(const std::string& name, const std::string& text) {
  if (const auto value = FindOptionValueByText(response_.Body, name, text))
    AddField(name, *value);
  else
    AddSelectField(name);
}

// Increments the number after the first " - ": "Crash - 3 (E7)" becomes "Crash - 4 (E7)". A title
// without " - " followed by digits is sent unchanged, and an empty title is sent when the input is
// missing.
bool THTTPConnectionBase::AddIncrementedTitle(const std::string& name) {
  std::string title = FindInputValue(response_.Body, name).value_or("");
  if (const auto dash = title.find(" - "); dash != std::string::npos) {
    const std::size_t start = dash + 3;
    std::size_t end = start;
    while (end < title.size() && std::isdigit(static_cast<unsigned char>(title[end]))) ++end;
    if (end > start) {
      // More than nine digits, or a count of 9999 or more, returns false without adding the field.
      const unsigned long long count = end - start > 9 ? 9999 : std::stoull(title.substr(start, end - start));
      if (count >= 9999) return false;
      title.replace(start, end - start, std::to_string(count + 1));
    }
  }
  AddField(name, title);
  return true;
}

void THTTPConnectionBase::CopyCustomFields(const std::vector<std::string>& list) {
  // The list's last four entries are skipped, so for six entries only the first two are read. Each
  // "name=value" is split at its first '=', so a value may contain '='; entries without '=' or
  // with an empty name are skipped.
  const std::size_t custom = list.size() > 4 ? list.size() - 4 : 0;
  for (std::size_t i = 0; i < custom; ++i) {
    const auto eq = list[i].find('=');
    if (eq == std::string::npos || eq == 0) continue;
    AddField(list[i].substr(0, eq), list[i].substr(eq + 1));
  }
}

bool THTTPConnectionBase::ResponseMatches(std::string_view fileName, std::string_view contains,
                                          std::string_view notContains) const {
  // An error status is never the expected page, whatever it shows.
  if (response_.StatusCode != 200) return false;
  // Empty criteria are not checked; the file name is compared with IEquals and the texts are
  // searched with FindNoCase.
  if (!fileName.empty() && !IEquals(response_.FileName, fileName)) return false;
  if (!contains.empty() && FindNoCase(response_.Body, contains) == std::string::npos) return false;
  if (!notContains.empty() && FindNoCase(response_.Body, notContains) != std::string::npos) return false;
  return true;
}

std::string THTTPConnectionBase::JoinText(const std::string& a, const std::string& b) {
  // An empty second part gives the first alone; otherwise the parts are joined by a blank line, 40
  // dashes and another blank line.
  if (b.empty()) return a;
  return a + "\r\n\r\n" + std::string(40, '-') + "\r\n\r\n" + b;
}

}  // namespace veldorin::crash
