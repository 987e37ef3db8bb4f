// The descriptor reserve; see EDescriptorReserve.h.
#include "crash/core/EDescriptorReserve.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

namespace veldorin::crash {
namespace {

// Enough for a log's rewrite: the log, the file beside it and its folder.
constexpr std::size_t kReserved = 3;

struct TSlot {
  std::atomic<int> Fd{-1};
  std::atomic<unsigned long> Inode{0}, Device{0};
};

// Read by signal handlers: plain atomics, constant-initialised, no guard.
TSlot (&Slots())[kReserved] {
  static TSlot slots[kReserved];
  return slots;
}

}  // namespace

void ReserveDescriptors() {
  for (TSlot& slot : Slots()) {
    if (slot.Fd.load() >= 0) continue;
    const int fd = memfd_create("zorvak-reserve", MFD_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      close(fd);
      return;
    }
    slot.Inode.store(st.st_ino);
    slot.Device.store(st.st_dev);
    int empty = -1;
    if (!slot.Fd.compare_exchange_strong(empty, fd)) close(fd);
  }
}

int GiveUpDescriptors() {
  int closed = 0;
  for (TSlot& slot : Slots()) {
    const int fd = slot.Fd.exchange(-1);
    if (fd < 0) continue;
    struct stat st {};
    // A number the program took over since is not ours to close.
    if (fstat(fd, &st) != 0 || st.st_ino != slot.Inode.load() || st.st_dev != slot.Device.load()) continue;
    if (close(fd) == 0) ++closed;
  }
  return closed;
}

}  // namespace veldorin::crash
