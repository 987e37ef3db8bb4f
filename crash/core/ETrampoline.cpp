/*
 * Turns the first instructions of a procedure into code that can run at another address.
 * BuildTrampoline first decodes whole instructions until at least `minimum` bytes are covered,
 * sorting each into plain, short branch, 32-bit branch or RIP-relative. It then lays out the copy
 * and the jump back, adds relay jumps as they are needed, and rewrites each displacement for its
 * new place. EncodeJump picks the 5-byte or the 14-byte form for both the jump back and the
 * relays.
 */
#include "crash/core/ETrampoline.h"

#include <cstring>
#include <limits>
#include <set>

#include "crash/core/InstructionLength.h"

namespace veldorin::crash {

namespace {

bool FitsInt32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

std::int32_t ReadInt32(const uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void WriteInt32(uint8_t* p, std::int32_t v) { std::memcpy(p, &v, sizeof v); }

enum class Kind { Plain, ShortBranch, Branch32, RipRelative };

struct Moved {
  std::size_t Offset = 0;
  TInstructionInfo Info;
  Kind Type = Kind::Plain;
  std::uintptr_t Target = 0;    // where a branch goes, or the address a RIP-relative operand names
  std::size_t FieldOffset = 0;  // the displacement to correct, from the instruction's start
};

// Instructions after which the routine's flow does not fall through: returns, jumps, int3, ud2.
bool EndsFlow(const uint8_t* insn, const TInstructionInfo& i) {
  // Two-byte 0F 0B is ud2. Among one-byte opcodes, the returns, int3 and the E9 and EB jumps end
  // the flow, and FF ends it only with ModRM reg 4 or 5, the indirect jumps.
  if (i.TwoByte) return i.Opcode == 0x0B;
  switch (i.Opcode) {
    case 0xC2: case 0xC3: case 0xCA: case 0xCB: case 0xCC: case 0xE9: case 0xEB:
      return true;
    case 0xFF: {
      const unsigned reg = (insn[i.ModRMOffset] >> 3) & 7;
      return reg == 4 || reg == 5;
    }
    default:
      return false;
  }
}

std::string At(std::size_t offset) { return " at offset " + std::to_string(offset); }

}  // namespace

bool InRel32Reach(std::uintptr_t next, std::uintptr_t to) {
  // The unsigned difference wraps, and the signed 64-bit cast recovers the true distance: next
  // 0x1000 and to 0x800 give -0x800, which fits.
  return FitsInt32(static_cast<std::int64_t>(to - next));
}

std::vector<uint8_t> EncodeJump(std::uintptr_t from, std::uintptr_t to) {
  if (InRel32Reach(from + kNearJumpSize, to)) {
    std::vector<uint8_t> jump(kNearJumpSize);
    jump[0] = 0xE9;
    // The displacement counts from the end of the 5-byte jump: from 0x1000 to 0x2000 it is 0x2000
    // - 0x1005 = 0xFFB.
    WriteInt32(&jump[1], static_cast<std::int32_t>(to - (from + kNearJumpSize)));
    return jump;
  }
  return EncodeAbsoluteJump(to);
}

std::vector<uint8_t> EncodeAbsoluteJump(std::uintptr_t to) {
  // jmp [rip+0] with the address right after it.
  std::vector<uint8_t> jump = {0xFF, 0x25, 0, 0, 0, 0};
  jump.resize(kFarJumpSize);
  const std::uint64_t target = to;
  // The 8-byte address fills bytes 6 to 13, right after the 6-byte instruction whose zero
  // displacement points at them.
  std::memcpy(&jump[6], &target, sizeof target);
  return jump;
}

std::string BuildTrampoline(const uint8_t* code, std::size_t available, std::uintptr_t source,
                            std::uintptr_t destination, std::size_t minimum, TTrampolineCode& out) {
  out = TTrampolineCode{};
  if (code == nullptr || minimum == 0) return "nothing to copy";
  std::vector<Moved> moved;
  std::set<std::size_t> starts;
  std::size_t pos = 0;
  while (pos < minimum) {
    Moved m;
    m.Offset = pos;
    if (pos >= available || !DecodeInstruction(code + pos, available - pos, CodeMode::Bits64, m.Info))
      return "an instruction the length decoder does not know" + At(pos);
    const uint8_t* insn = code + pos;
    const TInstructionInfo& i = m.Info;
    const std::uintptr_t next = source + pos + i.Length;
    // These are the bytes after the opcode. For E8, E9 and 0F 80-8F, which have no ModRM, this is
    // the displacement size, which is 2 when a 66 prefix shortens it.
    const std::size_t operand = i.Length - (i.OpcodeOffset + (i.TwoByte ? 2 : 1));
    if (!i.TwoByte && ((i.Opcode >= 0x70 && i.Opcode <= 0x7F) || (i.Opcode >= 0xE0 && i.Opcode <= 0xE3) ||
                       i.Opcode == 0xEB)) {
      m.Type = Kind::ShortBranch;
      m.FieldOffset = i.Length - 1;
      m.Target = next + static_cast<std::int8_t>(insn[m.FieldOffset]);
    } else if ((!i.TwoByte && (i.Opcode == 0xE8 || i.Opcode == 0xE9)) ||
               (i.TwoByte && i.Opcode >= 0x80 && i.Opcode <= 0x8F)) {
      if (operand != 4) return "a branch with a 16-bit displacement" + At(pos);
      m.Type = Kind::Branch32;
      m.FieldOffset = i.Length - 4;
      m.Target = next + ReadInt32(insn + m.FieldOffset);
    } else if (i.RipRelative) {
      m.Type = Kind::RipRelative;
      m.FieldOffset = static_cast<std::size_t>(i.ModRMOffset) + 1;
      m.Target = next + ReadInt32(insn + m.FieldOffset);
    }
    starts.insert(pos);
    pos += i.Length;
    // Only a flow end before `minimum` is refused; one that lands at or past it just leaves the
    // jump back unreached.
    if (EndsFlow(insn, i) && pos < minimum)
      return "the routine ends after " + std::to_string(pos) + " bytes, fewer than the " +
             std::to_string(minimum) + " the jump needs";
    moved.push_back(m);
  }
  // n may exceed minimum because the last instruction is copied whole, and the jump back goes to
  // source + n.
  const std::size_t n = pos;

  TTrampolineCode result;  // handed out only whole: a refusal leaves `out` empty
  std::vector<uint8_t>& bytes = result.Bytes;
  bytes.assign(code, code + n);
  const std::vector<uint8_t> back = EncodeJump(destination + n, source + n);
  bytes.insert(bytes.end(), back.begin(), back.end());

  auto appendRelay = [&](std::uintptr_t target) {
    // Each relay goes at the current end of the bytes, after the jump back and any earlier relays,
    // and it is the 14-byte form when its target is out of rel32 reach.
    const std::uintptr_t relay = destination + bytes.size();
    const std::vector<uint8_t> jump = EncodeJump(relay, target);
    bytes.insert(bytes.end(), jump.begin(), jump.end());
    return relay;
  };

  for (const Moved& m : moved) {
    const std::uintptr_t newNext = destination + m.Offset + m.Info.Length;
    const bool inside = m.Target >= source && m.Target < source + n;
    switch (m.Type) {
      case Kind::Plain:
        break;
      case Kind::ShortBranch: {
        if (inside) {
          // Both ends move together, so the displacement stays.
          if (!starts.count(m.Target - source))
            return "a branch into the middle of an instruction" + At(m.Offset);
          break;
        }
        // Relays lie after the branch, so rel is positive. For example, with a near jump back, a
        // 2-byte jcc at offset 0 and n = 6 get the jump back at 6 and a relay at 11, so rel = 11 -
        // 2 = 9.
        const std::int64_t rel = static_cast<std::int64_t>(appendRelay(m.Target) - newNext);
        if (rel > std::numeric_limits<std::int8_t>::max())
          return "too many relays for the short branch" + At(m.Offset);
        bytes[m.Offset + m.FieldOffset] = static_cast<uint8_t>(static_cast<std::int8_t>(rel));
        break;
      }
      case Kind::Branch32: {
        if (inside) {
          // A call into the copied bytes would push the trampoline's address as its return.
          if (!m.Info.TwoByte && m.Info.Opcode == 0xE8)
            return "a call into the first bytes of the routine" + At(m.Offset);
          if (!starts.count(m.Target - source))
            return "a branch into the middle of an instruction" + At(m.Offset);
          break;
        }
        std::uintptr_t to = m.Target;
        // When the target is out of rel32 reach, the branch is pointed at a relay that jumps on
        // with whichever form reaches it.
        if (!InRel32Reach(newNext, to)) to = appendRelay(m.Target);
        WriteInt32(bytes.data() + m.Offset + m.FieldOffset, static_cast<std::int32_t>(to - newNext));
        break;
      }
      case Kind::RipRelative: {
        // The operand still names the same absolute address, so only its distance from the new
        // instruction end changes.
        const std::int64_t rel = static_cast<std::int64_t>(m.Target - newNext);
        if (!FitsInt32(rel)) return "a RIP-relative operand the copy cannot reach" + At(m.Offset);
        WriteInt32(bytes.data() + m.Offset + m.FieldOffset, static_cast<std::int32_t>(rel));
        break;
      }
    }
  }
  result.CopiedLength = n;
  out = std::move(result);
  return "";
}

}  // namespace veldorin::crash
