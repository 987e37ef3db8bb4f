/*
 * Uploads report files over FTP in passive mode through the platform's internet layer. Upload sums
 * the sizes of the regular files for progress, then opens a session through the configured proxy
 * or the system's settings and connects. It then writes each regular file under the folder plus
 * its bare name, reporting progress in stages: 0 before connecting, 1 once connected, and 2 with
 * bytes done. FTPUploadFile runs Upload through RunInternetCall with the same errorText.
 */
#include "crash/delivery/EFTPUpload.h"

#include <exception>
#include <filesystem>
#include <memory>

#include "crash/delivery/EHTTPProxy.h"
#include "crash/delivery/EInternetErrorText.h"
#include "crash/delivery/EMultipart.h"
#include "crash/delivery/EWinInet.h"

namespace veldorin::crash {

namespace {

// Keeps the text after the last slash or backslash, so "logs\a.txt" becomes "a.txt"; a name with
// neither is kept whole.
std::string FileNamePart(const std::string& name) {
  const auto sep = name.find_last_of("/\\");
  return sep == std::string::npos ? name : name.substr(sep + 1);
}

int32_t Upload(const std::string& host, const std::string& folder, const std::string& user,
               const std::string& password, uint16_t port, const TUploadProgress& progress,
               const std::vector<std::string>& uploadNames, const std::vector<std::string>& files,
               std::string& errorText) {
  int64_t total = 0;
  for (const auto& file : files) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) total += static_cast<int64_t>(std::filesystem::file_size(file, ec));
  }
  if (progress) progress(0, 0, 0);
  const std::string proxy = HTTPProxyText();
  const bool useProxy = IsProxyText(proxy);
  // With a proxy text that names a host, the session uses that proxy and bypasses it for "<local>"
  // names; otherwise it takes the preconfigured settings.
  TInternetSession session("ZorvakLog", useProxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_PRECONFIG,
                           useProxy ? proxy : "", useProxy ? "<local>" : "");
  std::unique_ptr<TInternetConnection> connection;
  if (const auto code = TInternetConnection::Connect(session, host, port != 0 ? port : 21, user, password,
                                                     INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, connection))
    return static_cast<int32_t>(code);
  if (progress) progress(1, 0, 0);

  std::string prefix = folder;
  // Adds the separator so "upload" and "upload/" both give "upload/name"; an empty folder leaves
  // the bare name.
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  int64_t done = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(files[i], ec)) continue;
    std::string bytes;
    if (!ReadWholeFile(files[i], bytes)) {
      errorText = "Cannot read the file: " + files[i];
      return static_cast<int32_t>(ERROR_INTERNET_INTERNAL_ERROR);
    }
    // uploadNames may be shorter than files; past its end the local path gives the name.
    const std::string name = FileNamePart(i < uploadNames.size() ? uploadNames[i] : files[i]);
    TFtpFile remote(*connection, prefix + name);
    // Each file's written bytes are added to done, the bytes of earlier files, so the count climbs
    // across all files against total.
    const auto code = remote.Write(bytes, 1024, [&](std::size_t written) {
      if (progress) progress(2, total, done + static_cast<int64_t>(written));
    });
    // The first failing file ends the upload, and the files after it are not sent.
    if (code != 0) return static_cast<int32_t>(code);
    done += static_cast<int64_t>(bytes.size());
  }
  return 0;
}

}  // namespace

int32_t FTPUploadFile(const std::string& host, const std::string& folder, const std::string& user,
                      const std::string& password, uint16_t port, const TUploadProgress& progress,
                      const std::vector<std::string>& uploadNames, const std::vector<std::string>& files,
                      std::string& errorText) {
  return RunInternetCall(errorText, [&] {
    return Upload(host, folder, user, password, port, progress, uploadNames, files, errorText);
  });
}

}  // namespace veldorin::crash
