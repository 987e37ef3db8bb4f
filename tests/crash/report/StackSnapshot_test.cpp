// The raise-time snapshot and the current-exception bookkeeping.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "crash/core/EMemory.h"
#include "crash/core/EThreadsList.h"
#include "crash/report/ECallStack.h"
#include "crash/report/EStackSnapshot.h"

namespace veldorin::crash {
namespace {

__attribute__((noinline)) std::uintptr_t SnapshotFromHere(std::uintptr_t address, bool own) {
  SnapshotStack(address, own);
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  asm volatile("" ::: "memory");
  return frame;
}

TEST(StackSnapshot, CopiesTheCallersStackUpToItsBaseAtMost100Kb) {
  SetRaiseStackPointer(0);
  volatile std::uint64_t marker = 0x1919191919191919ull;
  const std::uintptr_t frame = SnapshotFromHere(0x401234, true);
  const TStackSnapshot s = GetStackSnapshot();
  EXPECT_EQ(s.ThreadId, static_cast<std::uint32_t>(CurrentThreadId()));
  EXPECT_EQ(s.Address, 0x401234u - 5);
  EXPECT_LT(s.Start, frame) << "starts below the caller's frame";
  EXPECT_LE(s.Bytes.size(), kMaxStackScan);
  const std::uintptr_t base = GetThreadStackBase();
  EXPECT_EQ(s.Bytes.size(), std::min<std::size_t>(base - s.Start, kMaxStackScan));
  // The marker in this frame was copied where it lay.
  const auto at = reinterpret_cast<std::uintptr_t>(&marker);
  ASSERT_GT(at, s.Start);
  std::uint64_t copied = 0;
  std::memcpy(&copied, s.Bytes.data() + (at - s.Start), 8);
  EXPECT_EQ(copied, marker);

  // A saved stack pointer inside the stack is where the copy starts; one outside is ignored;
  // the address stays as given without the own-raise flag.
  SetRaiseStackPointer(at);
  SnapshotFromHere(0x401234, false);
  EXPECT_EQ(GetStackSnapshot().Start, at);
  EXPECT_EQ(GetStackSnapshot().Address, 0x401234u);
  SetRaiseStackPointer(base + 4096);
  SnapshotFromHere(0, true);
  EXPECT_LT(GetStackSnapshot().Start, frame);
  EXPECT_EQ(GetStackSnapshot().Address, 0u);
  SetRaiseStackPointer(0);
}

// Threads raising at once each keep their own copy: another thread's raise never replaces the
// stack a report of this thread will walk.
TEST(StackSnapshot, ARaiseOnAnotherThreadLeavesThisThreadsCopy) {
  SnapshotFromHere(0x500000, false);
  std::uint32_t other = 0, seenThere = 0;
  std::thread t([&] {
    other = static_cast<std::uint32_t>(CurrentThreadId());
    SnapshotFromHere(0x600000, false);
    seenThere = static_cast<std::uint32_t>(GetStackSnapshot().Address);
  });
  t.join();
  EXPECT_EQ(seenThere, 0x600000u);
  EXPECT_EQ(GetStackSnapshot().ThreadId, static_cast<std::uint32_t>(CurrentThreadId()));
  EXPECT_NE(GetStackSnapshot().ThreadId, other);
  EXPECT_EQ(GetStackSnapshot().Address, 0x500000u);
  SnapshotFromHere(0x700000, false);
  EXPECT_EQ(GetStackSnapshot().Address, 0x700000u);  // the next raise on this thread replaces it
}

TEST(CurrentException, CurrentAndLastValues) {
  int a = 0, b = 0;
  struct Step {
    const void* Object;
    std::uintptr_t Address;
    bool Own;
    const void* LastObject;
    std::uintptr_t LastAddress;
  };
  SetCurrentExceptionInfo(nullptr, 0, false);
  const Step steps[] = {
      {&a, 0x10, true, &a, 0x10},
      {nullptr, 0x20, false, &a, 0x10},  // a nil object leaves the last pair
      {&b, 0, false, &a, 0x10},          // so does a zero address
      {&b, 0x30, false, &b, 0x30},
      {nullptr, 0, false, &b, 0x30},     // the reset keeps the last pair
  };
  for (const Step& s : steps) {
    UpdateCurrentExceptionInfo(s.Object, s.Address, s.Own);
    const auto info = CurrentExceptionInfo();
    EXPECT_EQ(info.Object, s.Object);
    EXPECT_EQ(info.Address, s.Address);
    EXPECT_EQ(info.IsOwnRaise, s.Own);
    EXPECT_EQ(info.LastObject, s.LastObject);
    EXPECT_EQ(info.LastAddress, s.LastAddress);
  }
}

}  // namespace
}  // namespace veldorin::crash
