// Trampolines built for code at one address and placed at another, near (a 5-byte jump) and
// far (beyond rel32 reach), judged by objdump: every copied instruction names the same targets as
// it did in the code it was copied from.
#include "crash/core/ETrampoline.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/crash/core/TrampolineOracle.h"

namespace veldorin::crash {
namespace {

// kNear lies 0x12340 above the source, well within rel32 reach. kFar lies 0x300000000 (12 GiB)
// above it, beyond the ±2 GiB a rel32 covers.
constexpr uint64_t kSource = 0x555555558000;
constexpr uint64_t kNear = kSource + 0x12340;
constexpr uint64_t kFar = kSource + 0x300000000;

// Each case pairs routine bytes with the expected length copied for a 5-byte jump.
struct MovableCase {
  const char* name;
  std::vector<uint8_t> code;
  size_t copiedNear;  // whole instructions covering 5 bytes
};

TEST(BuildTrampoline, CopiesMeanWhatTheOriginalsMeant) {
  const MovableCase cases[] = {
      {"push rbp; mov rbp,rsp; sub rsp,0x20", {0x55, 0x48, 0x89, 0xE5, 0x48, 0x83, 0xEC, 0x20}, 8},
      {"test edi,edi; je out of the copy", {0x85, 0xFF, 0x74, 0x10, 0x8D, 0x47, 0x01, 0xC3}, 7},
      {"je inside the copy", {0x31, 0xC0, 0x74, 0x00, 0x48, 0x89, 0xE5, 0xC3}, 7},
      {"mov rax,[rip+disp]", {0x48, 0x8B, 0x05, 0x10, 0x20, 0x00, 0x00, 0xC3}, 7},
      {"call rel32 first", {0xE8, 0x00, 0x01, 0x00, 0x00, 0x01, 0xC0, 0xC3}, 5},
      {"jge rel32", {0x83, 0xFF, 0x0A, 0x0F, 0x8D, 0x40, 0x00, 0x00, 0x00, 0xC3}, 9},
      {"loop backwards", {0xE2, 0xF0, 0x48, 0x89, 0xE5, 0xC3}, 5},
      {"jmp rel32 is the whole routine", {0xE9, 0x00, 0x10, 0x00, 0x00}, 5},
      {"lock cmpxchg [rip+disp]", {0xF0, 0x48, 0x0F, 0xB1, 0x0D, 0x00, 0x01, 0x00, 0x00, 0xC3}, 9},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> code = c.code;
    // Sixteen 0xCC bytes follow each routine, so the decoder always has bytes past the copied
    // span.
    code.resize(code.size() + 16, 0xCC);
    TTrampolineCode near;
    // An empty string means success; otherwise the string holds the reason for refusing.
    ASSERT_EQ(BuildTrampoline(code.data(), code.size(), kSource, kNear, kNearJumpSize, near), "")
        << c.name;
    // For example, push rbp (1 byte), mov rbp,rsp (3) and sub rsp,0x20 (4) end at 1, 4 and 8; the
    // first end at or past 5 is 8.
    EXPECT_EQ(near.CopiedLength, c.copiedNear) << c.name;
    EXPECT_EQ(test::CompareRelocated(code, kSource, near.Bytes, kNear, near.CopiedLength), "")
        << c.name;
    // Far away every branch leaving the copy needs an absolute relay; a RIP-relative operand
    // cannot follow.
    TTrampolineCode far;
    const std::string farFailure =
        BuildTrampoline(code.data(), code.size(), kSource, kFar, kNearJumpSize, far);
    // Cases whose names contain "rip" hold a RIP-relative memory operand. From 12 GiB away its
    // 32-bit displacement cannot reach the data, so the builder must refuse and name the reason.
    if (std::string(c.name).find("rip") != std::string::npos) {
      EXPECT_NE(farFailure.find("RIP-relative"), std::string::npos) << c.name << ": " << farFailure;
      continue;
    }
    ASSERT_EQ(farFailure, "") << c.name;
    EXPECT_EQ(test::CompareRelocated(code, kSource, far.Bytes, kFar, far.CopiedLength), "") << c.name;
  }
}

TEST(BuildTrampoline, RefusesWhatCannotMove) {
  const struct {
    const char* name;
    std::vector<uint8_t> code;
    const char* why;
  } cases[] = {
      {"xor eax,eax; ret", {0x31, 0xC0, 0xC3, 0xCC, 0xCC, 0xCC}, "routine ends after 3 bytes"},
      {"jmp short first", {0xEB, 0x10, 0x90, 0x90, 0x90, 0x90}, "routine ends after 2 bytes"},
      {"call into the copy", {0xE8, 0xFB, 0xFF, 0xFF, 0xFF, 0xC3}, "call into the first bytes"},
      {"branch into an instruction", {0x74, 0x01, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3},
       "middle of an instruction"},
      {"unknown instruction", {0x0F, 0x04, 0x90, 0x90, 0x90, 0x90}, "does not know"},
      {"16-bit branch", {0x66, 0xE9, 0x10, 0x00, 0x90, 0x90, 0x90}, "16-bit"},
      {"too few bytes", {0x90, 0x90}, "does not know"},
  };
  for (const auto& c : cases) {
    TTrampolineCode out;
    const std::string why =
        BuildTrampoline(c.code.data(), c.code.size(), kSource, kNear, kNearJumpSize, out);
    // Each refusal message must contain its case's reason.
    EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    // A refusal leaves the output without any bytes.
    EXPECT_TRUE(out.Bytes.empty()) << c.name;
  }
}

TEST(EncodeJump, NearWhenInReachElseAbsolute) {
  // Within reach, the encoding is a single jmp rel32 whose decoded target is the destination.
  const auto near = EncodeJump(kSource, kNear);
  ASSERT_EQ(near.size(), kNearJumpSize);
  const auto lines = test::DisassembleAt(near, kSource);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].target, kNear);
  // Out of reach, it is jmp [rip+0] followed by the 8-byte absolute address at offset 6, after FF
  // 25 and a zero displacement.
  const auto far = EncodeJump(kSource, kFar);
  ASSERT_EQ(far.size(), kFarJumpSize);
  EXPECT_EQ(test::DisassembleAt(far, kSource)[0].text.find("jmp    QWORD PTR [rip+0x0]"), 0u);
  uint64_t literal;
  std::memcpy(&literal, far.data() + 6, 8);
  EXPECT_EQ(literal, kFar);
  // The reach is exact: the last byte a rel32 reaches and the first it does not.
  EXPECT_TRUE(InRel32Reach(kSource, kSource + 0x7FFFFFFF));
  EXPECT_FALSE(InRel32Reach(kSource, kSource + 0x80000000));
  // Downward the reach goes one byte further, to -0x80000000, the smallest 32-bit signed value.
  EXPECT_TRUE(InRel32Reach(kSource, kSource - 0x80000000));
}

}  // namespace
}  // namespace veldorin::crash
