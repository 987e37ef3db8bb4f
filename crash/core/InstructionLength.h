// Instruction-length and routine-length decoders of the hooking unit (EHook).
// Decodes just enough of an x86 instruction (prefixes, REX, one-, two- and three-byte opcodes,
// ModRM/SIB with 16-, 32- and 64-bit addressing, displacements, immediates) to know its size;
// the hooking code uses it to copy whole instructions into a trampoline.
// Pure functions over a caller-owned byte range; never read outside that range; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veldorin::crash {

// The code a decoder reads: 32-bit x86 code, or the x86-64 code this program actually runs.
enum class CodeMode : uint8_t { Bits32, Bits64 };

inline constexpr size_t kMaxInstructionLength = 15;
// A direct call (E8 rel32): a return address less this is the call's own address, which the
// reports name. An int, so that it steps a 32-bit address as a 32-bit one.
inline constexpr int kNearCallLength = 5;

// The byte count of the instruction at code[0], reading at most `size` bytes. 0 when the
// bytes are not an instruction this decoder knows, or the instruction does not fit in `size`.
size_t InstructionLength(const uint8_t* code, size_t size, CodeMode mode);

// Where the parts of one decoded instruction lie, for code that moves instructions.
struct TInstructionInfo {
  size_t Length = 0;
  size_t OpcodeOffset = 0;   // the first opcode byte (0F included), after the prefixes
  uint8_t Opcode = 0;        // the opcode byte that selects the instruction (after 0F)
  bool TwoByte = false;      // Opcode follows a 0F escape (0F 38 / 0F 3A included)
  int ModRMOffset = -1;      // -1 when the instruction has no ModRM byte
  bool RipRelative = false;  // 64-bit mode, ModRM mod 00 rm 101: disp32 after ModRM is RIP-relative
};

// Decodes the instruction at code[0] as InstructionLength does; false when that gives 0.
bool DecodeInstruction(const uint8_t* code, size_t size, CodeMode mode, TInstructionInfo& info);

// The length up to and including the first instruction whose opcode (after prefixes) ends a
// routine (C2, C3, CA, CB: the returns), at most `limit` bytes; 0 for limit 0. Bytes that do
// not decode, or an instruction that would cross `limit`, give `limit`.
size_t RoutineLength(const uint8_t* code, size_t limit, CodeMode mode);

}  // namespace veldorin::crash
