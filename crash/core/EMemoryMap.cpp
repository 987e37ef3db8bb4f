/*
 * Parses a maps file once into a sorted region table and answers range questions from it by binary
 * search. TProcessMemoryReader checks the table before each read and fetches pages through
 * process_vm_readv into a bounded cache, for this or another process. TStackCopyReader answers
 * from a saved stack copy and passes the rest, and all code reads, to another reader. It holds
 * only references, so the copy and that reader must outlive it.
 */
#include "crash/core/EMemoryMap.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace veldorin::crash {

namespace {

std::string ReadWholeFile(const char* path) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[16384];
  // Raw reads run until end of file or error, retrying on EINTR. A missing file yields empty text
  // and so an empty map.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(fd);
  return text;
}

std::vector<TMemoryRegion> ReadRegions(const std::string& mapsFile = "/proc/self/maps") {
  std::vector<TMemoryRegion> regions;
  const std::string text = ReadWholeFile(mapsFile.c_str());
  const char* p = text.c_str();
  while (*p) {
    char* end = nullptr;
    TMemoryRegion r;
    r.Begin = std::strtoull(p, &end, 16);
    if (*end == '-') {
      r.End = std::strtoull(end + 1, &end, 16);
      // The permissions follow the space, so at least four characters must remain. "7f00-7f80 r-xp
      // ..." gives a readable, executable region [0x7f00, 0x7f80). Empty or inverted ranges are
      // dropped.
      if (*end == ' ' && std::strlen(end) >= 4) {
        r.Readable = end[1] == 'r';
        r.Executable = end[3] == 'x';
        if (r.End > r.Begin) regions.push_back(r);
      }
    }
    const char* nl = std::strchr(p, '\n');
    if (!nl) break;
    p = nl + 1;
  }
  // Find's binary search depends on this order.
  std::sort(regions.begin(), regions.end(), [](const auto& a, const auto& b) { return a.Begin < b.Begin; });
  return regions;
}

}  // namespace

TMemoryMap::TMemoryMap() : regions_(ReadRegions()) {}

TMemoryMap::TMemoryMap(pid_t process) : regions_(ReadRegions("/proc/" + std::to_string(process) + "/maps")) {}

// Regions a caller passes in are sorted too, for the same reason.
TMemoryMap::TMemoryMap(std::vector<TMemoryRegion> regions) : regions_(std::move(regions)) {
  std::sort(regions_.begin(), regions_.end(), [](const auto& a, const auto& b) { return a.Begin < b.Begin; });
}

const TMemoryRegion* TMemoryMap::Find(std::uintptr_t address) const {
  // This takes the last region starting at or below the address. With [0x1000,0x2000) and
  // [0x3000,0x4000), 0x2800 lands on the first region but lies past its End, so the result is
  // nullptr.
  auto it = std::upper_bound(regions_.begin(), regions_.end(), address,
                             [](std::uintptr_t a, const TMemoryRegion& r) { return a < r.Begin; });
  if (it == regions_.begin()) return nullptr;
  --it;
  return address < it->End ? &*it : nullptr;
}

bool TMemoryMap::Covered(std::uintptr_t address, std::size_t size, bool executable) const {
  // Size 0 is checked as one byte, and a range that wraps returns false.
  if (size == 0) size = 1;
  const std::uintptr_t end = address + size;
  if (end < address) return false;
  std::uintptr_t at = address;
  const TMemoryRegion* r = Find(at);
  // E.g. [0x1800, 0x2800) over [0x1000,0x2000) and [0x2000,0x3000): the first region ends short,
  // and the second starts exactly at 0x2000 and covers the rest. Any gap or unreadable region
  // fails.
  while (r && r->Readable && (!executable || r->Executable)) {
    if (end <= r->End) return true;
    at = r->End;
    // The next region must start exactly where this one ends.
    const auto next = r + 1;
    if (next == regions_.data() + regions_.size() || next->Begin != at) return false;
    r = next;
  }
  return false;
}

bool TMemoryMap::IsReadable(std::uintptr_t address, std::size_t size) const { return Covered(address, size, false); }

bool TMemoryMap::IsExecutable(std::uintptr_t address, std::size_t size) const { return Covered(address, size, true); }

TProcessMemoryReader::TProcessMemoryReader() = default;

TProcessMemoryReader::TProcessMemoryReader(TMemoryMap map) : map_(std::move(map)) {}

const TProcessMemoryReader::Page* TProcessMemoryReader::PageAt(std::uintptr_t pageStart) const {
  if (auto it = pages_.find(pageStart); it != pages_.end()) return it->second.get();
  // At 512 cached pages the whole cache is dropped, so a pointer from an earlier call stays valid
  // only until the next call that adds a page.
  if (pages_.size() >= kMaxPages) pages_.clear();
  auto page = std::make_unique<Page>();
  iovec local{page->data(), kPage};
  iovec remote{reinterpret_cast<void*>(pageStart), kPage};
  // process_vm_readv on our own pid reports EFAULT instead of faulting (file pages past the end
  // of their file, pages unmapped since the map was read).
  if (process_vm_readv(process_ ? process_ : getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(kPage))
    page.reset();
  // A failed page is cached as nullptr, so the same bad page is not read again.
  return pages_.emplace(pageStart, std::move(page)).first->second.get();
}

bool TProcessMemoryReader::IsReadable(std::uintptr_t address, std::size_t size) const {
  return map_.IsReadable(address, size);
}

bool TProcessMemoryReader::Read(std::uintptr_t address, void* out, std::size_t size) const {
  if (!map_.IsReadable(address, size)) return false;
  auto* dest = static_cast<std::uint8_t*>(out);
  while (size > 0) {
    // Reads are split at page boundaries: address 0x1FFC with size 8 takes 4 bytes from page
    // 0x1000 and 4 from page 0x2000.
    const std::uintptr_t pageStart = address & ~(std::uintptr_t{kPage} - 1);
    const std::size_t inPage = std::min(size, static_cast<std::size_t>(pageStart + kPage - address));
    const Page* page = PageAt(pageStart);
    if (!page) return false;
    std::memcpy(dest, page->data() + (address - pageStart), inPage);
    dest += inPage;
    address += inPage;
    size -= inPage;
  }
  return true;
}

bool TProcessMemoryReader::ReadCode(std::uintptr_t address, void* out, std::size_t size) const {
  return map_.IsExecutable(address, size) && Read(address, out, size);
}

bool TStackCopyReader::Inside(std::uintptr_t address, std::size_t size) const {
  // The offset is compared with the copy's size before subtracting, so nothing wraps. A range that
  // lies only partly in the copy goes entirely to rest_.
  return address >= start_ && address - start_ <= bytes_.size() && size <= bytes_.size() - (address - start_);
}

bool TStackCopyReader::IsReadable(std::uintptr_t address, std::size_t size) const {
  return Inside(address, size) || rest_.IsReadable(address, size);
}

bool TStackCopyReader::Read(std::uintptr_t address, void* out, std::size_t size) const {
  if (Inside(address, size)) {
    if (size) std::memcpy(out, bytes_.data() + (address - start_), size);
    return true;
  }
  return rest_.Read(address, out, size);
}

bool TStackCopyReader::ReadCode(std::uintptr_t address, void* out, std::size_t size) const {
  // A stack holds no code: code is read from the process.
  return rest_.ReadCode(address, out, size);
}

}  // namespace veldorin::crash
