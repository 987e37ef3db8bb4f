// ELF sections and file tails; see EElfFile.h.
#include "crash/report/EElfFile.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace veldorin::crash {
namespace {

class TFd final {
 public:
  explicit TFd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Returns 0 when fstat fails, so the callers' bounds checks then reject every non-empty range
  // instead of reading on a bogus size.
  std::uint64_t size() const {
    struct stat st{};
    return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  // Loops because pread may deliver fewer bytes than asked; a return of 0 (end of file) or -1
  // fails the whole read, so callers never get a partly filled buffer reported as success.
  bool ReadAt(void* out, std::size_t n, std::uint64_t offset) const {
    auto* p = static_cast<char*>(out);
    while (n > 0) {
      const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

// Accepts only little-endian ELF64 whose section-header entry size equals sizeof(Elf64_Shdr), so
// the section table can later be read straight into an array of that struct.
bool ReadHeader(const TFd& fd, Elf64_Ehdr& eh) {
  if (!fd.ok() || !fd.ReadAt(&eh, sizeof eh, 0)) return false;
  return std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == ELFCLASS64 &&
         eh.e_ident[EI_DATA] == ELFDATA2LSB && eh.e_shentsize == sizeof(Elf64_Shdr);
}

// The section headers, when the table lies whole within the file; empty otherwise.
std::vector<Elf64_Shdr> ReadSectionHeaders(const TFd& fd, const Elf64_Ehdr& eh, std::uint64_t fileSize) {
  // The subtraction runs only once e_shoff <= fileSize is known, so it cannot wrap; for example 64
  // headers of 64 bytes at offset 4000 need fileSize of at least 8096.
  if (eh.e_shnum == 0 || eh.e_shoff > fileSize ||
      std::uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr) > fileSize - eh.e_shoff)
    return {};
  std::vector<Elf64_Shdr> headers(eh.e_shnum);
  if (!fd.ReadAt(headers.data(), headers.size() * sizeof(Elf64_Shdr), eh.e_shoff)) return {};
  return headers;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadElfSection(const std::string& file, const std::string& section) {
  const TFd fd(file);
  Elf64_Ehdr eh{};
  if (!ReadHeader(fd, eh)) return std::nullopt;
  const std::uint64_t fileSize = fd.size();
  // Checked before the headers are read so that headers[e_shstrndx] below is in range.
  if (eh.e_shstrndx >= eh.e_shnum) return std::nullopt;
  const std::vector<Elf64_Shdr> headers = ReadSectionHeaders(fd, eh, fileSize);
  if (headers.empty()) return std::nullopt;
  const Elf64_Shdr& names = headers[eh.e_shstrndx];
  if (names.sh_offset > fileSize || names.sh_size > fileSize - names.sh_offset) return std::nullopt;
  std::string table(names.sh_size, '\0');
  if (!fd.ReadAt(table.data(), table.size(), names.sh_offset)) return std::nullopt;
  for (const auto& h : headers) {
    // The name is compared as a NUL-terminated string starting at sh_name; the std::string's own
    // terminator stops strcmp if the table lacks one. Only the first header with that name counts:
    // a NOBITS or out-of-bounds match returns nullopt rather than trying later duplicates.
    if (h.sh_name >= table.size() || std::strcmp(table.c_str() + h.sh_name, section.c_str()) != 0) continue;
    if (h.sh_type == SHT_NOBITS || h.sh_offset > fileSize || h.sh_size > fileSize - h.sh_offset) return std::nullopt;
    std::vector<std::uint8_t> data(h.sh_size);
    if (!fd.ReadAt(data.data(), data.size(), h.sh_offset)) return std::nullopt;
    return data;
  }
  return std::nullopt;
}

bool IsElfExecutable(const std::string& file) {
  const TFd fd(file);
  Elf64_Ehdr eh{};
  if (!ReadHeader(fd, eh)) return false;
  if (eh.e_type == ET_EXEC) return true;
  // ET_DYN with a PT_INTERP segment is taken as a position-independent executable; any failed
  // program-header read answers false.
  if (eh.e_type != ET_DYN || eh.e_phentsize != sizeof(Elf64_Phdr)) return false;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    if (!fd.ReadAt(&ph, sizeof ph, eh.e_phoff + i * sizeof ph)) return false;
    if (ph.p_type == PT_INTERP) return true;
  }
  return false;
}

std::vector<TElfFunction> ReadElfDynamicFunctions(const std::string& file) {
  std::vector<TElfFunction> functions;
  const TFd fd(file);
  Elf64_Ehdr eh{};
  if (!ReadHeader(fd, eh) || eh.e_phentsize != sizeof(Elf64_Phdr)) return functions;
  const std::uint64_t fileSize = fd.size();
  // Symbol values are link-time addresses; the module is loaded at its first segment's page.
  std::uint64_t base = ~std::uint64_t{0};
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    if (!fd.ReadAt(&ph, sizeof ph, eh.e_phoff + i * sizeof ph)) return functions;
    // The base is the lowest PT_LOAD vaddr rounded down to a 4 KiB page; vaddrs 0x401040 and
    // 0x600000 give base 0x401000.
    if (ph.p_type == PT_LOAD && ph.p_vaddr < base) base = ph.p_vaddr & ~std::uint64_t{0xFFF};
  }
  // Still all ones means there was no PT_LOAD segment, so no offsets can be computed.
  if (base == ~std::uint64_t{0}) return functions;
  const std::vector<Elf64_Shdr> headers = ReadSectionHeaders(fd, eh, fileSize);
  for (const auto& h : headers) {
    // Only the first SHT_DYNSYM section with a valid string-table link and matching entry size is
    // used; the break below stops after it.
    if (h.sh_type != SHT_DYNSYM || h.sh_link >= headers.size() || h.sh_entsize != sizeof(Elf64_Sym)) continue;
    const Elf64_Shdr& strings = headers[h.sh_link];
    if (h.sh_offset > fileSize || h.sh_size > fileSize - h.sh_offset || strings.sh_offset > fileSize ||
        strings.sh_size > fileSize - strings.sh_offset)
      return functions;
    // Trailing bytes short of a whole Elf64_Sym are dropped by the integer division.
    std::vector<Elf64_Sym> symbols(h.sh_size / sizeof(Elf64_Sym));
    std::string names(strings.sh_size, '\0');
    if (!fd.ReadAt(symbols.data(), symbols.size() * sizeof(Elf64_Sym), h.sh_offset) ||
        !fd.ReadAt(names.data(), names.size(), strings.sh_offset))
      return functions;
    for (const Elf64_Sym& sym : symbols) {
      const unsigned type = ELF64_ST_TYPE(sym.st_info);
      // Imports (SHN_UNDEF) and values below the base are skipped, so st_value - base cannot wrap.
      if ((type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_shndx == SHN_UNDEF || sym.st_value < base ||
          sym.st_name >= names.size())
        continue;
      functions.push_back({sym.st_value - base, sym.st_size, std::string(names.c_str() + sym.st_name)});
    }
    break;
  }
  // std::sort is not stable, so symbols sharing an offset, such as aliases, come out in
  // unspecified order.
  std::sort(functions.begin(), functions.end(),
            [](const TElfFunction& a, const TElfFunction& b) { return a.Offset < b.Offset; });
  return functions;
}

std::vector<std::uint8_t> ReadFileTail(const std::string& file, std::uint64_t count) {
  const TFd fd(file);
  if (!fd.ok()) return {};
  const std::uint64_t size = fd.size();
  // Clamping keeps size - count from wrapping; an empty file, or one whose size cannot be read,
  // yields an empty vector.
  if (count > size) count = size;
  std::vector<std::uint8_t> data(count);
  if (!fd.ReadAt(data.data(), data.size(), size - count)) return {};
  return data;
}

}  // namespace veldorin::crash
