// Attachment archive writer; see EZip.h.
#include "crash/delivery/EZip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "crash/delivery/ZipCrypto.h"

namespace veldorin::crash {
namespace {

constexpr int kLevel = 9;
constexpr int kWindowBits = -MAX_WBITS;  // raw deflate: the zip entry carries no zlib header
constexpr int kMemLevel = 8;
constexpr unsigned long kFlagUtf8Name = 0x800;
constexpr unsigned long kFlagEncrypted = 0x1;
constexpr std::size_t kMaxChunk = std::numeric_limits<unsigned>::max();
// Made by Unix, format 2.0: readers take the names as they stand (UTF-8 with its flag); made by
// MS-DOS, Info-ZIP's unzip reads them in the DOS code page.
constexpr uLong kMadeByUnix = (3u << 8) | 20u;

class Fd final {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads the whole regular file; false when it cannot be opened or read whole. A shared lock
// held while reading keeps writers out for that time: a writer
// holding a write lock makes the read fail, and no cooperating writer can lock while we read.
bool ReadWhole(const std::filesystem::path& file, std::vector<std::uint8_t>& content,
               std::time_t& mtime) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0 && errno != EINVAL && errno != ENOLCK)
    return false;  // a write lock is held (file systems without locks are read anyway)
  content.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::read(fd.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // shorter than its size: not read whole
    done += static_cast<std::size_t>(n);
  }
  mtime = st.st_mtime;
  return true;
}

bool Deflate(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out,
             std::size_t reserveFront) {
  z_stream s{};
  if (deflateInit2(&s, kLevel, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  out.resize(reserveFront + deflateBound(&s, in.size()));
  s.next_in = const_cast<Bytef*>(in.data());  // zlib's API is not const-correct
  s.next_out = out.data() + reserveFront;
  std::size_t inLeft = in.size(), outLeft = out.size() - reserveFront;
  int rc = Z_OK;
  while (rc == Z_OK) {
    const uInt inChunk = static_cast<uInt>(std::min(inLeft, kMaxChunk));
    const uInt outChunk = static_cast<uInt>(std::min(outLeft, kMaxChunk));
    s.avail_in = inChunk;
    s.avail_out = outChunk;
    rc = deflate(&s, inLeft > inChunk ? Z_NO_FLUSH : Z_FINISH);
    inLeft -= inChunk - s.avail_in;
    outLeft -= outChunk - s.avail_out;
    if (rc == Z_BUF_ERROR && outLeft > 0) rc = Z_OK;
  }
  const bool ok = rc == Z_STREAM_END;
  out.resize(out.size() - outLeft);
  deflateEnd(&s);
  return ok;
}

zip_fileinfo EntryInfo(std::time_t mtime) {
  zip_fileinfo info{};
  std::tm local{};
  localtime_r(&mtime, &local);
  if (local.tm_year < 80) {  // DOS dates start in 1980
    local = std::tm{};
    local.tm_year = 80;
    local.tm_mday = 1;
  }
  info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
  info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  return info;
}

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

TZipAddResult ZipAddEntry(zipFile archive, const std::filesystem::path& file, const std::string& nameInArchive,
                          const std::string& password) {
  if (!archive) return TZipAddResult::ArchiveFailed;
  std::vector<std::uint8_t> content;
  std::time_t mtime = 0;
  if (!ReadWhole(file, content, mtime)) return TZipAddResult::Unreadable;

  const bool encrypt = !password.empty();
  const uLong crc = crc32_z(crc32(0, nullptr, 0), content.data(), content.size());
  const std::size_t front = encrypt ? TZipCrypto::kHeaderSize : 0;
  std::vector<std::uint8_t> packed;
  if (!Deflate(content, packed, front)) return TZipAddResult::ArchiveFailed;
  if (encrypt) {
    TZipCrypto crypto(password);
    crypto.MakeHeader(static_cast<std::uint32_t>(crc), packed.data());
    crypto.Encrypt(packed.data() + front, packed.size() - front);
  }

  // minizip writes the entry in raw mode: the data above is already deflated (and encrypted);
  // minizip only records the method, the level's flag bits, the sizes and the CRC.
  zip_fileinfo info = EntryInfo(mtime);
  // A regular file readable by all, as Unix readers take the made-by below.
  info.external_fa = static_cast<uLong>(S_IFREG | 0644) << 16;
  const unsigned long flags = (encrypt ? kFlagEncrypted : 0) | (IsAscii(nameInArchive) ? 0 : kFlagUtf8Name);
  const int zip64 = content.size() >= 0xFFFFFFFFu || packed.size() >= 0xFFFFFFFFu;
  if (zipOpenNewFileInZip4_64(archive, nameInArchive.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, kLevel, /*raw=*/1, kWindowBits, kMemLevel,
                              Z_DEFAULT_STRATEGY, /*password=*/nullptr, 0, kMadeByUnix,
                              flags, zip64) != ZIP_OK)
    return TZipAddResult::ArchiveFailed;
  bool ok = true;
  for (std::size_t done = 0; ok && done < packed.size();) {
    const unsigned n = static_cast<unsigned>(std::min(packed.size() - done, kMaxChunk));
    ok = zipWriteInFileInZip(archive, packed.data() + done, n) == ZIP_OK;
    done += n;
  }
  // The entry is closed on every path so that the archive stays well-formed.
  const bool closed = zipCloseFileInZipRaw64(archive, content.size(), crc) == ZIP_OK;
  return ok && closed ? TZipAddResult::Added : TZipAddResult::ArchiveFailed;
}

bool ZipAddFile(zipFile archive, const std::filesystem::path& file, const std::string& nameInArchive,
                const std::string& password) {
  return ZipAddEntry(archive, file, nameInArchive, password) == TZipAddResult::Added;
}

zipFile CreateZip(const std::filesystem::path& path) {
  return zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
}

TZipWriter::TZipWriter(const std::filesystem::path& archivePath, std::string password)
    : password_(std::move(password)) {
  std::error_code ec;
  std::filesystem::remove(archivePath, ec);  // creation below reports what matters
  archive_ = CreateZip(archivePath);
}

TZipWriter::~TZipWriter() { Close(); }

bool TZipWriter::AddFile(const std::filesystem::path& file, const std::string& nameInArchive) {
  return Add(file, nameInArchive) == TZipAddResult::Added;
}

TZipAddResult TZipWriter::Add(const std::filesystem::path& file, const std::string& nameInArchive) {
  return ZipAddEntry(archive_, file, nameInArchive, password_);
}

bool TZipWriter::Close() {
  if (!archive_) return false;
  const bool ok = zipClose(archive_, nullptr) == ZIP_OK;
  archive_ = nullptr;
  return ok;
}

}  // namespace veldorin::crash
