// Judges a relocated copy of code with GNU objdump: the copy, disassembled at its own address,
// must name the same branch targets and RIP-relative operands as the original disassembled at
// the original's address (a branch through a relay counts as going where the relay goes), and
// must end with a jump back to the first byte after the copied ones. Test-only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veldorin::test {

struct DisassembledLine {
  uint64_t address = 0;
  std::string mnemonic;
  std::string text;       // everything objdump prints after the raw bytes
  uint64_t target = 0;    // a direct branch's target, or a memory operand's address ("# 0x...")
  bool hasTarget = false;
};

// `objdump -D -b binary -m i386:x86-64 -M intel --adjust-vma=address` over the bytes.
std::vector<DisassembledLine> DisassembleAt(const std::vector<uint8_t>& bytes, uint64_t address);

// "" when the trampoline (placed at `destination`) stands for the first `copied` bytes of
// `original` (placed at `source`); else what differs.
std::string CompareRelocated(const std::vector<uint8_t>& original, uint64_t source,
                             const std::vector<uint8_t>& trampoline, uint64_t destination,
                             size_t copied);

}  // namespace veldorin::test
