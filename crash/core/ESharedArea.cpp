/*
 * Stores and reads a byte string in a named POSIX shared-memory object that holds a u32 length
 * followed by the bytes, and scans /dev/shm to unlink such objects by process id. Fd and Mapping
 * close the descriptor and unmap the memory on every return path. A writer always replaces the
 * object: the old name is unlinked and a new object is created exclusively, so a reader that
 * mapped the previous object keeps its memory.
 */
#include "crash/core/ESharedArea.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "crash/core/EAddressWidth.h"

namespace veldorin::crash {

namespace {

class Fd final {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

class Mapping final {
 public:
  Mapping(int fd, std::size_t size, int prot) : size_(size) {
    void* p = mmap(nullptr, size, prot, MAP_SHARED, fd, 0);
    addr_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  }
  ~Mapping() {
    if (addr_) munmap(addr_, size_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  char* get() const { return addr_; }

 private:
  char* addr_;
  std::size_t size_;
};

}  // namespace

std::string SharedAreaName(int processId, ModuleHandle handle) {
  // The process id always takes 8 hex digits, so RemoveAreas can read it back from the characters
  // that follow "ZorvakLog" in the file name.
  return "/ZorvakLog" + HexAddress(static_cast<std::uint32_t>(processId), 8) + HexAddress(handle);
}

bool OpenSharedArea(const std::string& name, const std::string& bytes) {
  const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
  const std::size_t total = sizeof size + bytes.size();
  // Unlinking first lets O_EXCL succeed; if the name is created again between the two calls,
  // shm_open fails and the result is false.
  shm_unlink(name.c_str());
  Fd fd(shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
  if (fd.get() < 0) return false;
  if (ftruncate(fd.get(), static_cast<off_t>(total)) != 0) {
    // The new object is unlinked again, so no area with a missing length is left behind.
    shm_unlink(name.c_str());
    return false;
  }
  Mapping map(fd.get(), total, PROT_READ | PROT_WRITE);
  if (!map.get()) {
    shm_unlink(name.c_str());
    return false;
  }
  // The data first and the size last, so a reader never takes a size whose bytes are missing.
  std::memcpy(map.get() + sizeof size, bytes.data(), bytes.size());
  std::memcpy(map.get(), &size, sizeof size);
  return true;
}

std::optional<std::string> ReadSharedArea(const std::string& name) {
  Fd fd(shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  // Fewer than 4 bytes cannot hold the length.
  if (fstat(fd.get(), &st) != 0 || st.st_size < 4) return std::nullopt;
  const auto actual = static_cast<std::size_t>(st.st_size);
  Mapping map(fd.get(), actual, PROT_READ);
  if (!map.get()) return std::nullopt;
  std::uint32_t size = 0;
  std::memcpy(&size, map.get(), sizeof size);
  // Trust the object's real size, never the stored one alone.
  if (size > actual - sizeof size) return std::nullopt;
  return std::string(map.get() + sizeof size, size);
}

void CloseSharedArea(const std::string& name) { shm_unlink(name.c_str()); }

namespace {

// Removes every area whose process id passes `remove`; names are "ZorvakLog" + 8 + 16 hex digits.
template <typename Pred>
int RemoveAreas(Pred remove) {
  std::error_code ec;
  int removed = 0;
  // With the error_code form, a missing or unreadable /dev/shm ends the scan at once instead of
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != 9 + 8 + 16 || name.rfind("ZorvakLog", 0) != 0) continue;
    // Only hex digits follow the prefix, so stoul cannot throw on the process id.
    if (name.find_first_not_of("0123456789ABCDEF", 9) != std::string::npos) continue;
    const int pid = static_cast<int>(std::stoul(name.substr(9, 8), nullptr, 16));
    // The leading slash is put back because shm names carry it; an area is counted only when the
    // unlink succeeds.
    if (remove(pid) && shm_unlink(("/" + name).c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace

int RemoveSharedAreasOf(int processId) {
  return RemoveAreas([&](int pid) { return pid == processId; });
}

int RemoveStaleSharedAreas() {
  // Signal 0 only tests whether the process exists; ESRCH means it does not, while any other
  // failure, such as EPERM, keeps the area.
  return RemoveAreas([](int pid) { return kill(pid, 0) != 0 && errno == ESRCH; });
}

}  // namespace veldorin::crash
