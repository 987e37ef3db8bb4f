// The length decoders against GNU objdump: random byte streams, a 32-bit system library and
// this test program's own x86-64 code. Lengths are compared at every offset where objdump
// starts an instruction it can decode and our decoder knows the opcode.
#include "crash/core/InstructionLength.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/ObjdumpOracle.h"

namespace veldorin::crash {
namespace {

struct Mismatch {
  size_t checked = 0;
  size_t bad = 0;
  std::string first;
};

Mismatch CompareWithObjdump(const std::vector<uint8_t>& code, CodeMode mode) {
  Mismatch m;
  const bool x64 = mode == CodeMode::Bits64;
  for (const auto& line : test::ObjdumpDisassemble(code, x64)) {
    if (line.text.find("(bad)") != std::string::npos) continue;
    // objdump folds a wait (9B) into the x87 instruction after it and shows a REX prefix that
    // a legacy prefix follows as an instruction of its own; both are separate bytes to us.
    size_t op = line.offset;
    while (op + 1 < code.size() && (std::string("\x26\x2e\x36\x3e\x64\x65\x66\x67\xf0\xf2\xf3")
                                        .find(static_cast<char>(code[op])) != std::string::npos))
      ++op;
    if (code[op] == 0x9B && line.text.find("fwait") == std::string::npos) continue;
    if (line.text.find("rex") != std::string::npos) continue;
    const size_t ours = InstructionLength(code.data() + line.offset, code.size() - line.offset, mode);
    if (ours == 0) continue;
    ++m.checked;
    if (ours != line.length) {
      if (m.bad++ < 5) {
        m.first += "\noffset " + std::to_string(line.offset) + " '" + line.text + "' objdump " +
                  std::to_string(line.length) + " ours " + std::to_string(ours) + " bytes:";
        for (size_t i = 0; i < 16 && line.offset + i < code.size(); ++i)
          m.first += " " + std::to_string(code[line.offset + i]);
      }
    }
  }
  return m;
}

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TEST(InstructionLength, RandomBytes32MatchObjdump) {
  const auto m = CompareWithObjdump(RandomBytes(200000, 1), CodeMode::Bits32);
  EXPECT_GT(m.checked, 30000u);
  EXPECT_EQ(m.bad, 0u) << m.first;
}

TEST(InstructionLength, RandomBytes64MatchObjdump) {
  const auto m = CompareWithObjdump(RandomBytes(200000, 2), CodeMode::Bits64);
  EXPECT_GT(m.checked, 30000u);
  EXPECT_EQ(m.bad, 0u) << m.first;
}

TEST(InstructionLength, SystemLibrary32MatchesObjdump) {
  const auto text = test::ReadElfSection("/lib32/libc.so.6", ".text");
  if (text.bytes.empty()) GTEST_SKIP() << "no 32-bit libc (Debian package libc6-i386)";
  const auto m = CompareWithObjdump(text.bytes, CodeMode::Bits32);
  EXPECT_GT(m.checked, 100000u);
  EXPECT_EQ(m.bad, 0u) << m.first;
}

TEST(InstructionLength, OwnCode64MatchesObjdump) {
  const auto text = test::ReadElfSection("/proc/self/exe", ".text");
  ASSERT_FALSE(text.bytes.empty());
  const auto m = CompareWithObjdump(text.bytes, CodeMode::Bits64);
  EXPECT_GT(m.checked, 10000u);
  EXPECT_EQ(m.bad, 0u) << m.first;
}

TEST(InstructionLength, NeverReadsPastTheBuffer) {
  // Every prefix of a long instruction is too short: the answer is 0, never a longer length.
  const std::vector<uint8_t> insn = {0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (size_t n = 0; n < insn.size(); ++n) {
    std::vector<uint8_t> cut(insn.begin(), insn.begin() + n);
    EXPECT_EQ(InstructionLength(cut.data(), cut.size(), CodeMode::Bits64), 0u) << n;
  }
  EXPECT_EQ(InstructionLength(insn.data(), insn.size(), CodeMode::Bits64), insn.size());
  EXPECT_EQ(InstructionLength(nullptr, 0, CodeMode::Bits32), 0u);
}

struct RoutineCase {
  const char* name;
  std::vector<uint8_t> code;
  size_t limit;
  CodeMode mode;
  size_t expected;
};

TEST(RoutineLength, EndsAtTheFirstReturn) {
  const RoutineCase cases[] = {
      {"push ebp; mov ebp,esp; pop ebp; ret", {0x55, 0x89, 0xE5, 0x5D, 0xC3, 0x90}, 6,
       CodeMode::Bits32, 5},
      {"ret 8", {0x90, 0xC2, 0x08, 0x00, 0x90}, 5, CodeMode::Bits32, 4},
      {"far returns", {0xCA, 0x04, 0x00}, 3, CodeMode::Bits32, 3},
      {"retf", {0x90, 0xCB}, 2, CodeMode::Bits32, 2},
      {"rep ret", {0xF3, 0xC3, 0x90}, 3, CodeMode::Bits64, 2},
      // leave (C9), les (C4), int3 (CC) and enter (C8) do not end a routine.
      {"leave is not an end", {0xC9, 0xC8, 0x10, 0x00, 0x00, 0xC3}, 6, CodeMode::Bits32, 6},
      {"C3 inside an immediate", {0xB8, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3}, 6, CodeMode::Bits32, 6},
      {"mov rax,imm64 then ret", {0x48, 0xB8, 0xC3, 0, 0, 0, 0, 0, 0, 0, 0xC3}, 11,
       CodeMode::Bits64, 11},
      {"no return within the limit", {0x90, 0x90, 0x90, 0xC3}, 3, CodeMode::Bits32, 3},
      {"limit 0", {0xC3}, 0, CodeMode::Bits32, 0},
      {"undecodable bytes give the limit", {0x0F, 0x04, 0xC3}, 3, CodeMode::Bits32, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RoutineLength(c.code.data(), c.limit, c.mode), c.expected) << c.name;
}

// A return by objdump's reading: ret, ret imm16, retf, retf imm16, with any prefix before it.
bool IsReturn(const std::string& text) {
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    if (w == "ret" || w == "retf") return true;
    if (w != "repz" && w != "rep" && w != "bnd" && w != "data16" && w.rfind("rex", 0) != 0 &&
        w != "notrack")
      return false;
  }
  return false;
}

TEST(RoutineLength, OwnFunctionsEndAtTheirFirstReturnAsObjdumpSees) {
  // Every function of this program with its size in the symbol table: the routine length is the
  // end of the first return objdump finds in it, or the whole function when it has none (a
  // tail call, a noreturn call). A rule that also stopped at C4-C9 (mov to memory with an
  // immediate, enter, leave) would stop early in many of them.
  const auto text = test::ReadElfSection("/proc/self/exe", ".text");
  const auto symtab = test::ReadElfSection("/proc/self/exe", ".symtab");
  const auto strtab = test::ReadElfSection("/proc/self/exe", ".strtab");
  ASSERT_FALSE(text.bytes.empty() || symtab.bytes.empty() || strtab.bytes.empty());
  const auto lines = test::ObjdumpDisassemble(text.bytes, true);
  size_t checked = 0, withOldEnds = 0, bad = 0;
  std::string first;
  for (size_t at = 0; at + sizeof(Elf64_Sym) <= symtab.bytes.size(); at += sizeof(Elf64_Sym)) {
    Elf64_Sym sym;
    std::memcpy(&sym, symtab.bytes.data() + at, sizeof sym);
    if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_size == 0) continue;
    if (sym.st_value < text.address || sym.st_value + sym.st_size > text.address + text.bytes.size())
      continue;
    const size_t begin = sym.st_value - text.address, end = begin + sym.st_size;
    auto line = std::lower_bound(lines.begin(), lines.end(), begin,
                                 [](const test::ObjdumpLine& l, size_t o) { return l.offset < o; });
    if (line == lines.end() || line->offset != begin) continue;  // objdump fell out of step here
    size_t expected = sym.st_size;
    bool clean = true, oldEnd = false;
    for (; line != lines.end() && line->offset < end; ++line) {
      if (line->text.find("(bad)") != std::string::npos) clean = false;
      const uint8_t op = text.bytes[line->offset];
      if (op >= 0xC4 && op <= 0xC9) oldEnd = true;
      if (IsReturn(line->text)) {
        expected = line->offset + line->length - begin;
        break;
      }
    }
    if (!clean) continue;
    ++checked;
    withOldEnds += oldEnd;
    const size_t ours = RoutineLength(text.bytes.data() + begin, sym.st_size, CodeMode::Bits64);
    if (ours != expected && bad++ < 5)
      first += "\n" + std::string(reinterpret_cast<const char*>(strtab.bytes.data() + sym.st_name)) +
               ": objdump " + std::to_string(expected) + " ours " + std::to_string(ours);
  }
  EXPECT_GT(checked, 1000u);
  EXPECT_GT(withOldEnds, 100u);
  EXPECT_EQ(bad, 0u) << first;
}

}  // namespace
}  // namespace veldorin::crash
