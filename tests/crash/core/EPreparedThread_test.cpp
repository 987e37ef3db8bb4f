// A thread's prepared memory against the kernel: its alternate stack is the one sigaltstack
// reports, with an inaccessible guard page below; its stack bounds hold its locals; and the
// stack copy a fault handler makes starts at the first readable page even from a stack pointer
// in the guard or far below the stack (an overflow), never faulting.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "crash/core/EMemoryMap.h"
#include "crash/core/EPreparedThread.h"

namespace veldorin::crash {
namespace {

// Runs `check` on a fresh thread that prepared its memory, then releases it.
template <class F>
void OnPreparedThread(F check) {
  std::thread thread([&] {
    PrepareCurrentThread();
    check();
    ReleasePreparedThread();
    EXPECT_EQ(PreparedThread(), nullptr);
    stack_t now{};
    sigaltstack(nullptr, &now);
    EXPECT_TRUE(now.ss_flags & SS_DISABLE);
  });
  thread.join();
}

TEST(PreparedThread, TheAlternateStackIsTheKernelsWithAGuardPageBelow) {
  OnPreparedThread([] {
    const TPreparedThread* block = PreparedThread();
    ASSERT_NE(block, nullptr);
    stack_t now{};
    ASSERT_EQ(sigaltstack(nullptr, &now), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(now.ss_sp), block->AltStackLow);
    EXPECT_EQ(now.ss_size, block->AltStackHigh - block->AltStackLow);
    const TMemoryMap map;
    EXPECT_FALSE(map.IsReadable(block->AltStackLow - 4096, 1));
    EXPECT_TRUE(map.IsReadable(block->AltStackLow, 1));
    volatile int local = 0;
    const auto at = reinterpret_cast<std::uintptr_t>(&local);
    EXPECT_LE(block->StackLow, at);
    EXPECT_LT(at, block->StackHigh);
  });
}

TEST(PreparedThread, TheCopyStartsAtTheStackPointerAndHoldsTheThreadsLocals) {
  OnPreparedThread([] {
    volatile std::uint64_t marker = 0x5EC0DE5EC0DE1234ULL;
    const auto sp = reinterpret_cast<std::uintptr_t>(&marker) & ~std::uintptr_t{15};
    ASSERT_TRUE(CopyStackSafely(sp, 0x1234));
    const TPreparedThread* block = PreparedThread();
    EXPECT_EQ(block->CopyStart, sp);
    EXPECT_EQ(block->CopyAddress, 0x1234u);
    EXPECT_GT(block->CopySize, 0u);
    EXPECT_LE(block->CopySize, kPreparedStackCopy);
    EXPECT_LE(block->CopyStart + block->CopySize, block->StackHigh);
    bool found = false;
    const std::uint64_t wanted = marker;
    for (std::size_t i = 0; i + 8 <= block->CopySize && !found; i += 8)
      found = std::memcmp(block->Copy + i, &wanted, 8) == 0;
    EXPECT_TRUE(found);
  });
}

// After an overflow the stack pointer lies in the guard, or below it: the copy starts where the
// thread's stack can be read.
TEST(PreparedThread, AStackPointerBelowTheStackCopiesFromItsFirstReadablePage) {
  OnPreparedThread([] {
    const TPreparedThread* block = PreparedThread();
    for (const std::uintptr_t below : {std::uintptr_t{16}, std::uintptr_t{4096}, std::uintptr_t{1} << 20}) {
      ASSERT_TRUE(CopyStackSafely(block->StackLow - below, 0));
      EXPECT_GE(block->CopyStart, block->StackLow) << below;
      EXPECT_EQ(block->CopySize, std::min<std::size_t>(kPreparedStackCopy, block->StackHigh - block->CopyStart));
    }
  });
}

}  // namespace
}  // namespace veldorin::crash
