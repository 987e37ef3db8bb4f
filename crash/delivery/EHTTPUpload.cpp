/*
 * Posts form fields and report files as one multipart/form-data body over HTTP or HTTPS. Upload
 * builds the whole body in memory first, then opens a session through the configured proxy or the
 * system settings and connects. It sends a POST with basic and proxy credentials when they are
 * set, reporting progress as stage 0, then 1, then 2 with bytes sent. The status is then mapped:
 * 200 gives 0, another number gives that number with its status text, and anything else gives
 * kHTTPStatusNotANumber.
 */
#include "crash/delivery/EHTTPUpload.h"

#include <exception>
#include <filesystem>
#include <memory>

#include "crash/core/EBase64.h"
#include "crash/delivery/EHTTPProxy.h"
#include "crash/delivery/EInternetErrorText.h"
#include "crash/delivery/EMultipart.h"
#include "crash/delivery/EWinInet.h"

namespace veldorin::crash {

namespace {

// Reload, no cache write, keep the connection, no automatic redirect, no cookies, no UI.
constexpr uint32_t kUploadFlags = 0x8468C200;
constexpr const char* kAgent = "ZorvakLog";

int32_t Upload(const std::string& host, const std::string& path, const std::string& user, const std::string& password,
               uint16_t port, bool secure, const TUploadProgress& progress, const std::vector<std::string>& fields,
               const std::vector<std::string>& uploadNames, const std::vector<std::string>& files,
               std::string& errorText) {
  const std::string boundary = NewMultipartBoundary();
  const std::string header = "Content-Type: multipart/form-data; boundary=" + boundary;
  std::string body;
  // Sizes are summed only to reserve the body once; a file that cannot be sized adds nothing.
  std::uintmax_t sizes = 0;
  for (const auto& file : files) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec) sizes += size;
  }
  // Besides the file bytes, the body reserves 4096 bytes plus 256 for each field or file part: 2
  // fields and 3 files of 1048576 bytes in all reserve 1048576 + 4096 + 1280.
  body.reserve(static_cast<std::size_t>(sizes) + 4096 + 256 * (fields.size() + files.size()));
  for (const auto& line : fields) {
    // Only the first '=' splits, so "a=b=c" sends "b=c" as a's value; a line without '=' becomes a
    // field named by the whole line with an empty value.
    const auto eq = line.find('=');
    AppendMultipartField(body, boundary, line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(files[i], ec)) continue;
    // The part name carries the index into files, so skipped entries leave gaps in the numbering.
    if (!AppendMultipartFileFrom(
            body, boundary, "zv_upload_file_" + std::to_string(i),
            i < uploadNames.size() ? uploadNames[i] : std::filesystem::path(files[i]).filename().string(), files[i])) {
      errorText = "Cannot read the file: " + files[i];
      return ERROR_INTERNET_INTERNAL_ERROR;
    }
  }
  AppendMultipartEnd(body, boundary);

  if (progress) progress(0, 0, 0);
  const std::string proxy = HTTPProxyText();
  const bool useProxy = IsProxyText(proxy);
  TInternetSession session(kAgent, useProxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_PRECONFIG,
                           useProxy ? proxy : "", useProxy ? "<local>" : "");
  std::unique_ptr<TInternetConnection> connection;
  // Port 0 picks the scheme's default: 443 for HTTPS, 80 otherwise.
  const uint16_t realPort = port != 0 ? port : (secure ? 443 : 80);
  if (const auto code = TInternetConnection::Connect(session, host, realPort, "", "", INTERNET_SERVICE_HTTP, 0, connection))
    return static_cast<int32_t>(code);

  if (progress) progress(1, 0, 0);
  // Certificates are verified: the flags that would ignore a wrong name, date or authority are
  // not given.
  THttpRequest request(*connection, "POST", path, kUploadFlags | (secure ? INTERNET_FLAG_SECURE : 0));
  request.AddRequestHeaders(header);
  // Basic credentials are "user:password" in Base64, sent when either part is non-empty.
  if (!user.empty() || !password.empty())
    request.AddRequestHeaders("Authorization: Basic " + Base64EncodeStr(user + ":" + password));
  const std::string proxyUser = HTTPProxyUser(), proxyPassword = HTTPProxyPassword();
  if (!proxyUser.empty() || !proxyPassword.empty()) request.SetProxyLogin(proxyUser, proxyPassword);

  const auto total = static_cast<int64_t>(body.size());
  const auto code = request.Send(
      body, 1024,
      [&](std::size_t written) {
        // written is clamped to total, so progress never reports more bytes than the body holds.
        if (progress) progress(2, total, std::min<int64_t>(static_cast<int64_t>(written), total));
      },
      4096, nullptr);
  if (code != 0) {
    errorText = request.FailureText();
    return static_cast<int32_t>(code);
  }

  std::string status;
  request.QueryInfo(HTTP_QUERY_STATUS_CODE, status);
  int32_t result = kHTTPStatusNotANumber;
  // Only one to nine digits are parsed, which always fits in int32_t; an empty or non-numeric
  // status keeps kHTTPStatusNotANumber.
  if (!status.empty() && status.size() <= 9 && status.find_first_not_of("0123456789") == std::string::npos)
    result = std::stoi(status);
  // Only exactly 200 counts as success; 201 or a redirect is returned as its number along with the
  // status text.
  if (result == 200) return 0;
  request.QueryInfo(HTTP_QUERY_STATUS_TEXT, errorText);
  return result;
}

}  // namespace

int32_t HTTPUploadFiles(const std::string& host, const std::string& path, const std::string& user,
                        const std::string& password, uint16_t port, bool secure, const TUploadProgress& progress,
                        const std::vector<std::string>& fields, const std::vector<std::string>& uploadNames,
                        const std::vector<std::string>& files, std::string& errorText) {
  return RunInternetCall(errorText, [&] {
    return Upload(host, path, user, password, port, secure, progress, fields, uploadNames, files, errorText);
  });
}

}  // namespace veldorin::crash
