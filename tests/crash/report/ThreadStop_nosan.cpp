// Stopping a real second thread with the real-time signal: its registers and stack copy, a thread
// that blocks the signal (reported as not answering within the bound), one that has ended.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "crash/core/EThreadStop.h"
#include "crash/core/EThreadsList.h"

namespace veldorin::crash {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMarker = 0x5A5A1919C0DEF00Dull;

struct Parked {
  std::atomic<pid_t> Tid{0};
  std::atomic<bool> Release{false};
  std::atomic<std::uintptr_t> MarkerAt{0};
  bool BlockSignal = false;
};

void ParkedThread(Parked& p) {
  if (p.BlockSignal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, ThreadStopSignal());
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }
  volatile std::uint64_t marker = kMarker;  // on this thread's stack, above its stack pointer
  p.MarkerAt = reinterpret_cast<std::uintptr_t>(&marker);
  p.Tid = CurrentThreadId();
  while (!p.Release) std::this_thread::sleep_for(1ms);
  (void)marker;
}

TEST(ThreadStop, CopiesRegistersAndTheStackAndLetsTheThreadGoOn) {
  Parked p;
  std::thread t(ParkedThread, std::ref(p));
  while (p.Tid == 0) std::this_thread::yield();
  const TThreadCapture c = CaptureThread(p.Tid);
  ASSERT_EQ(c.Result, TThreadStopResult::Copied);
  EXPECT_EQ(c.StackPointer, static_cast<std::uintptr_t>(c.Registers[REG_RSP]));
  EXPECT_EQ(c.InstructionPointer, static_cast<std::uintptr_t>(c.Registers[REG_RIP]));
  EXPECT_GT(c.Stack.size(), 0u);
  EXPECT_LE(c.Stack.size(), kMaxThreadStackCopy);
  // The marker lies in the copy, at its own offset from the stack pointer.
  ASSERT_GT(p.MarkerAt.load(), c.StackPointer);
  const std::size_t offset = p.MarkerAt - c.StackPointer;
  ASSERT_LT(offset + 8, c.Stack.size());
  std::uint64_t copied;
  std::memcpy(&copied, c.Stack.data() + offset, 8);
  EXPECT_EQ(copied, kMarker);
  // A second capture works too: the thread went on.
  EXPECT_EQ(CaptureThread(p.Tid).Result, TThreadStopResult::Copied);
  p.Release = true;
  t.join();
}

TEST(ThreadStop, AThreadBlockingTheSignalIsNotWaitedFor) {
  Parked p;
  p.BlockSignal = true;
  std::thread t(ParkedThread, std::ref(p));
  while (p.Tid == 0) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  const TThreadCapture c = CaptureThread(p.Tid, 200ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(c.Result, TThreadStopResult::NotAnswering);
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 1500ms);
  // The pending signal is answered as a no-op once the thread unblocks it; the next capture of
  // another thread is unaffected.
  Parked q;
  std::thread u(ParkedThread, std::ref(q));
  while (q.Tid == 0) std::this_thread::yield();
  EXPECT_EQ(CaptureThread(q.Tid).Result, TThreadStopResult::Copied);
  q.Release = true;
  u.join();
  p.Release = true;
  t.join();
}

TEST(ThreadStop, AnEndedThreadIsNoThread) {
  std::atomic<pid_t> tid{0};
  std::thread t([&] { tid = CurrentThreadId(); });
  t.join();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CaptureThread(tid).Result, TThreadStopResult::NoThread);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
  EXPECT_EQ(CaptureThread(0).Result, TThreadStopResult::NoThread);
}

TEST(ThreadStop, TheCallingThreadCanCaptureItself) {
  const TThreadCapture c = CaptureThread(CurrentThreadId());
  ASSERT_EQ(c.Result, TThreadStopResult::Copied);
  int local = 0;
  EXPECT_LT(c.StackPointer, reinterpret_cast<std::uintptr_t>(&local));
}

}  // namespace
}  // namespace veldorin::crash
