// Pausing threads for a report, in this process: a thread busy in the program's own code and one
// that keeps calling the C library's allocator, stdio and the loader are paused (the second only
// where it holds none of their locks: this thread allocates, prints and loads a library while
// they stand still), they go on after the pause, and a thread waiting in the kernel is paused in
// its wait, which is neither cut short nor broken.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <ostream>
#include <string>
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

// A thread that has the pause signal blocked when it is asked, as one has that a busy machine
// keeps in the handler of an earlier asking, is asked again and paused once it lets the signal
// in: it is not left running for the rest of the pause. Here the thread leaves the first asking
// unanswered and lets the signal in at the next one.
bool PauseSignalPending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, ThreadPauseSignal()) == 1;
}

TEST(ThreadPause, AThreadThatBlocksTheSignalForAMomentIsPausedOnceItLetsItIn) {
  TWorker worker;
  std::atomic<bool> blocked{false};
  worker.Thread = std::thread([&] {
    sigset_t pause;
    sigemptyset(&pause);
    sigaddset(&pause, ThreadPauseSignal());
    pthread_sigmask(SIG_BLOCK, &pause, nullptr);
    worker.Id = ThreadId();
    blocked = true;
    // Running all the while, so that it is asked.
    const auto bound = std::chrono::steady_clock::now() + 10s;
    while (!PauseSignalPending() && std::chrono::steady_clock::now() < bound) {
    }
    const timespec now{0, 0};
    sigtimedwait(&pause, nullptr, &now);
    while (!PauseSignalPending() && std::chrono::steady_clock::now() < bound) {
    }
    pthread_sigmask(SIG_UNBLOCK, &pause, nullptr);
    Compute(worker);
  });
  while (!blocked) std::this_thread::sleep_for(1ms);
  {
    const TThreadPause pause({worker.Id}, 5s);
    EXPECT_EQ(pause.Paused(), std::vector<pid_t>{worker.Id});
    const std::uint64_t rounds = worker.Rounds;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(worker.Rounds, rounds);
  }
  const std::uint64_t rounds = worker.Rounds;
  std::this_thread::sleep_for(50ms);
  EXPECT_GT(worker.Rounds, rounds);
}

// A thread that waits in the kernel (a sleep, a poll, a condition variable, a read of a pipe) is
// paused where it waits, and its call ends as it would have without the pause: never cut short,
// never broken by the signal (no EINTR), with its own result. The calling thread is never paused.
struct TWaitCase {
  const char* Name;
  long (*Wait)(int pipe);  // waits about 400 ms (the pipe's byte comes then); its result
  long Result;
};

void PrintTo(const TWaitCase& c, std::ostream* out) { *out << c.Name; }

long Poll(int) { return poll(nullptr, 0, 400); }
long Select(int) {
  timeval time{0, 400000};
  return select(0, nullptr, nullptr, nullptr, &time);
}
long EpollWait(int) {
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  const long result = epoll_wait(epoll, &event, 1, 400);
  close(epoll);
  return result;
}
long Condition(int) {
  std::mutex lock;
  std::condition_variable never;
  std::unique_lock held(lock);
  return never.wait_until(held, std::chrono::steady_clock::now() + 400ms) == std::cv_status::timeout ? 0 : 1;
}
long ReadPipe(int pipe) {
  char byte = 0;
  return read(pipe, &byte, 1);
}

const TWaitCase kWaits[] = {
    {"usleep", [](int) -> long { return usleep(400000); }, 0},
    {"clock_nanosleep", [](int) -> long {
       const timespec time{0, 400'000'000};
       return clock_nanosleep(CLOCK_MONOTONIC, 0, &time, nullptr);
     }, 0},
    {"poll", Poll, 0},
    {"select", Select, 0},
    {"epoll_wait", EpollWait, 0},
    {"condition_variable", Condition, 0},
    {"read", ReadPipe, 1},
};

class ThreadPauseInAWait : public ::testing::TestWithParam<TWaitCase> {};

TEST_P(ThreadPauseInAWait, HoldsTheThreadThereAndTheCallEndsAsItWouldHave) {
  const TWaitCase& c = GetParam();
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::atomic<pid_t> id{0};
  std::atomic<long> result{-2};
  std::atomic<int> error{0};
  std::atomic<long long> waited{0};
  const auto start = std::chrono::steady_clock::now();
  std::thread waiter([&] {
    id = ThreadId();
    errno = 0;
    result = c.Wait(fds[0]);
    error = errno;
    waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  });
  while (id == 0) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  {
    const TThreadPause pause({id, ThreadId()}, 1s);
    EXPECT_EQ(pause.Paused(), std::vector<pid_t>{id.load()});
    std::this_thread::sleep_for(100ms);
  }
  std::this_thread::sleep_until(start + 400ms);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  waiter.join();
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(result, c.Result) << std::strerror(error);
  EXPECT_GE(waited, 390);
}

INSTANTIATE_TEST_SUITE_P(Waits, ThreadPauseInAWait, ::testing::ValuesIn(kWaits),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace veldorin::crash
