// Instruction-length and routine-length decoders (see InstructionLength.h).
#include "crash/core/InstructionLength.h"

#include <array>

namespace veldorin::crash {
namespace {

// Operand layout of every opcode, one letter each (rows of 16 opcodes):
//   .  opcode only            M  ModRM                 B  ModRM + imm8
//   Z  ModRM + imm16/32       b  imm8 (also rel8)      w  imm16
//   z  imm16/32               R  rel16/32              e  imm16 + imm8 (enter)
//   A  far pointer            O  memory offset         V  imm16/32, imm64 with REX.W
//   P  prefix                 X  0F escape             U  not an instruction
//   C  ModRM, not an instruction with mod 3 (VEX/EVEX in those encodings)
//   Q  ModRM, only reg 0 is an instruction (the other encodings are XOP)
//   F  ModRM + imm8 for reg 0/1 (test)      G  ModRM + imm16/32 for reg 0/1 (test)
//   r  ModRM naming registers only (mov to and from control and debug registers)
//   T  0F 38 escape           S  0F 3A escape          W  ModRM with F3 (popcnt), else U
constexpr char kOneByte[] =
    "MMMMbz..MMMMbz.X"  // 00
    "MMMMbz..MMMMbz.."  // 10
    "MMMMbzP.MMMMbzP."  // 20
    "MMMMbzP.MMMMbzP."  // 30
    "................"  // 40
    "................"  // 50
    "..CMPPPPzZbB...."  // 60
    "bbbbbbbbbbbbbbbb"  // 70
    "BZBBMMMMMMMMMMMQ"  // 80
    "..........A....."  // 90
    "OOOO....bz......"  // A0
    "bbbbbbbbVVVVVVVV"  // B0
    "BBw.CCBZe.w..b.."  // C0
    "MMMMbbU.MMMMMMMM"  // D0
    "bbbbbbbbRRAb...."  // E0
    "P.PP..FG......MM";  // F0

constexpr char kTwoByte[] =
    "MMMMU.....U.UMUU"  // 00
    "MMMMMMMMMMMMMMMM"  // 10
    "rrrrUUUUMMMMMMMM"  // 20
    "......U.TUSUUUUU"  // 30
    "MMMMMMMMMMMMMMMM"  // 40
    "MMMMMMMMMMMMMMMM"  // 50
    "MMMMMMMMMMMMMMMM"  // 60
    "BBBBMMM.UUUUMMMM"  // 70
    "RRRRRRRRRRRRRRRR"  // 80
    "MMMMMMMMMMMMMMMM"  // 90
    "...MBMUU...MBMMM"  // A0
    "MMMMMMMMWMBMMMMM"  // B0
    "MMBMBBBM........"  // C0
    "MMMMMMMMMMMMMMMM"  // D0
    "MMMMMMMMMMMMMMMM"  // E0
    "MMMMMMMMMMMMMMMU";  // F0

static_assert(sizeof(kOneByte) == 257 && sizeof(kTwoByte) == 257);

// Opcodes that are not instructions in 64-bit mode (40-4F are REX prefixes there).
constexpr std::array<uint8_t, 22> kInvalid64 = {0x06, 0x07, 0x0E, 0x16, 0x17, 0x1E, 0x1F, 0x27,
                                                0x2F, 0x37, 0x3F, 0x60, 0x61, 0x62, 0x82, 0x9A,
                                                0xC4, 0xC5, 0xD4, 0xD5, 0xD6, 0xEA};

bool IsLegacyPrefix(uint8_t b) {
  switch (b) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
    case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:
      return true;
    default:
      return false;
  }
}

// Reads the instruction with every access checked against the buffer end.
class Reader {
 public:
  Reader(const uint8_t* code, size_t size) : code_(code), size_(size) {}
  bool Next(uint8_t& b) {
    if (pos_ >= size_ || pos_ >= kMaxInstructionLength) return false;
    b = code_[pos_++];
    return true;
  }
  bool Skip(size_t n) {
    pos_ += n;
    return pos_ <= size_ && pos_ <= kMaxInstructionLength;
  }
  size_t pos() const { return pos_; }

 private:
  const uint8_t* code_;
  size_t size_;
  size_t pos_ = 0;
};

// Skips ModRM, SIB and displacement; returns false when they do not fit.
bool SkipModRM(Reader& r, uint8_t modrm, bool addr16) {
  const unsigned mod = modrm >> 6, rm = modrm & 7;
  if (mod == 3) return true;
  if (addr16) {
    if (mod == 0) return rm == 6 ? r.Skip(2) : true;
    return r.Skip(mod == 1 ? 1 : 2);
  }
  if (rm == 4) {
    uint8_t sib;
    if (!r.Next(sib)) return false;
    if (mod == 0 && (sib & 7) == 5) return r.Skip(4);
  }
  if (mod == 0) return rm == 5 ? r.Skip(4) : true;
  return r.Skip(mod == 1 ? 1 : 4);
}

}  // namespace

size_t InstructionLength(const uint8_t* code, size_t size, CodeMode mode) {
  TInstructionInfo info;
  return DecodeInstruction(code, size, mode, info) ? info.Length : 0;
}

namespace {

size_t Decode(const uint8_t* code, size_t size, CodeMode mode, TInstructionInfo& info) {
  if (code == nullptr) return 0;
  const bool x64 = mode == CodeMode::Bits64;
  Reader r(code, size);
  bool opsize = false, addrsize = false, rep = false, rexW = false;
  uint8_t op;
  for (;;) {
    if (!r.Next(op)) return 0;
    if (IsLegacyPrefix(op)) {
      opsize |= op == 0x66;
      addrsize |= op == 0x67;
      rep |= op == 0xF3;
      rexW = false;  // a REX prefix counts only right before the opcode
    } else if (x64 && (op & 0xF0) == 0x40) {
      rexW = (op & 8) != 0;
    } else {
      break;
    }
  }
  info.OpcodeOffset = r.pos() - 1;
  info.Opcode = op;
  if (x64)
    for (uint8_t bad : kInvalid64)
      if (op == bad) return 0;
  const bool addr16 = !x64 && addrsize;
  const size_t immz = (opsize && !rexW) ? 2 : 4;

  char kind = kOneByte[op];
  uint8_t modrm = 0;
  if (kind == 'X') {
    if (!r.Next(op)) return 0;
    info.Opcode = op;
    info.TwoByte = true;
    kind = kTwoByte[op];
    if (kind == 'T' || kind == 'S') {
      if (!r.Next(op)) return 0;  // the third opcode byte
      kind = kind == 'T' ? 'M' : 'B';
    } else if (kind == 'W') {
      kind = rep ? 'M' : 'U';
    }
  }
  switch (kind) {
    case '.': return r.pos();
    case 'b': return r.Skip(1) ? r.pos() : 0;
    case 'w': return r.Skip(2) ? r.pos() : 0;
    case 'e': return r.Skip(3) ? r.pos() : 0;
    case 'z': return r.Skip(immz) ? r.pos() : 0;
    // 66 selects a 16-bit displacement in 64-bit mode too (the AMD64 rule that objdump follows).
    case 'R': return r.Skip(immz) ? r.pos() : 0;
    case 'r': return r.Skip(1) ? r.pos() : 0;
    case 'A': return r.Skip(immz + 2) ? r.pos() : 0;
    case 'V': return r.Skip(rexW ? 8 : immz) ? r.pos() : 0;
    case 'O': return r.Skip(x64 ? (addrsize ? 4 : 8) : (addrsize ? 2 : 4)) ? r.pos() : 0;
    case 'M': case 'B': case 'Z': case 'C': case 'Q': case 'F': case 'G': break;
    default: return 0;  // prefixes alone, U
  }
  info.ModRMOffset = static_cast<int>(r.pos());
  if (!r.Next(modrm)) return 0;
  info.RipRelative = x64 && (modrm & 0xC7) == 0x05;
  if (kind == 'C' && (modrm >> 6) == 3) return 0;
  if (kind == 'Q' && ((modrm >> 3) & 7) != 0) return 0;
  if (!SkipModRM(r, modrm, addr16)) return 0;
  size_t imm = 0;
  const bool testForm = ((modrm >> 3) & 7) < 2;
  if (kind == 'B' || (kind == 'F' && testForm)) imm = 1;
  if (kind == 'Z' || (kind == 'G' && testForm)) imm = immz;
  return r.Skip(imm) ? r.pos() : 0;
}

}  // namespace

bool DecodeInstruction(const uint8_t* code, size_t size, CodeMode mode, TInstructionInfo& info) {
  info = TInstructionInfo{};
  info.Length = Decode(code, size, mode, info);
  if (info.Length == 0) info = TInstructionInfo{};
  return info.Length != 0;
}

size_t RoutineLength(const uint8_t* code, size_t limit, CodeMode mode) {
  size_t pos = 0;
  while (pos < limit) {
    const size_t len = InstructionLength(code + pos, limit - pos, mode);
    if (len == 0) return limit;
    // The opcode is the first byte after the prefixes.
    size_t i = pos;
    while (i < pos + len - 1 &&
           (IsLegacyPrefix(code[i]) || (mode == CodeMode::Bits64 && (code[i] & 0xF0) == 0x40)))
      ++i;
    pos += len;
    const uint8_t op = code[i];
    if (op == 0xC2 || op == 0xC3 || op == 0xCA || op == 0xCB) return pos;
  }
  return limit;
}

}  // namespace veldorin::crash
