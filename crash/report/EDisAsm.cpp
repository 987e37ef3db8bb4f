// x86 disassembler (see EDisAsm.h): expands the templates of EDisAsmTables.cpp.
#include "crash/report/EDisAsm.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "crash/report/EDisAsmTables.h"

namespace veldorin::crash {
namespace {

using namespace disasm;

constexpr std::array<const char*, 16> kReg8Rex = {"al", "cl", "dl", "bl", "spl", "bpl", "sil", "dil",
                                                  "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b"};
constexpr std::array<const char*, 8> kReg8 = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
constexpr std::array<const char*, 16> kReg16 = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di",
                                                "r8w", "r9w", "r10w", "r11w", "r12w", "r13w", "r14w", "r15w"};
constexpr std::array<const char*, 16> kReg32 = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi",
                                                "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d"};
constexpr std::array<const char*, 16> kReg64 = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                                "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"};
constexpr std::array<const char*, 8> kAddr16 = {"bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx"};
constexpr std::array<const char*, 8> kSegments = {"es", "cs", "ss", "ds", "fs", "gs", nullptr, nullptr};

std::string Hex(uint64_t v, int minDigits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "$%0*llX", minDigits, static_cast<unsigned long long>(v));
  return buf;
}

// Stands for a RIP-relative operand until the instruction's end is known.
constexpr const char* kRipMark = "\x01";
// Stands for the register in the last byte until that byte is reached.
constexpr const char* kIsMark = "\x02";

// Thrown inside one decode when the bytes end or are no instruction of the tables.
struct Undefined {};

// The state of one instruction being decoded.
class Decoder {
 public:
  Decoder(const TDisAsm& owner, const uint8_t* code, size_t size, uint64_t address)
      : d_(owner), code_(code), size_(size), address_(address), x64_(owner.mode() == CodeMode::Bits64) {}

  std::string Run();
  size_t length() const { return pos_; }

 private:
  uint8_t Byte() {
    if (pos_ >= size_ || pos_ >= kMaxInstructionLength) throw Undefined{};
    return code_[pos_++];
  }
  uint64_t Read(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(Byte()) << (8 * i);
    return v;
  }
  static int64_t SignExtend(uint64_t v, int bytes) {
    const int shift = 64 - 8 * bytes;
    return static_cast<int64_t>(v << shift) >> shift;
  }
  uint8_t ModRM() {
    if (!haveModrm_) {
      modrm_ = Byte();
      haveModrm_ = true;
    }
    return modrm_;
  }
  int Mod() { return ModRM() >> 6; }
  int RegField() { return (ModRM() >> 3) & 7; }
  int OpSize() const { return rexW_ ? 8 : opsize_ ? 2 : 4; }
  int AddrSize() const { return x64_ ? (addrsize_ ? 4 : 8) : (addrsize_ ? 2 : 4); }
  int SizeOf(std::string_view s) const;
  std::string RegName(int index, int size) const;
  std::string Memory(int size);
  std::string Operand(char kind, std::string_view size);
  std::string Expand(std::string t);
  static std::string Choose(std::string t, const char* directive, int which);
  std::string Format(const std::string& t);
  std::string RunVex(uint8_t first);
  std::string RunEvex();
  std::string Finish(std::string text);
  bool IsBranch();
  bool IsIndirectBranch();
  bool IsLockable();
  std::string VecName(int index, int size) const {
    return (size == 64 ? "zmm" : size == 32 ? "ymm" : "xmm") + std::to_string(index);
  }

  const TDisAsm& d_;
  const uint8_t* code_;
  size_t size_;
  uint64_t address_;
  bool x64_;
  size_t pos_ = 0;
  bool opsize_ = false, addrsize_ = false, haveModrm_ = false;
  bool rexW_ = false, rexR_ = false, rexX_ = false, rexB_ = false, rex_ = false;
  bool twoByte_ = false;  // opcode_ is from the 0F map
  bool notrack_ = false;  // a 3E prefix in long mode
  std::string repeats_;   // the F0, F2 and F3 prefixes of long mode, in order
  bool vex_ = false, vexL_ = false;
  // EVEX: vector length in bytes, opmask, zeroing, broadcast/rounding bit, R' (reg + 16), and
  // the rounding or exception-suppression text a register form carries.
  bool evex_ = false, evexZ_ = false, evexB_ = false, evexR2_ = false, evexX2_ = false;
  int vectorLength_ = 16, mask_ = 0, evexLL_ = 0;
  std::string rounding_;
  int vexV_ = 0;          // the register VEX.vvvv names
  int isSize_ = 0;        // size of the pending "#Y" operand
  std::string predicate_; // the "%" of the mnemonic, from an immediate
  uint8_t modrm_ = 0, opcode_ = 0;
  const char* segment_ = nullptr;
  std::string prefixText_;  // lock/rep written before the mnemonic in 64-bit mode
  std::string ripInner_;    // "rip" or "eip" when the memory operand is RIP-relative
  int64_t ripDisp_ = 0;
  std::string sizeWord_;    // pending "@m"
};

int Decoder::SizeOf(std::string_view s) const {
  if (s.empty()) return 0;
  switch (s[0]) {
    case 'b': return 1;
    case 'w': return 2;
    case 'd': return 4;
    case 'q': return 8;
    case 't': return 10;
    case 'x': return evex_ ? vectorLength_ : vex_ && vexL_ ? 32 : 16;
    case 'h': return vectorLength_ / 2;
    case 'u': return vectorLength_ / 4;
    case 'j': return vectorLength_ / 8;
    case 'e': return 32;
    case 'v': return OpSize();
    case 'y': return rexW_ ? 8 : 4;
    case 's': return x64_ ? (opsize_ ? 2 : 8) : OpSize();
    case 'p': return OpSize() + 2;
    case 'a': return OpSize() * 2;
    case 'r': return AddrSize();
    case 'o': return 16;
    default: return 0;
  }
}

std::string Decoder::RegName(int index, int size) const {
  switch (size) {
    case 1: return (rex_ || index > 7) ? kReg8Rex[index] : kReg8[index];
    case 2: return kReg16[index];
    case 8: return kReg64[index];
    default: return kReg32[index];
  }
}

// A ModRM memory operand (mod is not 3).
std::string Decoder::Memory(int size) {
  std::string text;
  if (evex_ && evexB_) {
    // A broadcast element: its size scales a byte displacement.
    size = rexW_ ? 8 : 4;
    text = size == 8 ? "qword bcst " : "dword bcst ";
    sizeWord_.clear();
  }
  if (!sizeWord_.empty()) {
    switch (size) {
      case 1: text = "byte ptr "; break;
      case 2: text = "word ptr "; break;
      case 4: text = "dword ptr "; break;
      case 6: text = "fword ptr "; break;
      case 8: text = "qword ptr "; break;
      case 10: text = "tbyte ptr "; break;
      case 16: text = "xmmword ptr "; break;
      default: break;
    }
    sizeWord_.clear();
  }
  if (segment_) text += std::string(segment_) + ":";
  const int mod = Mod(), rm = ModRM() & 7;
  std::string inner;
  int64_t disp = 0;
  int dispBytes = mod == 1 ? 1 : mod == 2 ? 4 : 0;
  bool absolute = false, ripRelative = false;
  if (AddrSize() == 2) {
    if (mod == 0 && rm == 6) {
      absolute = true;
      disp = static_cast<int64_t>(Read(2));
    } else {
      inner = kAddr16[rm];
      if (mod == 2) dispBytes = 2;
    }
  } else {
    const int asz = AddrSize();
    if (rm == 4) {
      const uint8_t sib = Byte();
      const int base = (sib & 7) | (rexB_ ? 8 : 0);
      const int index = ((sib >> 3) & 7) | (rexX_ ? 8 : 0);
      const int scale = sib >> 6;
      if (mod == 0 && (sib & 7) == 5) {
        dispBytes = 4;
      } else {
        inner = RegName(base, asz);
      }
      if (index != 4) {
        if (!inner.empty()) inner += "+";
        inner += RegName(index, asz);
        if (scale) inner += "*" + std::to_string(1 << scale);
      }
      if (inner.empty()) {
        absolute = true;
        disp = static_cast<int64_t>(Read(4));
        dispBytes = 0;
      }
    } else if (mod == 0 && rm == 5) {
      if (x64_) {
        ripRelative = true;
        inner = asz == 8 ? "rip" : "eip";
        ripInner_ = inner;
        dispBytes = 4;
      } else {
        absolute = true;
        disp = static_cast<int64_t>(Read(4));
      }
    } else {
      inner = RegName(rm | (rexB_ ? 8 : 0), asz);
    }
  }
  if (absolute) {
    // With 64-bit addressing a lone 32-bit displacement is sign-extended, as the processor does.
    const uint64_t target = AddrSize() == 8
                                ? static_cast<uint64_t>(SignExtend(static_cast<uint64_t>(disp), 4))
                                : static_cast<uint64_t>(disp) & (AddrSize() == 2 ? 0xFFFF : 0xFFFFFFFF);
    std::string addr = Hex(target, AddrSize() == 8 ? 16 : AddrSize() == 2 ? 4 : 8);
    if (d_.OnMemory) d_.OnMemory(target, addr);
    return text + "[" + addr + "]";
  }
  if (dispBytes) {
    disp = SignExtend(Read(dispBytes), dispBytes);
    // EVEX scales a byte displacement by the size of the memory operand.
    if (evex_ && dispBytes == 1) disp *= size > 0 ? size : 1;
    const uint64_t magnitude = disp < 0 ? 0 - static_cast<uint64_t>(disp) : static_cast<uint64_t>(disp);
    inner += (disp < 0 ? "-" : "+") + Hex(magnitude, dispBytes == 1 ? 2 : 4);
  }
  if (ripRelative) {
    // The target depends on the instruction's end, known once its immediates are read.
    ripDisp_ = disp;
    return text + "[" + kRipMark + "]";
  }
  return text + "[" + inner + "]";
}

std::string Decoder::Operand(char kind, std::string_view sz) {
  const int size = SizeOf(sz);
  switch (kind) {
    case 'E': case 'Q': case 'W': case 'M': case 'U': {
      if (Mod() == 3) {
        if (kind == 'M') throw Undefined{};
        const int rm = (ModRM() & 7);
        sizeWord_.clear();
        if (kind == 'Q') return "mm" + std::to_string(rm);
        if (kind == 'W' || kind == 'U')
          return VecName(rm | (rexB_ ? 8 : 0) | (evexX2_ ? 16 : 0), size) + rounding_;
        return RegName(rm | (rexB_ ? 8 : 0), size ? size : OpSize()) + rounding_;
      }
      if (kind == 'U') throw Undefined{};
      return Memory(size);
    }
    case 'G': return RegName(RegField() | (rexR_ ? 8 : 0), size);
    case 'R': return RegName((ModRM() & 7) | (rexB_ ? 8 : 0), size ? size : x64_ ? 8 : 4) + rounding_;
    case 'C': return "cr" + std::to_string(RegField() | (rexR_ ? 8 : 0));
    case 'D': return "dr" + std::to_string(RegField() | (rexR_ ? 8 : 0));
    case 'S': {
      const char* s = kSegments[RegField()];
      if (!s) throw Undefined{};
      return s;
    }
    case 'P': return "mm" + std::to_string(RegField());
    case 'V': return VecName(RegField() | (rexR_ ? 8 : 0) | (evexR2_ ? 16 : 0), size);
    case 'H':
      if (sz == "m") return "k" + std::to_string(vexV_ & 7);
      if (sz == "x" || sz == "o") return VecName(vexV_, size);
      if (vexV_ > 15) throw Undefined{};  // EVEX's fifth bit names no general register
      return RegName(vexV_, size);
    case 'Y':
      // The register byte follows the memory operand, which may come later in the text.
      isSize_ = size;
      return kIsMark;
    case 'Z': return RegName((opcode_ & 7) | (rexB_ ? 8 : 0), size);
    case 'K': return "st(" + std::to_string(ModRM() & 7) + ")";
    case 'N': return "bnd" + std::to_string(RegField());
    case 'X': return "k" + std::to_string(RegField());
    case 'B':
      if (Mod() == 3) return "k" + std::to_string(ModRM() & 7);
      return Memory(size);
    case 'T':
      if (Mod() == 3) return "bnd" + std::to_string(ModRM() & 7);
      return Memory(size);
    case 'I': {
      if (sz == "c" || sz == "l" || sz == "i") {
        // Comparison predicates and carry-less product halves are written into the mnemonic.
        static constexpr std::array<const char*, 32> kPredicates = {
            "eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord", "eq_uq", "nge", "ngt",
            "false", "neq_oq", "ge", "gt", "true", "eq_os", "lt_oq", "le_oq", "unord_s", "neq_us",
            "nlt_uq", "nle_uq", "ord_s", "eq_us", "nge_uq", "ngt_uq", "false_os", "neq_os", "ge_oq",
            "gt_oq", "true_us"};
        static constexpr std::array<const char*, 4> kHalves = {"lqlq", "hqlq", "lqhq", "hqhq"};
        static constexpr std::array<const char*, 8> kIntegerPredicates = {"eq", "lt", "le", nullptr,
                                                                          "neq", "nlt", "nle", nullptr};
        const uint8_t v = Byte();
        if (sz == "c" && v < (vex_ ? 32 : 8)) predicate_ = kPredicates[v];
        else if (sz == "i" && v < 8 && kIntegerPredicates[v]) predicate_ = kIntegerPredicates[v];
        else if (sz == "l" && (v & 0xEE) == 0) predicate_ = kHalves[(v & 1) | ((v >> 3) & 2)];
        else return Hex(v, 2);
        return {};
      }
      int bytes = size;
      int shown = size;
      if (sz == "bs" || sz == "bk") {
        bytes = 1;
        shown = sz == "bk" ? SizeOf("s") : OpSize();
      } else if (sz[0] == 'y') {
        bytes = shown = OpSize();  // mov r64, imm64
      } else if (sz[0] == 'v' || sz[0] == 's') {
        bytes = size == 2 ? 2 : 4;  // imm32 sign-extended to 64 bits
      }
      uint64_t v = Read(bytes);
      if (shown > bytes) v = static_cast<uint64_t>(SignExtend(v, bytes));
      if (shown < 8) v &= (uint64_t{1} << (8 * shown)) - 1;
      std::string text = Hex(v, shown == 1 ? 2 : 4);
      if (shown >= 4 && d_.OnAddress) d_.OnAddress(address_, v, text);
      if (d_.OnImmediate) d_.OnImmediate(shown, v, text);
      return text;
    }
    case 'J': {
      const int bytes = sz[0] == 'b' ? 1 : (OpSize() == 2 ? 2 : 4);
      const int64_t rel = SignExtend(Read(bytes), bytes);
      uint64_t target = address_ + pos_ + static_cast<uint64_t>(rel);
      // A 16-bit displacement wraps the target to 16 bits; in long mode a short one does not.
      if (bytes == 2 || (!x64_ && OpSize() == 2)) target &= 0xFFFF;
      else if (!x64_) target &= 0xFFFFFFFF;
      std::string text = Hex(target, x64_ ? 16 : 8);
      const bool call = sz.size() > 1 && sz[1] == 'c';
      const auto& proc = call ? d_.OnCall : d_.OnJump;
      if (proc) proc(address_, target, text);
      return text;
    }
    case 'A': {
      if (x64_) throw Undefined{};
      const int bytes = OpSize() == 2 ? 2 : 4;
      const uint64_t offset = Read(bytes);
      const uint64_t selector = Read(2);
      return Hex(selector, 4) + ":" + Hex(offset, bytes * 2);
    }
    case 'O': {
      const int bytes = AddrSize();
      const uint64_t offset = Read(bytes);
      std::string addr = Hex(offset, bytes * 2);
      if (d_.OnMemory) d_.OnMemory(offset, addr);
      std::string text;
      if (!sizeWord_.empty()) sizeWord_.clear();
      if (segment_) text = std::string(segment_) + ":";
      return text + "[" + addr + "]";
    }
    default: throw Undefined{};
  }
}

// Replaces the first "<directive>{a|b|c}" by alternative `which`.
std::string Decoder::Choose(std::string t, const char* directive, int which) {
  const size_t at = t.find(directive);
  if (at == std::string::npos) return t;
  // Alternatives may hold braces of their own.
  const size_t open = at + 2;
  std::vector<std::string> alts;
  size_t start = open + 1, close = t.size(), i = start;
  for (int depth = 0; i < t.size(); ++i) {
    if (t[i] == '{') ++depth;
    if (t[i] == '}' && depth-- == 0) close = i;
    if ((t[i] == '|' && depth == 0) || i == close) {
      alts.push_back(t.substr(start, i - start));
      start = i + 1;
    }
    if (i == close) break;
  }
  const std::string chosen = alts[std::min<size_t>(which, alts.size() - 1)];
  return t.substr(0, at) + chosen + t.substr(close + 1);
}

// Resolves the table switches, groups, suffixes and size-dependent forms of a template.
std::string Decoder::Expand(std::string t) {
  for (;;) {
    size_t at = t.find("@g");
    if (at != std::string::npos) {
      const int group = t[at + 2] - 'a';
      const char* entry = kGroups.at(group)[RegField()];
      if (std::string_view(entry) == "%c") throw Undefined{};
      t = t.substr(0, at) + entry + t.substr(at + 3);
      continue;
    }
    at = t.find("@G");
    if (at != std::string::npos) {
      const char* entry = kPrefixGroups.at(t[at + 2] - 'a')[RegField()];
      if (!entry || std::string_view(entry) == "%c") throw Undefined{};
      t = t.substr(0, at) + entry + t.substr(at + 3);
      continue;
    }
    at = t.find("@h");
    if (at != std::string::npos) {
      const int set = t[at + 2] - '1';
      t = t.substr(0, at) + kSuffixes.at(set)[RegField()] + t.substr(at + 3);
      continue;
    }
    break;
  }
  const int bySize = OpSize() == 2 ? 0 : OpSize() == 4 ? 1 : 2;
  const int byAddr = AddrSize() == 2 ? 0 : AddrSize() == 4 ? 1 : 2;
  while (t.find("@o{") != std::string::npos) t = Choose(t, "@o{", bySize);
  while (t.find("@a{") != std::string::npos) t = Choose(t, "@a{", byAddr);
  while (t.find("@L{") != std::string::npos) t = Choose(t, "@L{", vexL_ ? 1 : 0);
  if (evex_) {
    // EVEX register forms with the b bit: rounding (@E) or exception suppression (@S) only.
    const bool round = t.rfind("@E", 0) == 0, suppress = t.rfind("@S", 0) == 0;
    if (round || suppress) t.erase(0, 2);
    if (evexB_ && Mod() == 3) {
      static constexpr std::array<const char*, 4> kRounding = {"{rn-sae}", "{rd-sae}", "{ru-sae}", "{rz-sae}"};
      if (!round && !suppress) throw Undefined{};
      rounding_ = round ? kRounding[evexLL_] : "{sae}";
      vectorLength_ = 64;
    } else if (evexLL_ == 3) {
      throw Undefined{};
    }
  }
  while (t.find("@W{") != std::string::npos) t = Choose(t, "@W{", rexW_ ? 1 : 0);
  while (t.find("@x{") != std::string::npos) t = Choose(t, "@x{", Mod() == 3 ? 1 : 0);
  while (t.find("@R{") != std::string::npos) t = Choose(t, "@R{", RegField());
  const bool prefixed = opsize_ || repeats_.find_first_not_of('\xF0') != std::string::npos;
  while (t.find("@P{") != std::string::npos) t = Choose(t, "@P{", prefixed ? 1 : 0);
  while (t.find("@r{") != std::string::npos)
    t = Choose(t, "@r{", x64_ && !opsize_ && Mod() == 0 && (ModRM() & 7) == 5 ? 1 : 0);
  if (t.rfind("%c", 0) == 0) throw Undefined{};
  return t;
}

// Writes the expanded template: mnemonic padded to 8, operands joined by ", ".
std::string Decoder::Format(const std::string& t) {
  std::string mnemonic, current;
  std::vector<std::string> operands;
  size_t i = 0;
  while (i < t.size() && t[i] != ' ' && t[i] != '#' && t[i] != '@') mnemonic += t[i++];
  bool any = false;
  while (i < t.size()) {
    const char c = t[i];
    if (c == ' ') {
      ++i;
    } else if (c == ',') {
      operands.push_back(current);
      current.clear();
      ++i;
    } else if (c == '#') {
      const char kind = t[i + 1];
      size_t j = i + 2;
      while (j < t.size() && t[j] >= 'a' && t[j] <= 'z') ++j;
      current += Operand(kind, std::string_view(t).substr(i + 2, j - i - 2));
      any = true;
      i = j;
    } else if (c == '@') {
      static constexpr std::array<std::string_view, 8> kFixed = {"eax", "ecx", "edx", "ebx",
                                                               "esp", "ebp", "esi", "edi"};
      bool done = false;
      for (size_t r = 0; r < kFixed.size() && !done; ++r)
        if (t.compare(i + 1, 3, kFixed[r]) == 0) {
          current += RegName(static_cast<int>(r), OpSize());
          i += 4;
          done = true;
        }
      if (done) continue;
      if (t[i + 1] == 'm') {
        sizeWord_ = "m";
      } else if (t[i + 1] == 'e') {
        if (OpSize() == 4) current += "e";
      }
      i += 2;
    } else {
      current += c;
      any = true;
      ++i;
    }
  }
  if (any || !current.empty()) operands.push_back(current);
  for (auto& operand : operands)
    if (operand == kIsMark) operand = VecName((Byte() >> 4) & (x64_ ? 15 : 7), isSize_);
  if (evex_ && !operands.empty()) {
    if (mask_) operands[0] += "{k" + std::to_string(mask_) + "}";
    if (evexZ_) operands[0] += "{z}";
  }
  if (const size_t at = mnemonic.find('%'); at != std::string::npos) {
    mnemonic.replace(at, 1, predicate_);
    if (!predicate_.empty() && !operands.empty() && operands.back().empty()) operands.pop_back();
  }
  std::string text = prefixText_ + mnemonic;
  if (!operands.empty()) {
    text += text.size() < 8 ? std::string(8 - text.size(), ' ') : " ";
    for (size_t k = 0; k < operands.size(); ++k) text += (k ? ", " : "") + operands[k];
  }
  return text;
}

std::string Decoder::Run() {
  const char* tmpl = nullptr;
  uint8_t mandatory = 0;
  bool lock = false;
  for (;;) {
    const uint8_t b = Byte();
    if (x64_ && (b & 0xF0) == 0x40) {
      rex_ = true;
      rexW_ = b & 8;
      rexR_ = b & 4;
      rexX_ = b & 2;
      rexB_ = b & 1;
      continue;
    }
    if (x64_ && (b == 0xC4 || b == 0xC5 || b == 0x62)) {
      // VEX and EVEX prefixes exclude REX, 66, F2, F3 and lock.
      if (rex_ || opsize_ || mandatory || lock) throw Undefined{};
      return Finish(b == 0x62 ? RunEvex() : RunVex(b));
    }
    const char* t = kOneByte[b];
    std::string_view tv(t);
    // A REX prefix counts only right before the opcode.
    auto dropRex = [&] { rex_ = rexW_ = rexR_ = rexX_ = rexB_ = false; };
    if (tv.size() == 3 && tv[0] == '@' && tv[1] == 'p') {
      static constexpr std::string_view kSeg = "cdefgs";
      static constexpr std::array<const char*, 6> kNames = {"cs", "ds", "es", "fs", "gs", "ss"};
      // Long mode ignores the es, cs, ss and ds overrides (ds still marks notrack branches).
      notrack_ = x64_ && tv[2] == 'd';
      if (x64_ && tv[2] != 'f' && tv[2] != 'g') {
        dropRex();
        continue;
      }
      segment_ = kNames[kSeg.find(tv[2])];
      dropRex();
      continue;
    }
    if (tv == "@so") { opsize_ = true; mandatory = mandatory ? mandatory : 0x66; dropRex(); continue; }
    if (tv == "@sa") { addrsize_ = true; dropRex(); continue; }
    // In 32-bit code lock, repne and rep are instructions of their own, as the templates say,
    // unless another prefix comes first: then they join it, so that prefix keeps its effect.
    if ((x64_ || pos_ > 1) && (b == 0xF0 || b == 0xF2 || b == 0xF3)) {
      if (b == 0xF0) lock = true; else mandatory = b;
      if (x64_) repeats_.push_back(static_cast<char>(b));
      dropRex();
      continue;
    }
    opcode_ = b;
    tmpl = t;
    break;
  }
  if (x64_) {
    switch (opcode_) {
      case 0x06: case 0x07: case 0x0E: case 0x16: case 0x17: case 0x1E: case 0x1F: case 0x27:
      case 0x2F: case 0x37: case 0x3F: case 0x60: case 0x61: case 0x62: case 0x82: case 0x9A:
      case 0xD4: case 0xD5: case 0xD6: case 0xEA:
        throw Undefined{};
      case 0x90:
        // With REX.B this is an exchange with r8, not a nop.
        if (rexB_ || (rexW_ && opsize_)) tmpl = "xchg    #Zv,@eax";
        break;
      default:
        if (const char* row = FindRow(TMap::OneByte, 0, opcode_)) tmpl = row;
        break;
    }
  }
  std::string t(tmpl);
  // The plain template, used when a mandatory prefix selects nothing for this ModRM.
  std::string plain;
  const uint8_t prefix = mandatory;
  if (t == "@c2") {
    opcode_ = Byte();
    twoByte_ = true;
    const char* chosen = nullptr;
    if (x64_ && (opcode_ == 0x38 || opcode_ == 0x3A)) {
      const TMap map = opcode_ == 0x38 ? TMap::Three38 : TMap::Three3A;
      opcode_ = Byte();
      twoByte_ = false;
      chosen = FindRow(map, mandatory, opcode_);
      if (chosen && mandatory == 0x66) opsize_ = false;
      if (chosen) mandatory = 0;
      if (!chosen && (mandatory == 0x66 || mandatory == 0)) chosen = FindRow(map, 0, opcode_);
      if (!chosen) throw Undefined{};
      t = chosen;
    } else {
      if (x64_) {
        // A 66, F3 or F2 prefix selects another instruction where the tables have one.
        if (mandatory) chosen = FindRow(TMap::TwoByte, mandatory, opcode_);
        if (!chosen && mandatory == 0xF3) chosen = kPrefixF3[opcode_];
        else if (!chosen && mandatory == 0xF2) chosen = kPrefixF2[opcode_];
        else if (!chosen && mandatory == 0x66) chosen = kPrefix66[opcode_];
        if (chosen && mandatory == 0x66) opsize_ = false;
        if (chosen) mandatory = 0;
      }
      if (x64_ && opcode_ == 0x01 && Mod() == 3) {
        // The register forms of 0F 01 are instructions of their own, by the whole ModRM byte.
        const char* row = mandatory ? FindRow(TMap::Ext01, mandatory, ModRM()) : nullptr;
        if (row) {
          if (mandatory == 0x66) opsize_ = false;
          mandatory = 0;
        } else {
          row = FindRow(TMap::Ext01, 0, ModRM());
        }
        if (row) chosen = row;
      }
      const char* own = x64_ ? FindRow(TMap::TwoByte, 0, opcode_) : nullptr;
      plain = own ? own : kTwoByte[opcode_];
      t = chosen ? chosen : plain;
      if (!chosen) plain.clear();
    }
    // F3 0F 1E FA: the branch-target marker that CET-enabled start-up code carries.
    if (x64_ && prefix == 0xF3 && twoByte_ && opcode_ == 0x1E && ModRM() == 0xFA) return "endbr64";
    if (x64_ && prefix == 0xF3 && twoByte_ && opcode_ == 0x1E && ModRM() == 0xFB) return "endbr32";
  } else if (t.size() == 3 && t[0] == '@' && t[1] == 'c') {
    const int escape = t[2] - 'a';
    const uint8_t m = ModRM();
    t = kX87[escape][(m >> 6) == 3 ? 8 + (m & 63) : (m >> 3) & 7];
    // DF C0-C7: free and pop, which long-mode code may meet.
    if (x64_ && escape == 7 && (m & 0xF8) == 0xC0) t = "ffreep  #K";
  }
  // The bound-register instructions use 64-bit addresses whatever the 67 prefix says.
  if (x64_ && twoByte_ && (opcode_ == 0x1A || opcode_ == 0x1B) && t.rfind("bnd", 0) == 0) addrsize_ = false;
  try {
    t = Expand(t);
  } catch (const Undefined&) {
    if (plain.empty()) throw;
    // The prefix selects no instruction here: it stays a prefix of the plain one.
    mandatory = prefix;
    opsize_ = opsize_ || prefix == 0x66;
    t = Expand(plain);
  }
  if (x64_) {
    // Every lock and repeat prefix is written in the order of its bytes, except a last F2 or
    // F3 that selected the instruction; that last one may also be a branch or lock hint.
    const bool selected = (prefix == 0xF2 || prefix == 0xF3) && mandatory == 0;
    const size_t last = repeats_.find_last_not_of('\xF0'), lastF2 = repeats_.rfind('\xF2');
    const bool memory = (t.find("#E") != std::string::npos || t.find("#M") != std::string::npos) && Mod() != 3;
    const bool exchange = !twoByte_ && (opcode_ == 0x86 || opcode_ == 0x87);
    const bool store = !twoByte_ && (opcode_ == 0x88 || opcode_ == 0x89 || opcode_ == 0xC6 || opcode_ == 0xC7);
    for (size_t i = 0; i < repeats_.size(); ++i) {
      const uint8_t b = static_cast<uint8_t>(repeats_[i]);
      if (b == 0xF0) {
        prefixText_ += "lock ";
      } else if (i == lastF2 && !(selected && i == last) && IsBranch()) {
        prefixText_ += "bnd ";
      } else if (i != last) {
        prefixText_ += b == 0xF3 ? "rep " : "repne ";
      } else if (selected) {
      } else if (memory && ((lock && IsLockable()) || exchange || (store && b == 0xF3))) {
        // Hardware lock elision hints.
        prefixText_ += b == 0xF2 ? "xacquire " : "xrelease ";
      } else {
        prefixText_ += b == 0xF3 ? "rep " : "repne ";
      }
    }
    if (notrack_ && IsIndirectBranch()) prefixText_ += "notrack ";
    return Finish(Format(t));
  }
  if (lock) prefixText_ += "lock ";
  if (mandatory == 0xF3) prefixText_ += "rep ";
  if (mandatory == 0xF2) prefixText_ += "repne ";
  return Finish(Format(t));
}

bool Decoder::IsBranch() {
  if (twoByte_) return opcode_ >= 0x80 && opcode_ <= 0x8F;
  if ((opcode_ >= 0x70 && opcode_ <= 0x7F) || opcode_ == 0xE8 || opcode_ == 0xE9 || opcode_ == 0xEB ||
      opcode_ == 0xC2 || opcode_ == 0xC3)
    return true;
  return IsIndirectBranch();
}

// The instructions a lock prefix applies to (with a memory destination).
bool Decoder::IsLockable() {
  const int reg = RegField();
  if (twoByte_) {
    switch (opcode_) {
      case 0xAB: case 0xB3: case 0xBB: case 0xB0: case 0xB1: case 0xC0: case 0xC1: return true;
      case 0xBA: return reg >= 5;
      case 0xC7: return reg == 1;
      default: return false;
    }
  }
  if (opcode_ < 0x38) return (opcode_ & 7) < 2;
  switch (opcode_) {
    case 0x80: case 0x81: case 0x83: return reg != 7;
    case 0x86: case 0x87: return true;
    case 0xF6: case 0xF7: return reg == 2 || reg == 3;
    case 0xFE: case 0xFF: return reg < 2;
    default: return false;
  }
}

bool Decoder::IsIndirectBranch() {
  return !twoByte_ && opcode_ == 0xFF && (RegField() == 2 || RegField() == 4);
}

// The VEX-coded instruction after a C4 or C5 byte.
std::string Decoder::RunVex(uint8_t first) {
  vex_ = true;
  const uint8_t b1 = Byte();
  rexR_ = !(b1 & 0x80);
  int map = 1;
  uint8_t b2 = b1;
  if (first == 0xC4) {
    rexX_ = !(b1 & 0x40);
    rexB_ = !(b1 & 0x20);
    map = b1 & 0x1F;
    b2 = Byte();
    rexW_ = b2 & 0x80;
  }
  if (map < 1 || map > 3) throw Undefined{};
  vexV_ = (~b2 >> 3) & 15;
  vexL_ = (b2 >> 2) & 1;
  static constexpr std::array<uint8_t, 4> kPrefixes = {0, 0x66, 0xF3, 0xF2};
  opcode_ = Byte();
  const TMap maps[] = {TMap::Vex1, TMap::Vex2, TMap::Vex3};
  const char* t = FindRow(maps[map - 1], kPrefixes[b2 & 3], opcode_);
  if (!t) throw Undefined{};
  return Format(Expand(t));
}

// The EVEX-coded instruction after a 62 byte (AVX-512).
std::string Decoder::RunEvex() {
  vex_ = evex_ = true;
  const uint8_t p0 = Byte(), p1 = Byte(), p2 = Byte();
  if ((p0 & 0x08) || !(p1 & 0x04)) throw Undefined{};
  const int map = p0 & 7;
  if (map < 1 || map > 3) throw Undefined{};
  rexR_ = !(p0 & 0x80);
  rexX_ = !(p0 & 0x40);
  rexB_ = !(p0 & 0x20);
  evexR2_ = !(p0 & 0x10);
  rexW_ = p1 & 0x80;
  vexV_ = ((~p1 >> 3) & 15) | ((p2 & 0x08) ? 0 : 16);
  evexZ_ = p2 & 0x80;
  evexLL_ = (p2 >> 5) & 3;
  evexB_ = p2 & 0x10;
  mask_ = p2 & 7;
  vectorLength_ = 16 << (evexLL_ & 3);
  static constexpr std::array<uint8_t, 4> kPrefixes = {0, 0x66, 0xF3, 0xF2};
  opcode_ = Byte();
  const TMap maps[] = {TMap::Evex1, TMap::Evex2, TMap::Evex3};
  const char* t = FindRow(maps[map - 1], kPrefixes[p1 & 3], opcode_);
  if (!t) throw Undefined{};
  // The register in r/m takes X as its fifth bit (in memory X extends the index).
  evexX2_ = rexX_ && Mod() == 3;
  return Format(Expand(t));
}

// Puts the target of a RIP-relative operand in place, now that the instruction's end is known.
std::string Decoder::Finish(std::string text) {
  const size_t at = text.find(kRipMark);
  if (at == std::string::npos) return text;
  uint64_t target = address_ + pos_ + static_cast<uint64_t>(ripDisp_);
  if (ripInner_ == "eip") target &= 0xFFFFFFFF;
  const uint64_t magnitude = ripDisp_ < 0 ? 0 - static_cast<uint64_t>(ripDisp_) : static_cast<uint64_t>(ripDisp_);
  std::string operand = ripInner_ + (ripDisp_ < 0 ? "-" : "+") + Hex(magnitude, 4);
  if (d_.OnMemory) d_.OnMemory(target, operand);
  return text.replace(at, 1, operand);
}

}  // namespace

bool TDisAsm::DisassembleCode(const uint8_t* code, size_t size, uint64_t address, size_t& Length,
                              std::string& Text) const {
  if (code != nullptr && size > 0) {
    Decoder decoder(*this, code, size, address);
    try {
      Text = decoder.Run();
      Length = decoder.length();
      return true;
    } catch (const Undefined&) {
    }
  }
  Length = code != nullptr && size > 0 ? 1 : 0;
  Text = Length ? "db      " + Hex(code[0], 2) : std::string();
  return false;
}

}  // namespace veldorin::crash
