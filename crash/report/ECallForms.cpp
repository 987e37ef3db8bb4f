/*
 * Recognises, from the bytes just before a value found on a stack, which x86 or x86-64 call
 * instruction could have pushed that value as its return address, and follows jump thunks.
 * FindCallBefore reads the seven or eight preceding bytes through the memory reader and hands them
 * to Find32 or Find64. These try each call form in a fixed order and return the first match, so
 * earlier forms take precedence. A direct call also carries its target, which FollowJumpThunk can
 * chase through one "jmp [pointer]". Every access goes through TMemoryReader, and a failed read
 * yields no call site or the unchanged address.
 */
#include "crash/report/ECallForms.h"

#include <cstring>

#include "crash/core/InstructionLength.h"

namespace veldorin::crash {

namespace {

// memcpy copies the four bytes in host order, so p needs no alignment.
std::int32_t Disp32(const std::uint8_t* p) {
  std::int32_t d;
  std::memcpy(&d, p, 4);
  return d;
}

bool InRange(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; }

// The 32-bit call forms, each matched byte for byte; b holds the 7 bytes before r (Q = r - 7).
std::optional<TCallSite> Find32(std::uint32_t r, const std::uint8_t* b, const TMemoryReader& memory) {
  // E8 sits at r - 5 and its rel32 ends at r, so the target is r plus the displacement. The form
  // counts only when one byte at the target reads as code.
  if (b[2] == 0xE8) {
    const std::uint32_t target = r + static_cast<std::uint32_t>(Disp32(b + 3));
    std::uint8_t probe;
    if (memory.ReadCode(target, &probe, 1)) return TCallSite{r - kNearCallLength, true, target};
  }
  // FF with ModRM D0 to D7 (mod 3, reg 2) is "call reg", two bytes.
  if (b[5] == 0xFF && InRange(b[6], 0xD0, 0xD7)) return TCallSite{r - 2};
  // ModRM 10 to 13, 16 and 17 is "call [reg]" with neither SIB nor displacement; rm 4 and 5 are
  // left out. Two bytes.
  if (b[5] == 0xFF && (InRange(b[6], 0x10, 0x13) || b[6] == 0x16 || b[6] == 0x17)) return TCallSite{r - 2};
  // "call [reg+disp8]" is three bytes starting at b[4]. It is taken only when a 0x8B byte also
  // sits at r - 5 or r - 6.
  if (b[4] == 0xFF && (InRange(b[5], 0x50, 0x53) || InRange(b[5], 0x55, 0x57)) && (b[2] == 0x8B || b[1] == 0x8B))
    return TCallSite{r - 3};
  // "call [reg+disp32]" is six bytes, accepted only with a displacement within ±16384.
  if (b[1] == 0xFF && (InRange(b[2], 0x90, 0x93) || InRange(b[2], 0x95, 0x97))) {
    const std::int32_t d = Disp32(b + 3);
    if (d >= -16384 && d <= 16384) return TCallSite{r - 6};
  }
  // This line and the next two match "call [esp]", "call [esp+disp8]" and "call [esp+disp32]",
  // three, four and seven bytes.
  if (b[4] == 0xFF && b[5] == 0x14 && b[6] == 0x24) return TCallSite{r - 3};
  if (b[3] == 0xFF && b[4] == 0x54 && b[5] == 0x24) return TCallSite{r - 4};
  if (b[0] == 0xFF && b[1] == 0x94 && b[2] == 0x24) return TCallSite{r - 7};
  // "call [abs32]" is six bytes, accepted only when the four bytes at the absolute pointer address
  // are readable.
  if (b[1] == 0xFF && b[2] == 0x15) {
    const std::uint32_t pointer = static_cast<std::uint32_t>(Disp32(b + 3));
    if (memory.IsReadable(pointer, 4)) return TCallSite{r - 6};
  }
  return std::nullopt;
}

// The length of "FF modrm [sib] [disp]" from its ModRM and SIB bytes.
int IndirectCallLength(std::uint8_t modrm, std::uint8_t sib) {
  // The opcode and ModRM make two bytes; a SIB adds one, disp8 one and disp32 four. Example: ModRM
  // 0x94 (mod 2, rm 4) gives 2 + 1 + 4 = 7, and ModRM 0x14 with a SIB whose base is 5 also gives
  // 7.
  const int mod = modrm >> 6, rm = modrm & 7;
  switch (mod) {
    case 3: return 2;
    case 0:
      if (rm == 4) return (sib & 7) == 5 ? 7 : 3;
      return rm == 5 ? 6 : 2;
    case 1: return rm == 4 ? 4 : 3;
    default: return rm == 4 ? 7 : 6;
  }
}

// x86-64; b holds the 8 bytes before r (b[7] = r - 1); b[0] is valid only when `haveEight`.
std::optional<TCallSite> Find64(std::uintptr_t r, const std::uint8_t* b, bool haveEight, const TMemoryReader& memory) {
  if (b[3] == 0xE8) {
    const std::uintptr_t target = r + static_cast<std::intptr_t>(Disp32(b + 4));
    std::uint8_t probe;
    if (memory.ReadCode(target, &probe, 1)) return TCallSite{r - kNearCallLength, true, target};
  }
  // Candidate lengths are tried shortest first, so the shortest consistent form wins. s is the
  // index where the FF would sit.
  for (const int length : {2, 3, 4, 6, 7}) {
    const int s = 8 - length;
    if (b[s] != 0xFF) continue;
    const std::uint8_t modrm = b[s + 1];
    if (((modrm >> 3) & 7) != 2) continue;  // FF /2 is "call r/m64"
    // At length 2, s + 2 is past the buffer. Any ModRM that needs a SIB then yields length 3 and
    // is rejected below.
    const std::uint8_t sib = s + 2 < 8 ? b[s + 2] : 0;
    // The bytes must encode exactly the candidate length, or another length is tried.
    if (IndirectCallLength(modrm, sib) != length) continue;
    const int mod = modrm >> 6, rm = modrm & 7;
    if (mod == 0 && rm == 5) {
      // RIP-relative: the pointer sits at the end of the instruction plus the displacement.
      const std::uintptr_t pointer = r + static_cast<std::intptr_t>(Disp32(b + s + 2));
      if (!memory.IsReadable(pointer, 8)) continue;
    } else if (mod == 2 && rm != 4) {
      const std::int32_t d = Disp32(b + s + 2);
      if (d < -16384 || d > 16384) continue;
    }
    // A byte 40 to 4F just before the FF is a REX prefix and makes the call one byte longer. b[0]
    // counts only when the eight-byte read succeeded.
    const bool rex = s >= 1 && (s > 1 || haveEight) && (b[s - 1] & 0xF0) == 0x40;
    return TCallSite{r - static_cast<std::uintptr_t>(length) - (rex ? 1 : 0)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<TCallSite> FindCallBefore(std::uintptr_t returnAddress, TCodeMode mode, const TMemoryReader& memory) {
  std::uint8_t b[8] = {};
  if (mode == TCodeMode::X86) {
    const std::uint32_t r = static_cast<std::uint32_t>(returnAddress);
    // The address must fit in 32 bits and be at least 7, so r - 7 cannot wrap.
    if (r != returnAddress || r < 7 || !memory.ReadCode(r - 7, b, 7)) return std::nullopt;
    return Find32(r, b, memory);
  }
  if (returnAddress < 8) return std::nullopt;
  // If r - 8 is unreadable while r - 7 is readable, the seven bytes go into b[1..7]. b[7] still
  // holds r - 1, and b[0] is zeroed and flagged as unusable.
  bool haveEight = memory.ReadCode(returnAddress - 8, b, 8);
  if (!haveEight) {
    b[0] = 0;
    if (!memory.ReadCode(returnAddress - 7, b + 1, 7)) return std::nullopt;
  }
  return Find64(returnAddress, b, haveEight, memory);
}

std::uintptr_t FollowJumpThunk(std::uintptr_t address, TCodeMode mode, const TMemoryReader& memory) {
  std::uint8_t code[12] = {};
  if (mode == TCodeMode::X86) {
    // In 32-bit code "FF 25 abs32" jumps through the pointer stored at an absolute address. Only
    // one step is followed.
    if (!memory.ReadCode(address, code, 6) || code[0] != 0xFF || code[1] != 0x25) return address;
    std::uint32_t target = 0;
    if (!memory.Read(static_cast<std::uint32_t>(Disp32(code + 2)), &target, 4)) return address;
    return target;
  }
  if (!memory.ReadCode(address, code, 6)) return address;
  std::size_t skip = 0;
  if (code[0] == 0xF3 && code[1] == 0x0F && code[2] == 0x1E && code[3] == 0xFA) {
    // After ENDBR64 the jump may carry a "bnd" byte, so 11 bytes are read, or 10 when the eleventh
    // is unreadable.
    if (!memory.ReadCode(address, code, 11) && !memory.ReadCode(address, code, 10)) return address;
    skip = 4;
  }
  if (code[skip] == 0xF2) ++skip;  // "bnd"
  if (code[skip] != 0xFF || code[skip + 1] != 0x25) return address;
  // The slot is RIP-relative, counted from the end of the jump, which lies skip + 6 bytes after
  // address.
  const std::uintptr_t slot = address + skip + 6 + static_cast<std::intptr_t>(Disp32(code + skip + 2));
  std::uintptr_t target = 0;
  if (!memory.Read(slot, &target, sizeof target)) return address;
  return target;
}

}  // namespace veldorin::crash
