// x86 disassembler of the report's assembler section (TDisAsm).
// Turns one instruction into Intel-syntax text with "$" hexadecimal numbers and reports its
// length. Table-driven: each opcode maps to a text template (EDisAsmTables.cpp) that this unit
// expands while it reads prefixes, ModRM, SIB, displacements and immediates. Decodes 32-bit x86
// code, and the x86-64 code this program runs (REX, 64-bit operands,
// RIP-relative memory, the 66/F2/F3-selected forms, the 0F 38 and 0F 3A maps, VEX- and
// EVEX-coded instructions; not the gathers and scatters, AMD's XOP and 3DNow!, or AVX-512 FP16).
// One object per listing, used by one thread; it never reads outside the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "crash/core/InstructionLength.h"

namespace veldorin::crash {

class TDisAsm final {
 public:
  // Gets the instruction's address, the value and the operand text to extend (jump and call
  // targets, 32-bit values written as addresses).
  using TAddressProc = std::function<void(uint64_t address, uint64_t value, std::string& text)>;
  // Gets an absolute memory address, or the target of a RIP-relative operand, and the operand
  // text (for RIP-relative operands the "rip+$disp" part inside the brackets).
  using TMemoryProc = std::function<void(uint64_t value, std::string& text)>;
  // Gets an immediate operand's size in bytes, its value and its text.
  using TImmediateProc = std::function<void(int size, uint64_t value, std::string& text)>;

  explicit TDisAsm(CodeMode mode = CodeMode::Bits32) : mode_(mode) {}

  // The five callback slots, in this order; empty slots are skipped.
  TAddressProc OnJump;
  TAddressProc OnCall;
  TAddressProc OnAddress;
  TMemoryProc OnMemory;
  TImmediateProc OnImmediate;

  // Decodes the instruction at code[0], reading at most `size` bytes; `address` is where the
  // code runs (for jump targets and RIP-relative operands). Returns false for bytes that are
  // no instruction of the tables or do not fit in `size`: then Length is 1 and Text is
  // "db      $XX" with the first byte, so a listing goes on with the next byte.
  bool DisassembleCode(const uint8_t* code, size_t size, uint64_t address, size_t& Length,
                       std::string& Text) const;

  CodeMode mode() const { return mode_; }

 private:
  CodeMode mode_;
};

}  // namespace veldorin::crash
