// The call forms of the stack scan over byte fixtures: the nine 32-bit forms and their
// near-misses, and the x86-64 forms as GNU as encodes them (objdump gives each length).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "crash/report/ECallForms.h"
#include "tests/crash/report/FakeMemory.h"
#include "tests/support/Command.h"

namespace veldorin::crash {
namespace {

using test::TFakeMemory;

// Each 32-bit case copies its seven bytes to offset 16 of this block, so the return address R is
// kCode + 23; a zero rel32 in the E8 case therefore targets R itself, which lies in this readable
// block.
constexpr std::uintptr_t kCode = 0x401000;  // the fixture's code block
// The FF 15 case's absolute operand 0x00500000 lands here, while its near-miss uses 0x00600000,
// which no fixture ever puts.
constexpr std::uintptr_t kData = 0x500000;  // a readable data block

// Back counts from R back to the call's first byte; for example, FF 90 d32 starts at index 1 of
// the seven bytes, so Back = 7 - 1 = 6.
struct Case32 {
  const char* Name;
  std::vector<std::uint8_t> Before;  // the 7 bytes before the return address
  int Back;                          // expected call site: R - Back; 0 = no call
};

// Filler 0x90 keeps the other forms from matching by accident.
const Case32 kCases32[] = {
    {"E8 rel32 to readable code", {0x90, 0x90, 0xE8, 0x00, 0x00, 0x00, 0x00}, 5},
    {"FF D0 call eax", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0xD0}, 2},
    {"FF D7 call edi", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0xD7}, 2},
    {"FF 10 call [eax]", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0x10}, 2},
    {"FF 17 call [edi]", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0x17}, 2},
    {"FF 50 d8 after 8B at Q+2", {0x90, 0x90, 0x8B, 0x00, 0xFF, 0x50, 0x08}, 3},
    {"FF 56 d8 after 8B at Q+1", {0x90, 0x8B, 0x46, 0x90, 0xFF, 0x56, 0x08}, 3},
    {"FF 90 d32 in range", {0x90, 0xFF, 0x90, 0x00, 0x40, 0x00, 0x00}, 6},
    {"FF 97 d32 negative in range", {0x90, 0xFF, 0x97, 0x00, 0xC0, 0xFF, 0xFF}, 6},
    {"FF 14 24 call [esp]", {0x90, 0x90, 0x90, 0x90, 0xFF, 0x14, 0x24}, 3},
    {"FF 54 24 d8 call [esp+d8]", {0x90, 0x90, 0x90, 0xFF, 0x54, 0x24, 0x10}, 4},
    {"FF 94 24 d32 call [esp+d32]", {0xFF, 0x94, 0x24, 0x00, 0x01, 0x00, 0x00}, 7},
    {"FF 15 abs32 to a readable pointer", {0x90, 0xFF, 0x15, 0x00, 0x00, 0x50, 0x00}, 6},
    // Near-misses.
    {"data, no call", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, 0},
    {"E8 to unreadable target", {0x90, 0x90, 0xE8, 0x00, 0x00, 0x00, 0x40}, 0},
    {"FF D0 one byte early", {0x90, 0x90, 0x90, 0x90, 0xFF, 0xD0, 0x90}, 0},
    {"FF 14 (no SIB 24)", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0x14}, 0},
    {"FF 15 as a 2-byte form", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0x15}, 0},
    {"FF 18 far call", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0x18}, 0},
    {"FF E0 jmp eax", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0xE0}, 0},
    {"FF 50 d8 without a load", {0x90, 0x90, 0x90, 0x90, 0xFF, 0x50, 0x08}, 0},
    {"FF 54 d8 is not the 50..57 register form", {0x90, 0x8B, 0x90, 0x90, 0xFF, 0x54, 0x08}, 0},
    {"FF 90 d32 out of range", {0x90, 0xFF, 0x90, 0x01, 0x40, 0x00, 0x00}, 0},
    {"FF 94 25 is not FF 94 24", {0xFF, 0x94, 0x25, 0x00, 0x01, 0x00, 0x00}, 0},
    {"FF 15 to an unreadable pointer", {0x90, 0xFF, 0x15, 0x00, 0x00, 0x60, 0x00}, 0},
};

// Each case gets fresh memory, so no bytes or blocks leak from one fixture into the next.
TEST(CallForms32, NineFormsFoundNearMissesRejected) {
  for (const Case32& c : kCases32) {
    TFakeMemory memory;
    // Unlike the fill inside Before, this fill surrounds the seven bytes, so nothing outside them
    // can complete a call form.
    std::vector<std::uint8_t> code(64, 0x90);
    std::copy(c.Before.begin(), c.Before.end(), code.begin() + 16);
    memory.Put(kCode, code);
    // The data block is put for every case, so the readable and unreadable pointer cases differ
    // only in their operand.
    memory.Put(kData, std::vector<std::uint8_t>(64, 0));
    const std::uintptr_t r = kCode + 16 + 7;
    const auto site = FindCallBefore(r, TCodeMode::X86, memory);
    if (c.Back == 0) {
      EXPECT_FALSE(site) << c.Name;
    } else {
      ASSERT_TRUE(site) << c.Name;
      EXPECT_EQ(site->Address, r - c.Back) << c.Name;
      // Direct is expected only for an E8 at index 2, that is, at R - 5; every other found form is
      // indirect.
      EXPECT_EQ(site->Direct, c.Before[2] == 0xE8) << c.Name;
    }
  }
}

TEST(CallForms32, DirectCallTargetAndThunk) {
  TFakeMemory memory;
  std::vector<std::uint8_t> code(64, 0x90);
  // call +8 at 0x401010 (ends at 0x401015, so the target is 0x40101D): jmp [0x500000].
  const std::uint8_t call[] = {0xE8, 0x08, 0x00, 0x00, 0x00};
  std::copy(std::begin(call), std::end(call), code.begin() + 0x10);
  // FF 25 abs32 is jmp [0x00500000], placed exactly at the call's target 0x40101D.
  const std::uint8_t thunk[] = {0xFF, 0x25, 0x00, 0x00, 0x50, 0x00};
  std::copy(std::begin(thunk), std::end(thunk), code.begin() + 0x1D);
  memory.Put(kCode, code);
  // The little-endian pointer 0x00401030 at kData is kCode + 0x30, which the thunk follow must
  // return.
  memory.Put(kData, {0x30, 0x10, 0x40, 0x00});
  const auto site = FindCallBefore(kCode + 0x15, TCodeMode::X86, memory);
  ASSERT_TRUE(site);
  EXPECT_TRUE(site->Direct);
  EXPECT_EQ(site->Target, kCode + 0x1D);
  EXPECT_EQ(FollowJumpThunk(site->Target, TCodeMode::X86, memory), kCode + 0x30);
}

// Text is objdump's disassembly of the instruction and Bytes its encoding, in memory order.
struct Insn {
  std::string Text;
  std::vector<std::uint8_t> Bytes;
};

// Assembles one instruction per line with GNU as and reads each one's bytes back with objdump.
std::vector<Insn> Assemble(const std::vector<std::string>& lines) {
  // The process id keeps test processes that run at the same time from sharing one scratch
  // directory.
  const auto dir = std::filesystem::temp_directory_path() / ("callforms." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream s(dir / "forms.s");
    s << ".text\n";
    for (const auto& l : lines) s << l << "\n";
  }
  const auto as = veldorin::test::RunCommand("as --64 -o " + veldorin::test::ShellQuote((dir / "forms.o").string()) + " " +
                                   veldorin::test::ShellQuote((dir / "forms.s").string()) + " 2>&1");
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function; if as fails,
  // objdump finds no object, the result is empty and the caller's size assertion fails.
  EXPECT_EQ(as.exitCode, 0) << as.out;
  // A width of 16 keeps each instruction's bytes on one row instead of wrapping long encodings
  // onto continuation rows.
  const auto dump = veldorin::test::RunCommand("objdump -d --insn-width=16 " + veldorin::test::ShellQuote((dir / "forms.o").string()));
  std::filesystem::remove_all(dir);
  std::vector<Insn> out;
  std::istringstream in(dump.out);
  std::string row;
  while (std::getline(in, row)) {
    // Only instruction rows carry "address:\t"; headers, blank lines and section labels are
    // skipped.
    const auto colon = row.find(":\t");
    if (colon == std::string::npos) continue;
    const auto tab = row.find('\t', colon + 2);
    // The hex byte pairs lie between the tab after the colon and the next tab, which starts the
    // mnemonic.
    std::istringstream hex(row.substr(colon + 2, tab - colon - 2));
    Insn insn;
    for (std::string b; hex >> b;) insn.Bytes.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
    insn.Text = tab == std::string::npos ? "" : row.substr(tab + 1);
    out.push_back(insn);
  }
  return out;
}

// Each instruction sits at offset 16, so R is kCode + 16 + its length, and the site must be
// exactly its first byte.
TEST(CallForms64, EveryIndirectFormAsAssembled) {
  // Every ModRM class of FF /2, with and without REX (B and X bits), SIB and displacements.
  const std::vector<std::string> calls = {
      "call *%rax", "call *%rdi", "call *%r8", "call *%r15", "call *(%rax)", "call *(%rsi)", "call *(%r11)",
      "call *(%rsp)", "call *(%r12)", "call *(%rbp)", "call *(%r13)", "call *0x10(%rax)", "call *-8(%rbx)",
      "call *0x18(%r14)", "call *8(%rsp)", "call *8(%r12)", "call *0x400(%rax)", "call *-0x400(%r9)",
      "call *0x400(%rsp)", "call *0x400(%r12)", "call *(%rax,%rbx,8)", "call *(%r8,%r9,4)",
      "call *0x10(%rax,%rcx,8)", "call *0x1000(%rdx,%r10,2)", "call *0x100(,%rax,8)", "call *0x20(%rip)",
  };
  const auto assembled = Assemble(calls);
  ASSERT_EQ(assembled.size(), calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Insn& insn = assembled[i];
    TFakeMemory memory;
    // 0xCC fills the bytes around each instruction, so only the assembled bytes can form a call.
    std::vector<std::uint8_t> code(64, 0xCC);
    std::copy(insn.Bytes.begin(), insn.Bytes.end(), code.begin() + 16);
    memory.Put(kCode, code);
    const std::uintptr_t r = kCode + 16 + insn.Bytes.size();
    // A RIP-relative displacement counts from the instruction's end, so *0x20(%rip) reads its
    // pointer at R + 0x20; the other forms never read this word.
    memory.Put(r + 0x20, std::vector<std::uint8_t>(8, 0));  // the RIP-relative pointer
    const auto site = FindCallBefore(r, TCodeMode::X64, memory);
    ASSERT_TRUE(site) << calls[i] << " (" << insn.Text << ")";
    EXPECT_EQ(site->Address, kCode + 16) << calls[i] << " (" << insn.Text << ")";
    EXPECT_FALSE(site->Direct);
  }
}

TEST(CallForms64, NearMissesAsAssembled) {
  const std::vector<std::string> others = {
      "jmp *%rax", "jmp *(%rax)", "push (%rax)", "lcall *(%rax)", "inc %eax", "mov (%rax),%rax",
      "call *0x1000(%rip)",  // its pointer is not readable here
      "call *0x8000(%rax)",  // a displacement no vtable slot has
  };
  // The same layout is used, but no data block is put, so memory holds only the code block.
  const auto assembled = Assemble(others);
  ASSERT_EQ(assembled.size(), others.size());
  for (std::size_t i = 0; i < others.size(); ++i) {
    TFakeMemory memory;
    std::vector<std::uint8_t> code(64, 0xCC);
    std::copy(assembled[i].Bytes.begin(), assembled[i].Bytes.end(), code.begin() + 16);
    memory.Put(kCode, code);
    const std::uintptr_t r = kCode + 16 + assembled[i].Bytes.size();
    EXPECT_FALSE(FindCallBefore(r, TCodeMode::X64, memory)) << others[i];
  }
}

TEST(CallForms64, DirectCallThroughPltStub) {
  TFakeMemory memory;
  std::vector<std::uint8_t> code(0x40, 0xCC);
  // call rel32 at +0x10 to +0x20, where an IBT PLT stub jumps through a slot at kData.
  const std::uint8_t call[] = {0xE8, 0x0B, 0x00, 0x00, 0x00};
  std::copy(std::begin(call), std::end(call), code.begin() + 0x10);
  // endbr64 takes 4 bytes and F2 FF 25 disp32 takes 7, so RIP after the jump is kCode + 0x2B, and
  // the displacement makes it point at kData.
  const std::int32_t disp = static_cast<std::int32_t>(kData - (kCode + 0x20 + 4 + 1 + 6));
  std::uint8_t stub[] = {0xF3, 0x0F, 0x1E, 0xFA, 0xF2, 0xFF, 0x25, 0, 0, 0, 0};
  // The displacement is copied in host byte order, which is the little-endian order the stub needs
  // on x86.
  std::memcpy(stub + 7, &disp, 4);
  std::copy(std::begin(stub), std::end(stub), code.begin() + 0x20);
  memory.Put(kCode, code);
  // This target lies in no block that was put; the test expects FollowJumpThunk to return the
  // slot's value as read.
  const std::uintptr_t target = 0x7f0000001000;
  std::vector<std::uint8_t> slot(8);
  std::memcpy(slot.data(), &target, 8);
  memory.Put(kData, slot);
  const auto site = FindCallBefore(kCode + 0x15, TCodeMode::X64, memory);
  ASSERT_TRUE(site);
  EXPECT_TRUE(site->Direct);
  EXPECT_EQ(site->Address, kCode + 0x10);
  EXPECT_EQ(site->Target, kCode + 0x20);
  EXPECT_EQ(FollowJumpThunk(site->Target, TCodeMode::X64, memory), target);
}

TEST(CallForms, ReturnAddressAtTheStartOfReadableMemory) {
  TFakeMemory memory;
  memory.Put(kCode, {0xFF, 0xD0, 0x90});
  // Only 2 bytes lie before R: the 32-bit mode needs 7 and finds nothing; the 64-bit mode too.
  EXPECT_FALSE(FindCallBefore(kCode + 2, TCodeMode::X86, memory));
  EXPECT_FALSE(FindCallBefore(kCode + 2, TCodeMode::X64, memory));
  // A return address of 3 has only addresses 0 to 2 before it, none of them put in memory, so the
  // backward reads find nothing.
  EXPECT_FALSE(FindCallBefore(3, TCodeMode::X64, memory));
}

}  // namespace
}  // namespace veldorin::crash
