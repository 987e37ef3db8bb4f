// GNU objdump as a test oracle (see ObjdumpOracle.h).
#include "tests/support/ObjdumpOracle.h"

#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace veldorin::test {

// Writes the bytes to a temporary file, runs objdump over it as raw binary and parses the
// instruction lines into offsets from the buffer start; each length is the gap to the next
// instruction.
std::vector<ObjdumpLine> ObjdumpDisassemble(const std::vector<uint8_t>& bytes, bool x64, uint64_t address) {
  TempDir dir;
  const auto file = dir / "code.bin";
  WriteBytes(file, std::string(bytes.begin(), bytes.end()));
  const std::string cmd = std::string("objdump -D -b binary -M intel --no-show-raw-insn --adjust-vma=") +
                          std::to_string(address) + " -m " + (x64 ? "i386:x86-64 " : "i386 ") + file.string();
  // With pclose as the deleter, the pipe is closed on every exit from the function, including a
  // throw.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + cmd);
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);

  std::vector<ObjdumpLine> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // Instruction lines look like "   1f:\tmov    eax,0x1".
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    size_t start = line.find_first_not_of(' ');
    // A line counts only when something other than spaces comes before the colon; a line of spaces
    // gives npos here and is skipped.
    if (start >= colon) continue;
    const std::string hex = line.substr(start, colon - start);
    // Only a lower-case hex address before ":\t" is accepted, which keeps out other lines that
    // happen to contain a colon and a tab.
    if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    ObjdumpLine l;
    // objdump prints addresses shifted by --adjust-vma; subtracting address gives the buffer
    // offset, e.g. with address 0x1000 the text "1003" gives 3.
    l.offset = std::stoull(hex, nullptr, 16) - address;
    l.text = line.substr(colon + 2);
    lines.push_back(std::move(l));
  }
  for (size_t i = 0; i < lines.size(); ++i)
    lines[i].length = (i + 1 < lines.size() ? lines[i + 1].offset : bytes.size()) - lines[i].offset;
  return lines;
}

namespace {
// Reads the ELF header, then the section-name table given by e_shstrndx, and scans the section
// headers for the first whose name matches. A header that would lie past the data reads as all
// zeros instead of out of range.
template <class Ehdr, class Shdr>
ElfSection Find(const std::string& data, const std::string& name) {
  ElfSection result;
  Ehdr eh;
  if (data.size() < sizeof eh) return result;
  std::memcpy(&eh, data.data(), sizeof eh);
  auto shdr = [&](size_t i) {
    Shdr sh{};
    const size_t at = eh.e_shoff + i * sizeof(Shdr);
    if (at + sizeof sh <= data.size()) std::memcpy(&sh, data.data() + at, sizeof sh);
    return sh;
  };
  const Shdr strtab = shdr(eh.e_shstrndx);
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    const Shdr sh = shdr(i);
    const size_t at = strtab.sh_offset + sh.sh_name;
    // The name is compared as a C string starting at its offset in the name table; an offset past
    // the data skips that section.
    if (at >= data.size() || name != data.c_str() + at) continue;
    // An SHT_NOBITS section has no bytes in the file, and a section that runs past the file's end
    // ends the search with an empty result.
    if (sh.sh_type == SHT_NOBITS || sh.sh_offset + sh.sh_size > data.size()) break;
    result.bytes.assign(data.begin() + sh.sh_offset, data.begin() + sh.sh_offset + sh.sh_size);
    result.address = sh.sh_addr;
    break;
  }
  return result;
}
}  // namespace

ElfSection ReadElfSection(const std::string& file, const std::string& name) {
  std::ifstream in(file, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Data shorter than the ident or without the ELF magic gives an empty section; the class byte
  // chooses the 64-bit or the 32-bit layouts.
  if (data.size() < EI_NIDENT || data.compare(0, 4, ELFMAG) != 0) return {};
  return data[EI_CLASS] == ELFCLASS64 ? Find<Elf64_Ehdr, Elf64_Shdr>(data, name)
                                      : Find<Elf32_Ehdr, Elf32_Shdr>(data, name);
}

}  // namespace veldorin::test
