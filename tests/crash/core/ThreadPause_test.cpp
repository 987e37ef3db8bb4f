// Pausing threads for a report, in this process: a thread busy in the program's own code and one
// that keeps calling the C library's allocator, stdio and the loader are paused (the second only
// where it holds none of their locks: this thread allocates, prints and loads a library while
// they stand still), they go on after the pause, and a sleeping thread's sleep is not cut short.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "crash/core/EThreadPause.h"

namespace veldorin::crash {
namespace {

using namespace std::chrono_literals;

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

struct TWorker {
  std::atomic<bool> Stop{false};
  std::atomic<pid_t> Id{0};
  std::atomic<std::uint64_t> Rounds{0};
  std::thread Thread;
  ~TWorker() {
    Stop = true;
    if (Thread.joinable()) Thread.join();
  }
};

__attribute__((noinline)) void Compute(TWorker& w) {
  w.Id = ThreadId();
  while (!w.Stop) {
    volatile std::uint64_t sink = 0;
    for (int i = 0; i < 1000; ++i) sink = sink + static_cast<std::uint64_t>(i);
    w.Rounds.fetch_add(1);
  }
}

__attribute__((noinline)) void UseLibraries(TWorker& w) {
  w.Id = ThreadId();
  while (!w.Stop) {
    void* block = std::malloc(100 + w.Rounds % 5000);
    std::fprintf(stderr, "%s", "");
    if (void* library = dlopen("libm.so.6", RTLD_NOW)) dlclose(library);
    std::free(block);
    w.Rounds.fetch_add(1);
  }
}

void WaitForIds(const std::vector<TWorker*>& workers) {
  for (TWorker* w : workers)
    while (w->Id == 0 || w->Rounds == 0) std::this_thread::sleep_for(1ms);
}

TEST(ThreadPause, ThreadsStandStillWhilePausedAndGoOnAfter) {
  TWorker computing, calling;
  computing.Thread = std::thread([&] { Compute(computing); });
  calling.Thread = std::thread([&] { UseLibraries(calling); });
  WaitForIds({&computing, &calling});
  {
    const TThreadPause pause({computing.Id, calling.Id}, 5s);
    std::vector<pid_t> paused = pause.Paused();
    std::sort(paused.begin(), paused.end());
    std::vector<pid_t> expected{computing.Id, calling.Id};
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(paused, expected);
    const std::uint64_t a = computing.Rounds, b = calling.Rounds;
    // What a report does meanwhile: none of it waits for the paused threads.
    for (int i = 0; i < 200; ++i) std::free(std::malloc(64 + i * 300));
    std::fprintf(stderr, "%s", "");
    void* library = dlopen("libz.so.1", RTLD_NOW);
    if (library) dlclose(library);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(computing.Rounds, a);
    EXPECT_EQ(calling.Rounds, b);
  }
  const std::uint64_t a = computing.Rounds, b = calling.Rounds;
  std::this_thread::sleep_for(50ms);
  EXPECT_GT(computing.Rounds, a);
  EXPECT_GT(calling.Rounds, b);
}

TEST(ThreadPause, ASleepingThreadIsNotWokenAndTheCallingThreadIsNeverPaused) {
  std::atomic<pid_t> id{0};
  std::atomic<int> result{1};
  std::atomic<long long> slept{0};
  std::thread sleeper([&] {
    id = ThreadId();
    const auto start = std::chrono::steady_clock::now();
    result = usleep(400000);
    slept = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  });
  while (id == 0) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  {
    const TThreadPause pause({id, ThreadId()}, 100ms);
    EXPECT_TRUE(pause.Paused().empty());
    std::this_thread::sleep_for(100ms);
  }
  sleeper.join();
  EXPECT_EQ(result, 0);
  EXPECT_GE(slept, 390);
}

}  // namespace
}  // namespace veldorin::crash
