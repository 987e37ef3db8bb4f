// Finding and opening a module's debug data; see DebugDataFile.h.
#include "tools/DebugDataFile.h"

#include <elf.h>
#include <gelf.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace veldorin::tools {

namespace {

#ifndef ELFCOMPRESS_ZSTD
// Defined here for elf.h headers that lack it; 2 is the ELF gABI's value for zstd compression.
constexpr std::uint32_t ELFCOMPRESS_ZSTD = 2;
#endif

template <typename T>
bool ReadAt(const std::vector<char>& bytes, std::uint64_t offset, T& out) {
  // Checking offset first keeps bytes.size() - offset from wrapping. An offset at exactly the end
  // passes the first test and fails the second unless sizeof(T) is 0.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

// Rewrites the image so that every zstd-compressed section is stored inflated: the inflated
// bytes and a new section-header table go after the file's end, the old places stay unused.
// Only the section headers change, so libelf and libdw see an ordinary uncompressed section.
bool InflateZstdSections(std::vector<char>& bytes, std::string& error) {
  Elf64_Ehdr eh;
  // A 32-bit or odd-layout file, or a header table outside the buffer, is left untouched and
  // reported as success, so the later libelf open decides whether the file is usable.
  if (!ReadAt(bytes, 0, eh) || eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr)) return true;
  std::vector<Elf64_Shdr> headers(eh.e_shnum);
  for (std::size_t i = 0; i < headers.size(); ++i)
    if (!ReadAt(bytes, eh.e_shoff + i * sizeof(Elf64_Shdr), headers[i])) return true;
  bool changed = false;
  for (auto& sh : headers) {
    Elf64_Chdr ch;
    // zlib-compressed sections are skipped and left to libdw. Only sections whose compression
    // header reads as zstd are rewritten.
    if (!(sh.sh_flags & SHF_COMPRESSED) || sh.sh_type == SHT_NOBITS || !ReadAt(bytes, sh.sh_offset, ch) ||
        ch.ch_type != ELFCOMPRESS_ZSTD)
      continue;
    if (sh.sh_size < sizeof ch || sh.sh_offset + sh.sh_size > bytes.size()) {
      error = "a zstd-compressed section runs past the end of the file";
      return false;
    }
    // The buffer is sized from the header's claimed size, so a short or long frame is caught by
    // the size comparison below.
    std::vector<char> inflated(ch.ch_size);
    const std::size_t got = ZSTD_decompress(inflated.data(), inflated.size(), bytes.data() + sh.sh_offset + sizeof ch,
                                            sh.sh_size - sizeof ch);
    if (ZSTD_isError(got) || got != ch.ch_size) {
      error = std::string("a zstd-compressed section cannot be inflated: ") +
              (ZSTD_isError(got) ? ZSTD_getErrorName(got) : "its size differs from its header's");
      return false;
    }
    const std::uint64_t align = ch.ch_addralign ? ch.ch_addralign : 1;
    // Pads the end to the section's alignment before placing it; for example, a size of 1001 with
    // an alignment of 8 becomes 1008.
    bytes.resize((bytes.size() + align - 1) / align * align);
    // The new offset is taken after padding, so it is aligned. Decompression already read from the
    // old place, which must happen before resize or insert can move the buffer.
    sh.sh_offset = bytes.size();
    sh.sh_size = ch.ch_size;
    sh.sh_addralign = ch.ch_addralign;
    sh.sh_flags &= ~static_cast<std::uint64_t>(SHF_COMPRESSED);
    bytes.insert(bytes.end(), inflated.begin(), inflated.end());
    changed = true;
  }
  // An image with no zstd section keeps its original header table and ELF header byte for byte.
  if (!changed) return true;
  // The table is 8-byte aligned and holds every header, changed or not; the old table stays in
  // place but is no longer referenced.
  bytes.resize((bytes.size() + 7) / 8 * 8);
  eh.e_shoff = bytes.size();
  const auto* table = reinterpret_cast<const char*>(headers.data());
  bytes.insert(bytes.end(), table, table + headers.size() * sizeof(Elf64_Shdr));
  // The ELF header is written back last, only to point e_shoff at the appended table.
  std::memcpy(bytes.data(), &eh, sizeof eh);
  return true;
}

// On a match, header holds that section's header; on no match it holds whatever section was read
// last.
Elf_Scn* SectionByName(Elf* elf, const std::string& wanted, GElf_Shdr& header) {
  std::size_t names = 0;
  if (elf_getshdrstrndx(elf, &names) != 0) return nullptr;
  for (Elf_Scn* scn = nullptr; (scn = elf_nextscn(elf, scn));) {
    if (!gelf_getshdr(scn, &header)) continue;
    const char* name = elf_strptr(elf, names, header.sh_name);
    if (name && wanted == name) return scn;
  }
  return nullptr;
}

// Reads in 64 KiB chunks. The gcount test also hashes the final partial read, which fails read()
// but still delivers bytes. An unreadable file yields zlib's initial CRC.
std::uint32_t FileCrc(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uLong crc = crc32(0, nullptr, 0);
  std::vector<char> buffer(1 << 16);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(in.gcount()));
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

std::unique_ptr<TElfImage> TElfImage::Open(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<TElfImage> image(new TElfImage);
  image->Path_ = path;
  // Bytes_ must not be resized after elf_memory, which works on this buffer in place, so inflation
  // happens first.
  image->Bytes_.assign(std::istreambuf_iterator<char>(in), {});
  if (!InflateZstdSections(image->Bytes_, error)) {
    error = path + ": " + error;
    return nullptr;
  }
  // libelf needs elf_version before any handle is made.
  elf_version(EV_CURRENT);
  image->Elf_ = elf_memory(image->Bytes_.data(), image->Bytes_.size());
  // On failure the half-built image is released, and its destructor ends the handle if one was
  // made.
  if (!image->Elf_ || elf_kind(image->Elf_) != ELF_K_ELF) {
    error = path + ": not an ELF file";
    return nullptr;
  }
  return image;
}

TElfImage::~TElfImage() {
  if (Elf_) elf_end(Elf_);
}

bool TElfImage::HasSection(const std::string& name) const {
  GElf_Shdr sh;
  return SectionByName(Elf_, name, sh) && sh.sh_type != SHT_NOBITS && sh.sh_size > 0;
}

std::string TElfImage::BuildId() const {
  for (Elf_Scn* scn = nullptr; (scn = elf_nextscn(Elf_, scn));) {
    GElf_Shdr sh;
    if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_NOTE) continue;
    Elf_Data* data = elf_getdata(scn, nullptr);
    GElf_Nhdr note;
    std::size_t at = 0, nameAt = 0, descAt = 0;
    // namesz 4 counts "GNU" plus its terminating NUL. A non-matching note moves on to the next
    // note; every SHT_NOTE section is searched.
    while (data && (at = gelf_getnote(data, at, &note, &nameAt, &descAt)) > 0) {
      if (note.n_type != NT_GNU_BUILD_ID || note.n_namesz != 4 ||
          std::memcmp(static_cast<const char*>(data->d_buf) + nameAt, "GNU", 4) != 0)
        continue;
      static const char kHex[] = "0123456789abcdef";
      std::string id;
      const auto* bytes = static_cast<const unsigned char*>(data->d_buf) + descAt;
      for (std::size_t i = 0; i < note.n_descsz; ++i) {
        // Each byte becomes two digits, high nibble first; for example, 0x3f becomes "3f".
        id += kHex[bytes[i] >> 4];
        id += kHex[bytes[i] & 15];
      }
      return id;
    }
  }
  return {};
}

std::optional<std::pair<std::string, std::uint32_t>> TElfImage::DebugLink() const {
  GElf_Shdr sh;
  Elf_Scn* scn = SectionByName(Elf_, ".gnu_debuglink", sh);
  Elf_Data* data = scn ? elf_getdata(scn, nullptr) : nullptr;
  if (!data || data->d_size < 8) return std::nullopt;
  const char* text = static_cast<const char*>(data->d_buf);
  const std::size_t length = strnlen(text, data->d_size);
  // The CRC follows the name's NUL, rounded up to 4 bytes: a 10-byte name puts the CRC at 12, and
  // a 12-byte name puts it at 16. It is copied in the host's byte order.
  const std::size_t crcAt = (length + 4) / 4 * 4;
  if (length == 0 || crcAt + 4 > data->d_size) return std::nullopt;
  std::uint32_t crc = 0;
  std::memcpy(&crc, text + crcAt, 4);
  return std::make_pair(std::string(text, length), crc);
}

std::unique_ptr<TElfImage> FindSeparateDebugFile(const TElfImage& module, const std::vector<std::string>& debugFolders,
                                                 std::vector<std::string>& tried) {
  namespace fs = std::filesystem;
  // Returning here leaves tried empty, which the caller uses to word its warning.
  if (module.HasDebugSections()) return nullptr;
  auto usable = [&](const std::string& path, auto&& accept) -> std::unique_ptr<TElfImage> {
    // Every candidate is recorded before the existence check, so tried lists paths that were
    // missing too.
    tried.push_back(path);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return nullptr;
    std::string error;
    auto image = TElfImage::Open(path, error);
    if (!image || !image->HasDebugSections() || !accept(*image)) return nullptr;
    return image;
  };
  // By build id first, as gdb does: the id names exactly this build.
  if (const std::string id = module.BuildId(); id.size() > 2) {
    for (const auto& folder : debugFolders)
      if (auto found = usable(folder + "/.build-id/" + id.substr(0, 2) + "/" + id.substr(2) + ".debug",
                              [&](const TElfImage& f) { return f.BuildId() == id; }))
        return found;
  }
  if (const auto link = module.DebugLink()) {
    std::error_code ec;
    // If absolute() fails, dir is empty and the candidates become bare relative names.
    const fs::path dir = fs::absolute(module.Path(), ec).parent_path();
    std::vector<std::string> places = {(dir / link->first).string(), (dir / ".debug" / link->first).string()};
    // The module's absolute folder is appended to the debug folder; for example, /usr/lib/debug +
    // /opt/app + "/" + name.
    for (const auto& folder : debugFolders) places.push_back(folder + dir.string() + "/" + link->first);
    for (const auto& place : places)
      if (auto found = usable(place, [&](const TElfImage& f) { return FileCrc(f.Path()) == link->second; }))
        return found;
  }
  return nullptr;
}

}  // namespace veldorin::tools
