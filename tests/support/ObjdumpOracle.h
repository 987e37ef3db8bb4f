// The reference x86 disassembler for tests: GNU objdump (binutils) run over a byte buffer,
// and helpers to read code out of ELF files. Test-only; any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veldorin::test {

struct ObjdumpLine {
  size_t offset = 0;   // from the start of the buffer
  size_t length = 0;   // up to the next instruction (the last one: to the buffer end)
  std::string text;    // objdump's Intel-syntax text, whitespace as objdump writes it
};

// Disassembles raw bytes with `objdump -D -b binary -m i386|i386:x86-64 -M intel`, as if
// loaded at `address` (targets and RIP-relative comments are absolute).
std::vector<ObjdumpLine> ObjdumpDisassemble(const std::vector<uint8_t>& bytes, bool x64, uint64_t address = 0);

// The contents and load address of one section of an ELF file (32- or 64-bit); empty when absent.
struct ElfSection {
  std::vector<uint8_t> bytes;
  uint64_t address = 0;
};
ElfSection ReadElfSection(const std::string& file, const std::string& name);

}  // namespace veldorin::test
