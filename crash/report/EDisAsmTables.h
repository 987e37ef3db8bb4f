// Template tables of the x86 disassembler (data in EDisAsmTables.cpp, language described there).
// Immutable after static initialisation; read by any thread.
#pragma once

#include <array>
#include <cstdint>

namespace veldorin::crash::disasm {

extern const std::array<const char*, 256> kOneByte;   // by opcode byte
extern const std::array<const char*, 256> kTwoByte;   // by the byte after 0F
// 64-bit mode: two-byte opcodes that a 66, F3 or F2 prefix selects (nullptr: none).
extern const std::array<const char*, 256> kPrefix66;
extern const std::array<const char*, 256> kPrefixF3;
extern const std::array<const char*, 256> kPrefixF2;
extern const std::array<std::array<const char*, 8>, 19> kGroups;    // 'a'.. by reg field
extern const std::array<std::array<const char*, 8>, 4> kSuffixes;   // sets 1..4 by reg field
extern const std::array<std::array<const char*, 72>, 8> kX87;       // D8..DF
// 64-bit mode: the groups that a mandatory prefix selects ("@G<l>").
extern const std::array<std::array<const char*, 8>, 8> kPrefixGroups;

// Sparse rows of the maps that only 64-bit mode reads: one-byte and two-byte opcodes that long
// mode names differently, the three-byte maps 0F 38 and 0F 3A, the VEX and EVEX maps 1-3, and
// Ext01, the register forms of 0F 01 by the whole ModRM byte.
enum class TMap : uint8_t { OneByte, TwoByte, Three38, Three3A, Vex1, Vex2, Vex3, Ext01, Evex1, Evex2, Evex3 };
struct TMapRow {
  TMap map;
  uint8_t prefix;  // 0 none, else the mandatory 66, F3 or F2 (VEX and EVEX: their pp field)
  uint8_t opcode;  // Ext01: the ModRM byte
  const char* text;
};
// The row of (map, prefix, opcode), or nullptr.
const char* FindRow(TMap map, uint8_t prefix, uint8_t opcode);

}  // namespace veldorin::crash::disasm
