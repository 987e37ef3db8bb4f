// TDisAsm: the documented cases, and differential tests against GNU objdump over one
// instruction per template and operand class, a gcc -m32 -O2 object, this program's own
// x86-64 code and random bytes (normalisation in DisAsmOracle.h).
#include "crash/report/EDisAsm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "crash/report/EDisAsmTables.h"
#include "tests/crash/report/DisAsmOracle.h"
#include "tests/support/ObjdumpOracle.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

struct Case {
  std::vector<uint8_t> bytes;
  const char* text;
  size_t length;
};

TEST(TDisAsm, DocumentedCases) {
  const Case cases[] = {
      {{0x8B, 0x45, 0xFC}, "mov     eax, [ebp-$04]", 3},
      {{0x66, 0xB8, 0x34, 0x12}, "mov     ax, $1234", 4},
      {{0x66, 0x05, 0x34, 0x12}, "add     ax, $1234", 4},
      {{0x05, 0x78, 0x56, 0x34, 0x12}, "add     eax, $12345678", 5},
      {{0x0F, 0x0B}, "ud2", 2},
      {{0xD6}, "db      $D6", 1},
      {{0xF1}, "db      $F1", 1},
      {{0xC3}, "ret", 1},
      {{0xF3, 0xA5}, "rep", 1},
      {{0x67, 0x8B, 0x46, 0x08}, "mov     eax, [bp+$08]", 4},
      {{0x8B, 0x04, 0x8D, 0x10, 0x00, 0x00, 0x00}, "mov     eax, [ecx*4+$0010]", 7},
      {{0xA1, 0x78, 0x56, 0x34, 0x12}, "mov     eax, [$12345678]", 5},
      {{0x64, 0xA1, 0x30, 0x00, 0x00, 0x00}, "mov     eax, fs:[$00000030]", 6},
      {{0xC7, 0x45, 0xF8, 0x01, 0x00, 0x00, 0x00}, "mov     dword ptr [ebp-$08], $0001", 7},
      {{0xD9, 0xE8}, "fld1", 2},
      {{0xDC, 0xC1}, "fadd    st(1), st", 2},
      {{0xDD, 0x45, 0x08}, "fld     qword ptr [ebp+$08]", 3},
      {{0x8B}, "db      $8B", 1},  // cut short
  };
  TDisAsm dis;
  for (const auto& c : cases) {
    size_t length = 0;
    std::string text;
    dis.DisassembleCode(c.bytes.data(), c.bytes.size(), 0x1000, length, text);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(length, c.length) << c.text;
  }
}

TEST(TDisAsm, CallbacksNameTargetsAndImmediates) {
  TDisAsm dis;
  dis.OnCall = [](uint64_t address, uint64_t value, std::string& text) {
    EXPECT_EQ(address, 0x401000u);
    if (value == 0x401010) text += " <Unit.Routine>";
  };
  dis.OnJump = [](uint64_t, uint64_t value, std::string& text) { text += " j" + std::to_string(value); };
  int immediates = 0;
  dis.OnImmediate = [&](int size, uint64_t, std::string& text) {
    ++immediates;
    if (size == 4) text += " 'str'";
  };
  const std::vector<uint8_t> call = {0xE8, 0x0B, 0x00, 0x00, 0x00};
  size_t length;
  std::string text;
  dis.DisassembleCode(call.data(), call.size(), 0x401000, length, text);
  EXPECT_EQ(text, "call    $00401010 <Unit.Routine>");
  const std::vector<uint8_t> jump = {0xEB, 0xFE};
  dis.DisassembleCode(jump.data(), jump.size(), 0x10, length, text);
  EXPECT_EQ(text, "jmp     $00000010 j16");
  const std::vector<uint8_t> push = {0x68, 0x00, 0x20, 0x40, 0x00};
  dis.DisassembleCode(push.data(), push.size(), 0, length, text);
  EXPECT_EQ(text, "push    $402000 'str'");
  EXPECT_EQ(immediates, 1);
}

// One instruction per template and operand class: every opcode of the tables with ModRM
// forms of each class (register, [reg], disp8, SIB + disp32, absolute, [esp], no-base SIB),
// every reg field, and the 66 and 67 prefixes. All other bytes are 90 (nop).
std::vector<uint8_t> TemplateCases() {
  const std::vector<std::vector<uint8_t>> modrm = {
      {0xC1}, {0x00}, {0x45}, {0x84, 0x90}, {0x05}, {0x04, 0x24}, {0x04, 0x25}, {0x44, 0x8D}};
  std::vector<uint8_t> out;
  auto add = [&](std::vector<uint8_t> insn) {
    insn.resize(insn.size() + 10, 0x90);
    out.insert(out.end(), insn.begin(), insn.end());
  };
  for (const std::vector<uint8_t>& prefix : {std::vector<uint8_t>{}, {0x66}, {0x67}}) {
    for (int op = 0; op < 256; ++op) {
      if (std::string(disasm::kOneByte[op]).rfind("@p", 0) == 0 || op == 0x66 || op == 0x67) continue;
      for (int reg = 0; reg < 8; ++reg)
        for (const auto& m : modrm) {
          std::vector<uint8_t> insn = prefix;
          if (op == 0x0F) continue;
          insn.push_back(static_cast<uint8_t>(op));
          insn.push_back(static_cast<uint8_t>(m[0] | (reg << 3)));
          insn.insert(insn.end(), m.begin() + 1, m.end());
          add(insn);
        }
      for (int second = 0; second < 256 && op == 0x0F; ++second)
        for (int reg = 0; reg < 8; ++reg)
          for (const auto& m : modrm) {
            std::vector<uint8_t> insn = prefix;
            insn.push_back(0x0F);
            insn.push_back(static_cast<uint8_t>(second));
            insn.push_back(static_cast<uint8_t>(m[0] | (reg << 3)));
            insn.insert(insn.end(), m.begin() + 1, m.end());
            add(insn);
          }
    }
  }
  for (int op = 0xD8; op <= 0xDF; ++op)
    for (int m = 0xC0; m <= 0xFF; ++m) add({static_cast<uint8_t>(op), static_cast<uint8_t>(m)});
  return out;
}

// Two-byte opcodes that a 66 prefix turns into SSE forms are outside the 32-bit tables.
// objdump does not cut a short branch target to 16 bits under a 66 prefix (the processor does).
const std::vector<std::string> kOutside32 = {"xmm", "ymm", "bnd", "{", "tpause", "clwb", "clflushopt",
                                             "data16"};

TEST(TDisAsm, EveryTemplateMatchesObjdump32) {
  const auto r = test::CompareWithObjdump(TemplateCases(), 0, CodeMode::Bits32, kOutside32);
  EXPECT_GT(r.compared, 50000u);
  EXPECT_EQ(r.lengthMismatches, 0u) << r.report;
  EXPECT_EQ(r.textMismatches, 0u) << r.report;
}

TEST(TDisAsm, Gcc32ObjectMatchesObjdump) {
  veldorin::test::TempDir dir;
  const auto src = dir / "code.c";
  veldorin::test::WriteBytes(src, R"(
int strcmp(const char*, const char*);
#define memcpy __builtin_memcpy
#define memset __builtin_memset
struct item { char name[32]; double price; int qty; long long total; };
double sum(const struct item* it, int n) {
  double s = 0; for (int i = 0; i < n; ++i) s += it[i].price * it[i].qty; return s; }
long long totals(struct item* it, int n) {
  long long t = 0; for (int i = 0; i < n; ++i) { it[i].total = (long long)it[i].qty * 1000 / 7; t += it[i].total; } return t; }
int find(const struct item* it, int n, const char* name) {
  for (int i = 0; i < n; ++i) if (strcmp(it[i].name, name) == 0) return i; return -1; }
void copy(struct item* d, const struct item* s, int n) { memcpy(d, s, n * sizeof *d); memset(d, 0, 3); }
int kind(int c) { switch (c) { case 1: return 10; case 2: return 22; case 3: return 35; case 4: return 41;
  case 5: return 57; case 6: return 60; default: return c < 0 ? -c : c >> 3; } }
unsigned hash(const unsigned char* p, unsigned n) { unsigned h = 2166136261u; while (n--) h = (h ^ *p++) * 16777619u; return h; }
float ratio(float a, float b) { return b != 0 ? a / b : 0; }
long double ld(long double x, int n) { while (n-- > 0) x = x * 1.5L - 2; return x; }
int rounding(double x) { return (int)x + (int)(x * 3); }
unsigned long long shifts(unsigned long long a, int s) { return (a << s) ^ (a >> (s & 7)) ^ (unsigned long long)((long long)a >> 3); }
)");
  const auto obj = dir / "code.o";
  const std::string cmd = "gcc -m32 -O2 -c -o " + obj.string() + " " + src.string() + " 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "gcc -m32 is not available (Debian package gcc-multilib)";
  const auto text = veldorin::test::ReadElfSection(obj.string(), ".text");
  ASSERT_FALSE(text.bytes.empty());
  const auto r = test::CompareWithObjdump(text.bytes, 0, CodeMode::Bits32, kOutside32);
  EXPECT_GT(r.compared, 200u);
  EXPECT_EQ(r.lengthMismatches, 0u) << r.report;
  EXPECT_EQ(r.textMismatches, 0u) << r.report;
}

TEST(TDisAsm, OwnCode64MatchesObjdump) {
#ifdef __SANITIZE_ADDRESS__
  // The instrumented program's code is several times larger; the plain build compares it all,
  // and the fuzz and random-byte tests cover the decoder's memory safety here.
  GTEST_SKIP() << "the whole-program comparison runs in the plain build";
#endif
  const auto text = veldorin::test::ReadElfSection("/proc/self/exe", ".text");
  ASSERT_FALSE(text.bytes.empty());
  const auto r = test::CompareWithObjdump(text.bytes, 0, CodeMode::Bits64);
  EXPECT_GT(r.compared, 10000u);
  EXPECT_EQ(r.lengthMismatches, 0u) << r.report;
  EXPECT_EQ(r.textMismatches, 0u) << r.report;
}

TEST(TDisAsm, RandomBytesLengthsMatchObjdump) {
  for (const CodeMode mode : {CodeMode::Bits32, CodeMode::Bits64}) {
    std::mt19937 rng(mode == CodeMode::Bits32 ? 7 : 8);
    std::vector<uint8_t> code(100000);
    for (auto& b : code) b = static_cast<uint8_t>(rng());
    const auto r = test::CompareWithObjdump(code, 0, mode);
    EXPECT_GT(r.compared, 10000u);
    EXPECT_EQ(r.lengthMismatches, 0u) << r.report;
  }
}

TEST(TDisAsm, AgreesWithTheLengthDecoder) {
  // Wherever both decoders know the instruction (not a lone 32-bit prefix), they agree.
  std::mt19937 rng(9);
  std::vector<uint8_t> code(16);
  for (const CodeMode mode : {CodeMode::Bits32, CodeMode::Bits64}) {
    TDisAsm dis(mode);
    size_t disagree = 0;
    for (int round = 0; round < 100000; ++round) {
      for (auto& b : code) b = static_cast<uint8_t>(rng());
      size_t length;
      std::string text;
      if (!dis.DisassembleCode(code.data(), code.size(), 0, length, text)) continue;
      if (text == "lock" || text == "rep" || text == "repne" || text == "wait") continue;
      const size_t other = InstructionLength(code.data(), code.size(), mode);
      if (other != 0 && other != length && ++disagree < 5)
        ADD_FAILURE() << text << ": " << length << " vs " << other;
    }
    EXPECT_EQ(disagree, 0u);
  }
}

}  // namespace
}  // namespace veldorin::crash
