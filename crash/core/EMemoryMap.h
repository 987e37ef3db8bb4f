// Cheap readability for stack walks: one read of /proc/self/maps per walk into an interval table,
// and memory readers that answer from it. Reads go through process_vm_readv a page at a time and
// are kept, so a walk that probes the same code page many times makes one system call for it;
// nothing here faults, whatever the address. A reader belongs to one walk on one thread.
#pragma once
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace veldorin::crash {

struct TMemoryRegion {
  std::uintptr_t Begin = 0, End = 0;  // [Begin, End)
  bool Readable = false, Executable = false;
};

// The regions of the process, sorted by address, as /proc/self/maps gave them at construction.
class TMemoryMap final {
 public:
  TMemoryMap();  // reads /proc/self/maps once
  explicit TMemoryMap(pid_t process);  // another process's map
  explicit TMemoryMap(std::vector<TMemoryRegion> regions);
  // The region holding the address; nullptr when none does.
  const TMemoryRegion* Find(std::uintptr_t address) const;
  // [address, address + size) lies in readable (and, when asked, executable) regions.
  bool IsReadable(std::uintptr_t address, std::size_t size) const;
  bool IsExecutable(std::uintptr_t address, std::size_t size) const;
  const std::vector<TMemoryRegion>& Regions() const { return regions_; }

 private:
  bool Covered(std::uintptr_t address, std::size_t size, bool executable) const;
  std::vector<TMemoryRegion> regions_;
};

// What a stack walk reads: stack words and pointers (Read) and code bytes (ReadCode).
class TMemoryReader {
 public:
  virtual ~TMemoryReader() = default;
  virtual bool IsReadable(std::uintptr_t address, std::size_t size) const = 0;
  virtual bool Read(std::uintptr_t address, void* out, std::size_t size) const = 0;
  // Code bytes: readable, and executable where the reader can tell.
  virtual bool ReadCode(std::uintptr_t address, void* out, std::size_t size) const { return Read(address, out, size); }
};

// The running process's memory over a map taken at construction.
class TProcessMemoryReader final : public TMemoryReader {
 public:
  TProcessMemoryReader();
  explicit TProcessMemoryReader(TMemoryMap map);
  // Another process's memory (the last-resort helper reads the crashed program so).
  explicit TProcessMemoryReader(pid_t process) : map_(process), process_(process) {}
  bool IsReadable(std::uintptr_t address, std::size_t size) const override;
  bool Read(std::uintptr_t address, void* out, std::size_t size) const override;
  bool ReadCode(std::uintptr_t address, void* out, std::size_t size) const override;
  const TMemoryMap& Map() const { return map_; }

 private:
  static constexpr std::size_t kPage = 4096;
  static constexpr std::size_t kMaxPages = 512;
  using Page = std::array<std::uint8_t, kPage>;
  const Page* PageAt(std::uintptr_t pageStart) const;
  TMemoryMap map_;
  pid_t process_ = 0;  // 0: this process
  // A page that could not be read is kept as an empty pointer.
  mutable std::unordered_map<std::uintptr_t, std::unique_ptr<Page>> pages_;
};

// A copy of a stack laid over another reader at the addresses it was copied from.
class TStackCopyReader final : public TMemoryReader {
 public:
  TStackCopyReader(std::uintptr_t start, const std::vector<std::uint8_t>& bytes, const TMemoryReader& rest)
      : start_(start), bytes_(bytes), rest_(rest) {}
  bool IsReadable(std::uintptr_t address, std::size_t size) const override;
  bool Read(std::uintptr_t address, void* out, std::size_t size) const override;
  bool ReadCode(std::uintptr_t address, void* out, std::size_t size) const override;

 private:
  bool Inside(std::uintptr_t address, std::size_t size) const;
  std::uintptr_t start_;
  const std::vector<std::uint8_t>& bytes_;
  const TMemoryReader& rest_;
};

}  // namespace veldorin::crash
