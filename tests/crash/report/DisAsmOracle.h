// Differential comparison of TDisAsm with GNU objdump, shared by the disassembler tests.
//
// Normalisation before texts are compared (both sides):
//  - lower case; all blanks removed; objdump's "<symbol>" and "# comment" parts dropped;
//  - numbers: "$" hex (ours) and "0x" hex (objdump) both become 0x + hex without leading zeros;
//  - memory size words ("dword ptr", also "oword"/"zmmword ptr") dropped: ours writes them only
//    where the template asks;
//  - "ds:" dropped, and objdump's "es:0x10" written "es:[0x10]" as ours writes it;
//  - index scale "*1" and the pseudo index "eiz"/"riz" dropped (ours writes no scale 1);
//  - objdump's string instructions "movs BYTE PTR es:[edi],..." become "movsb" (w, d, q by
//    the operand size), "xlat BYTE PTR ds:[ebx]" becomes "xlat";
//  - prefix names: objdump "repz"/"repnz" are ours "rep"/"repne"; "fwait" is "wait";
//  - in 32-bit mode lock, rep and repne are instructions of their own (as the templates say):
//    a lone one is joined with the next instruction before lengths and texts are compared;
//  - objdump's prefix words for prefixes without effect ("data16", "addr32", segment names) are
//    dropped wherever they stand; "movabs" and "xlat" are rewritten wherever they stand;
//  - "[eip+0xffffffff...]" and "[rip+0xffffffff...]" displacements become negative, "riz"/"eiz"
//    with any scale is no index, and "[riz*N+disp]" is the absolute (sign-extended) address;
//  - the RIP-relative target objdump writes as a comment is compared with the address TDisAsm
//    passes to its memory callback; an eip-relative one is cut to 32 bits first (objdump writes it
//    sign-extended, the processor zero-extends);
//  - objdump's "{evex} " marker (an EVEX coding of an instruction that VEX could code) dropped.
// Skipped: objdump's "(bad)" and "{bad}" (an invalid EVEX field) lines, lone prefix lines, a wait
// folded into the next x87 instruction, and opcodes that our tables do not define
// (DisassembleCode returns false; counted in DiffResult::undefined).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crash/report/EDisAsm.h"

namespace veldorin::crash::test {

std::string NormalizeOurs(const std::string& text);
std::string NormalizeObjdump(const std::string& text);

struct DiffResult {
  size_t compared = 0;
  size_t undefined = 0;  // objdump instructions that TDisAsm does not define
  size_t ripChecked = 0;     // RIP-relative operands whose target objdump gives
  size_t ripMismatches = 0;  // ... and whose memory callback got another address
  size_t walkStrays = 0;     // instructions a listing from the start reaches between objdump's
  size_t lengthMismatches = 0;
  size_t textMismatches = 0;
  std::string report;  // the first mismatches, one per line
  std::string unknownReport;  // the first undefined ones
};

// Disassembles `code` (as if loaded at `address`) with objdump and with TDisAsm and compares
// at every objdump offset: lengths, texts, and the target of each RIP-relative operand (the
// address TDisAsm passes to its memory callback against objdump's "# 0x..." comment). `skipText` names objdump mnemonics or register names whose lines
// count for lengths only.
DiffResult CompareWithObjdump(const std::vector<uint8_t>& code, uint64_t address, CodeMode mode,
                              const std::vector<std::string>& skipText = {});

// Instructions generated from the whole opcode map of a mode: every opcode of the one-byte,
// 0F, 0F 38 and 0F 3A maps (and in 64-bit mode the VEX maps 1-3 under each prefix, vector
// length and W) with ModRM forms of each class (register, [reg], disp8, SIB + disp32,
// absolute or RIP-relative, [esp], no-base SIB), every reg field, and the size, repeat and REX
// prefixes. Each is followed by nops that give its immediates.
std::vector<uint8_t> OpcodeMapCases(CodeMode mode);

// Every distinct instruction text objdump reads from `code`, assembled again with GNU as (lines
// that as refuses are left out): the mnemonics and operand forms of the map in the encodings
// the assembler chooses. Returns the bytes of the assembled .text; `lines` gets the count.
std::vector<uint8_t> AssembledForms(const std::vector<uint8_t>& code, CodeMode mode, size_t& lines);

}  // namespace veldorin::crash::test
