// Template tables of the x86 disassembler (data in EDisAsmTables.cpp, language described there).
// Immutable after static initialisation; read by any thread.
#pragma once

#include <array>

namespace veldorin::crash::disasm {

extern const std::array<const char*, 256> kOneByte;   // by opcode byte
extern const std::array<const char*, 256> kTwoByte;   // by the byte after 0F
// 64-bit mode: two-byte opcodes that a 66, F3 or F2 prefix selects (nullptr: none).
extern const std::array<const char*, 256> kPrefix66;
extern const std::array<const char*, 256> kPrefixF3;
extern const std::array<const char*, 256> kPrefixF2;
extern const std::array<std::array<const char*, 8>, 16> kGroups;    // 'a'.. by reg field
extern const std::array<std::array<const char*, 8>, 4> kSuffixes;   // sets 1..4 by reg field
extern const std::array<std::array<const char*, 72>, 8> kX87;       // D8..DF

}  // namespace veldorin::crash::disasm
