// TDisAsm: hand-picked cases, the long-mode forms, and differential tests against GNU objdump
// (lengths, texts and RIP-relative targets) over instructions generated from the whole opcode map
// of each mode, a gcc -m32 -O2 object, this program's and the C library's code and random bytes
// (normalisation in DisAsmOracle.h).
#include "crash/report/EDisAsm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <iostream>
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

TEST(TDisAsm, LongModeForms) {
  const Case cases[] = {
      {{0x6A, 0xFF}, "push    $FFFFFFFFFFFFFFFF", 2},  // byte immediate at the stack size
      {{0x48, 0x0F, 0xC7, 0x08}, "cmpxchg16b [rax]", 4},
      {{0x0F, 0xC7, 0x08}, "cmpxchg8b [rax]", 3},
      {{0x48, 0x0F, 0x07}, "sysretq", 3},
      {{0x48, 0xCB}, "retfq", 2},
      {{0x41, 0x90}, "xchg    r8d, eax", 2},
      {{0x90}, "nop", 1},
      {{0xC6, 0xF8, 0x05}, "xabort  $05", 3},
      {{0xC7, 0xF8, 0x10, 0x00, 0x00, 0x00}, "xbegin  $0000000000001016", 6},
      {{0x66, 0x0F, 0xAE, 0x30}, "clwb    [rax]", 4},
      {{0x66, 0x0F, 0xAE, 0x38}, "clflushopt [rax]", 4},
      {{0x66, 0x0F, 0xAE, 0xF1}, "tpause  ecx", 4},
      {{0x0F, 0xAE, 0x38}, "clflush [rax]", 3},
      {{0xF2, 0xE8, 0x00, 0x00, 0x00, 0x00}, "bnd call $0000000000001006", 6},
      {{0x3E, 0xFF, 0xE0}, "notrack jmp rax", 3},
      {{0xF0, 0xF2, 0x01, 0x00}, "lock xacquire add [rax], eax", 4},
      {{0xC5, 0xF8, 0x77}, "vzeroupper", 3},
      {{0xC5, 0xFD, 0x74, 0x0F}, "vpcmpeqb ymm1, ymm0, [rdi]", 4},
      {{0xC5, 0xFD, 0xD7, 0xC1}, "vpmovmskb eax, ymm1", 4},
      {{0xC4, 0x41, 0x7E, 0x6F, 0x06}, "vmovdqu ymm8, [r14]", 5},
      {{0xC4, 0xE3, 0x79, 0x4C, 0xC1, 0x20}, "vpblendvb xmm0, xmm0, xmm1, xmm2", 6},
      {{0xC4, 0xE2, 0x60, 0xF5, 0xC1}, "bzhi    eax, ecx, ebx", 5},
      {{0xC5, 0xF8, 0xC2, 0xC1, 0x04}, "vcmpneqps xmm0, xmm0, xmm1", 5},
      {{0x66, 0x0F, 0x38, 0x00, 0xC1}, "pshufb  xmm0, xmm1", 5},
      {{0x66, 0x0F, 0x3A, 0x63, 0xC1, 0x1A}, "pcmpistri xmm0, xmm1, $1A", 6},
      {{0x0F, 0x01, 0xD0}, "xgetbv", 3},
      {{0xC5, 0xFD}, "db      $C5", 1},  // cut short
  };
  TDisAsm dis(CodeMode::Bits64);
  for (const auto& c : cases) {
    size_t length = 0;
    std::string text;
    dis.DisassembleCode(c.bytes.data(), c.bytes.size(), 0x1000, length, text);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(length, c.length) << c.text;
  }
}

TEST(TDisAsm, RipRelativeTargetGoesToTheMemoryCallback) {
  TDisAsm dis(CodeMode::Bits64);
  std::vector<uint64_t> seen;
  dis.OnMemory = [&](uint64_t value, std::string& text) {
    seen.push_back(value);
    text += " <Data>";
  };
  // mov rax, [rip+0x10]; cmp dword ptr [rip-0x20], 0x12345678 (the immediate ends the instruction)
  const std::vector<uint8_t> load = {0x48, 0x8B, 0x05, 0x10, 0x00, 0x00, 0x00};
  const std::vector<uint8_t> compare = {0x81, 0x3D, 0xE0, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12};
  size_t length;
  std::string text;
  dis.DisassembleCode(load.data(), load.size(), 0x401000, length, text);
  EXPECT_EQ(text, "mov     rax, [rip+$0010 <Data>]");
  dis.DisassembleCode(compare.data(), compare.size(), 0x401000, length, text);
  EXPECT_EQ(text, "cmp     dword ptr [rip-$0020 <Data>], $12345678");
  EXPECT_EQ(seen, (std::vector<uint64_t>{0x401017, 0x401000 + 10 - 0x20}));
}

// Forms that the 32-bit tables do not define: SSE and later (through a 66 prefix), and
// instructions that reuse an opcode the tables read otherwise (the reg field of C6/C7, F3 before
// 0F BC/BD and 0F 1E, and the lock-elision, bound and no-track hints). They count for lengths only.
// objdump does not cut a short branch target to 16 bits under a 66 prefix (the processor does).
const std::vector<std::string> kOutside32 = {"xmm", "ymm", "bnd", "{", "tpause", "clwb", "clflushopt",
                                             "data16", "xbegin", "xabort", "tzcnt", "lzcnt", "endbr32",
                                             "notrack", "xacquire", "xrelease"};

void ExpectMatch(const test::DiffResult& r, size_t atLeast) {
  EXPECT_GT(r.compared, atLeast);
  EXPECT_EQ(r.lengthMismatches, 0u) << r.report;
  EXPECT_EQ(r.textMismatches, 0u) << r.report;
  EXPECT_EQ(r.ripMismatches, 0u) << r.report;
  // Instructions outside the tables (AVX-512 and rarer extensions) are listed, not compared.
  std::cout << r.compared << " compared, " << r.undefined << " not in the tables, " << r.ripChecked
            << " RIP targets checked, " << r.walkStrays << " off objdump's boundaries from the start\n";
}

// The whole-map and whole-library comparisons run in the plain build; under the sanitizers the
// instrumented decoder is several times slower, and the random-byte and fuzz tests cover its
// memory safety there.
#ifdef __SANITIZE_ADDRESS__
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the whole-map comparison runs in the plain build"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

// The generated map, then every mnemonic and operand form objdump reads from it as GNU as
// assembles it again (prepared on a second thread while the map is compared).
void CompareMapAndForms(CodeMode mode, uint64_t address, const std::vector<std::string>& skip, size_t atLeast,
                        size_t formsAtLeast) {
  const auto map = test::OpcodeMapCases(mode);
  auto assembled = std::async(std::launch::async, [&map, mode] {
    size_t forms = 0;
    auto bytes = test::AssembledForms(map, mode, forms);
    return std::make_pair(std::move(bytes), forms);
  });
  const auto r = test::CompareWithObjdump(map, address, mode, skip);
  ExpectMatch(r, atLeast);
  if (mode == CodeMode::Bits64) {
    EXPECT_GT(r.ripChecked, 10000u);
  }
  const auto [bytes, forms] = assembled.get();
  EXPECT_GT(forms, formsAtLeast);
  ExpectMatch(test::CompareWithObjdump(bytes, address, mode, skip), formsAtLeast * 3 / 4);
}

// The branch-target markers and crc32's source sizes (16 bits with a 66 prefix), as objdump
// reads them.
TEST(TDisAsm, MarkersAndCrc32SourceSizesMatchObjdump) {
  const std::vector<uint8_t> code = {
      0xF3, 0x0F, 0x1E, 0xFA,                    // endbr64
      0xF3, 0x0F, 0x1E, 0xFB,                    // endbr32
      0x66, 0xF2, 0x0F, 0x38, 0xF1, 0xC1,        // crc32 eax, cx
      0xF2, 0x0F, 0x38, 0xF1, 0xC1,              // crc32 eax, ecx
      0xF2, 0x48, 0x0F, 0x38, 0xF1, 0xC1,        // crc32 rax, rcx
      0xF2, 0x0F, 0x38, 0xF0, 0xC1,              // crc32 eax, cl
      0x66, 0xF2, 0x0F, 0x38, 0xF1, 0x43, 0x08,  // crc32 eax, word ptr [rbx+8]
      0xC3};
  const auto r = test::CompareWithObjdump(code, 0x1000, CodeMode::Bits64, {});
  EXPECT_EQ(r.compared, 8u) << r.report;
  EXPECT_EQ(r.textMismatches, 0u) << r.report;
  EXPECT_EQ(r.lengthMismatches, 0u) << r.report;
}

TEST(TDisAsm, OpcodeMapMatchesObjdump32) {
  SKIP_UNDER_SANITIZERS();
  CompareMapAndForms(CodeMode::Bits32, 0, kOutside32, 500000, 40000);
}

TEST(TDisAsm, OpcodeMapMatchesObjdump64) {
  SKIP_UNDER_SANITIZERS();
  CompareMapAndForms(CodeMode::Bits64, 0x400000, {}, 1000000, 50000);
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

// The whole text of this program and of the C library, at their link addresses.
TEST(TDisAsm, ProgramAndLibraryMatchObjdump) {
  SKIP_UNDER_SANITIZERS();
  struct Binary {
    const char* file;
    CodeMode mode;
    size_t atLeast;
  };
  const Binary binaries[] = {{"/proc/self/exe", CodeMode::Bits64, 10000},
                             {"/lib/x86_64-linux-gnu/libc.so.6", CodeMode::Bits64, 100000},
                             {"/lib32/libc.so.6", CodeMode::Bits32, 100000}};
  for (const auto& b : binaries) {
    SCOPED_TRACE(b.file);
    const auto text = veldorin::test::ReadElfSection(b.file, ".text");
    if (text.bytes.empty() && b.mode == CodeMode::Bits32) continue;  // 32-bit C library not installed
    ASSERT_FALSE(text.bytes.empty());
    const auto r = test::CompareWithObjdump(text.bytes, text.address, b.mode,
                                            b.mode == CodeMode::Bits32 ? kOutside32 : std::vector<std::string>{});
    ExpectMatch(r, b.atLeast);
    // A listing never loses its place in 64-bit code (the 32-bit tables lack SSE and later).
    if (b.mode == CodeMode::Bits64) {
      EXPECT_EQ(r.walkStrays, 0u);
    }
  }
}

TEST(TDisAsm, RandomBytesMatchObjdump) {
  for (const CodeMode mode : {CodeMode::Bits32, CodeMode::Bits64}) {
    std::mt19937 rng(mode == CodeMode::Bits32 ? 7 : 8);
    std::vector<uint8_t> code(100000);
    for (auto& b : code) b = static_cast<uint8_t>(rng());
    ExpectMatch(test::CompareWithObjdump(code, 0x10000, mode,
                                         mode == CodeMode::Bits32 ? kOutside32 : std::vector<std::string>{}),
                10000);
  }
  // Random VEX- and EVEX-coded instructions: C4, C5 and 62 with random payloads, and the
  // three-byte maps 66 0F 38 / 0F 3A.
  std::mt19937 rng(11);
  std::vector<uint8_t> code;
  const auto byte = [&rng] { return static_cast<uint8_t>(rng()); };
  while (code.size() < 150000) {
    const unsigned kind = rng() % 10;
    if (kind < 2) code.insert(code.end(), {0xC5, byte()});
    else if (kind < 4) code.insert(code.end(), {0xC4, static_cast<uint8_t>(0xE0 | (1 + rng() % 3)), byte()});
    else if (kind < 7) code.insert(code.end(), {0x62, byte(), byte(), byte()});
    else if (kind < 9) code.insert(code.end(), {0x66, 0x0F, static_cast<uint8_t>(rng() % 2 ? 0x38 : 0x3A)});
    for (unsigned n = 1 + rng() % 7; n > 0; --n) code.push_back(byte());
  }
  ExpectMatch(test::CompareWithObjdump(code, 0, CodeMode::Bits64), 10000);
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

// The encodings that objdump reads and the length decoder measures alike, but that the tables
// leave out, each with why: the listing shows the first byte as a "db" line and goes on with the
// next byte. Around them every instruction reads as objdump reads it, and no other is undefined.
TEST(TDisAsm, TheEncodingsItsTablesLeaveOutAreOneDbByteAndAllElseMatchesObjdump) {
  struct TGap {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* listed;  // today's line
    const char* why;
  };
  const char* const kNoSuchSegment = "segment registers 6 and 7 do not exist: the processor raises #UD, objdump writes \"?\"";
  const TGap gaps[] = {
      {"mov to segment register 6", {0x8E, 0xB2, 0xFA, 0xFF, 0x34, 0x7F}, "db      $8E", kNoSuchSegment},
      {"mov from segment register 7", {0x8C, 0xF7}, "db      $8C", kNoSuchSegment},
      {"fndisi", {0xDB, 0xE1}, "db      $DB", "8087 only: every later FPU runs it as a no-op"},
      {"fnsetpm", {0xDB, 0xE4}, "db      $DB", "80287 only: every later FPU runs it as a no-op"},
      {"0F 18 reserved nop, register form", {0x0F, 0x18, 0xCF}, "db      $0F",
       "the prefetch hints take memory; with a register the processor keeps it as a reserved no-op"},
  };
  constexpr size_t kNops = 8;
  std::vector<uint8_t> all;
  for (const auto& g : gaps) {
    SCOPED_TRACE(g.name);
    std::vector<uint8_t> code = g.bytes;
    code.insert(code.end(), kNops, 0x90);
    const auto objdump = veldorin::test::ObjdumpDisassemble(code, true);
    ASSERT_FALSE(objdump.empty());
    ASSERT_EQ(objdump[0].text.find("(bad)"), std::string::npos) << objdump[0].text;
    EXPECT_EQ(objdump[0].length, g.bytes.size()) << objdump[0].text;
    EXPECT_EQ(InstructionLength(code.data(), code.size(), CodeMode::Bits64), g.bytes.size());
    TDisAsm dis(CodeMode::Bits64);
    size_t length = 0;
    std::string text;
    EXPECT_FALSE(dis.DisassembleCode(code.data(), code.size(), 0, length, text)) << text;
    EXPECT_EQ(text, g.listed) << g.why;
    EXPECT_EQ(length, 1u) << g.why;
    all.insert(all.end(), code.begin(), code.end());
  }
  const auto r = test::CompareWithObjdump(all, 0x1000, CodeMode::Bits64);
  EXPECT_EQ(r.undefined, std::size(gaps)) << r.unknownReport;
  EXPECT_EQ(r.compared, std::size(gaps) * kNops);
  EXPECT_EQ(r.lengthMismatches, 0u) << r.report;
  EXPECT_EQ(r.textMismatches, 0u) << r.report;
}

}  // namespace
}  // namespace veldorin::crash
