// Instruction-length and routine-length decoders of the hooking unit (EHook).
// Decodes just enough of an x86 instruction (prefixes, REX, one-, two- and three-byte opcodes,
// ModRM/SIB with 16-, 32- and 64-bit addressing, displacements, immediates) to know its size;
// the hooking code uses it to copy whole instructions into a trampoline.
// Pure functions over a caller-owned byte range; never read outside that range; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veldorin::crash {

// The code a decoder reads: the 32-bit code the documents describe, or the x86-64 code this
// program actually runs.
enum class CodeMode : uint8_t { Bits32, Bits64 };

inline constexpr size_t kMaxInstructionLength = 15;

// The byte count of the instruction at code[0], reading at most `size` bytes. 0 when the
// bytes are not an instruction this decoder knows, or the instruction does not fit in `size`.
size_t InstructionLength(const uint8_t* code, size_t size, CodeMode mode);

// The length up to and including the first instruction whose opcode (after prefixes) ends a
// routine (C2, C3, CA, CB: the returns), at most `limit` bytes; 0 for limit 0. Bytes that do
// not decode, or an instruction that would cross `limit`, give `limit`.
size_t RoutineLength(const uint8_t* code, size_t limit, CodeMode mode);

}  // namespace veldorin::crash
