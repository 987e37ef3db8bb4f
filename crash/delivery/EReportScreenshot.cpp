/*
 * Keeps the screenshot file of one report: Take makes a fresh folder with mkdtemp, lets the caller
 * save the picture into it and hands out a shared pointer whose last release removes the folder.
 * WriteNewPrivateFile writes bytes into a new file that must not already exist or be a link.
 */
#include "crash/delivery/EReportScreenshot.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "crash/core/ECore.h"
#include "crash/core/EFileSizeHold.h"

namespace veldorin::crash {

namespace fs = std::filesystem;

TReportScreenshot::TReportScreenshot(std::string folder)
    : folder_(std::move(folder)), file_((fs::path(folder_) / "Screenshot.png").string()) {}

TReportScreenshot::~TReportScreenshot() {
  std::error_code ec;
  // Errors are ignored, since a destructor cannot report them.
  fs::remove_all(folder_, ec);
}

std::shared_ptr<const TReportScreenshot> TReportScreenshot::Take(
    const std::function<bool(const std::string& file)>& save) {
  if (!save) return nullptr;
  std::string pattern = GetTempDir() + "ZorvakReport.XXXXXX";
  if (!::mkdtemp(pattern.data())) return nullptr;
  // The object exists before save runs, so every null return below drops the only holder and the
  // destructor removes the folder.
  std::shared_ptr<const TReportScreenshot> screenshot(new TReportScreenshot(pattern));
  std::error_code ec;
  // symlink_status makes a link or other non-regular file left at the path count as not written.
  if (!save(screenshot->File()) || !fs::is_regular_file(fs::symlink_status(screenshot->File(), ec))) return nullptr;
  return screenshot;
}

bool WriteNewPrivateFile(const std::string& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  // Past the file-size limit the write fails as on a full disk, and the file goes.
  const TFileSizeHold fileSize;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write of zero bytes counts as failure, so the loop cannot spin.
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      ok = false;
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(file.c_str());
  return ok;
}

}  // namespace veldorin::crash
