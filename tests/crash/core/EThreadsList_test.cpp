// The thread registry with real threads (the kernel's /proc/self/task is the reference for which
// are alive) and the owning report lists.
#include "crash/core/EThreadsList.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "crash/core/ELists.h"

namespace veldorin::crash {
namespace {

// A thread that reports its id and runs until released.
class ParkedThread final {
 public:
  // The thread publishes its kernel thread id under the lock and wakes the constructor, then
  // sleeps until released_ is set. thread_ is declared after the mutex, condition and flags, so
  // they exist before it starts.
  ParkedThread() : thread_([this] {
      std::unique_lock lock(m_);
      id_ = CurrentThreadId();
      cv_.notify_all();
      cv_.wait(lock, [this] { return released_; });
    }) {
    // The constructor blocks until the id is published, so Id() is valid as soon as the object
    // exists.
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return id_ != 0; });
  }
  ~ParkedThread() { Finish(); }
  ParkedThread(const ParkedThread&) = delete;
  ParkedThread& operator=(const ParkedThread&) = delete;
  pid_t Id() const { return id_; }
  // Lets the thread end and waits until the kernel no longer lists it.
  void Finish() {
    {
      // released_ is set under the lock so that the thread's wait cannot check the predicate and
      // then miss the notify.
      std::lock_guard lock(m_);
      released_ = true;
    }
    cv_.notify_all();
    // The joinable check makes the destructor's second Finish harmless after a test has already
    // called it.
    if (thread_.joinable()) thread_.join();
    while (std::filesystem::exists("/proc/self/task/" + std::to_string(id_))) std::this_thread::yield();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  pid_t id_ = 0;
  bool released_ = false;
  std::thread thread_;
};

TThreadRecord RecordOf(pid_t id) {
  TThreadRecord r;
  r.ThreadID = id;
  return r;
}

TEST(ThreadsList, PurgeRemovesEndedThreadsAdjacentOnesInOneCall) {
  ParkedThread a, b, c, d;
  TZorvakThreadsList registry;
  // Four threads are registered in order. Ending the two middle ones checks that a single purge
  // removes neighbouring dead entries and keeps a and d in their order.
  for (const ParkedThread* t : {&a, &b, &c, &d}) registry.Register(RecordOf(t->Id()));
  b.Finish();
  c.Finish();
  // Finish waits until /proc no longer lists the thread, so this check cannot race with the
  // thread's exit.
  EXPECT_FALSE(IsThreadAlive(b.Id()));
  EXPECT_TRUE(IsThreadAlive(a.Id()));
  EXPECT_EQ(registry.PurgeDeadThreads(), 2u);
  ASSERT_EQ(registry.Count(), 2u);
  EXPECT_EQ(registry.GetItem(0).ThreadID, a.Id());
  EXPECT_EQ(registry.GetItem(1).ThreadID, d.Id());
  // A second purge finds nothing more to remove.
  EXPECT_EQ(registry.PurgeDeadThreads(), 0u);
  EXPECT_TRUE(IsThreadAlive(CurrentThreadId()));
  // Thread id 0 is never reported alive.
  EXPECT_FALSE(IsThreadAlive(0));
}

TEST(ThreadsList, SearchesFindTheLaterRecord) {
  TZorvakThreadsList registry;
  registry.BeginWrite();
  // NewThreadRecord(true) adds the record to the registry and NewThreadRecord(false) does not:
  // three calls leave a count of 2. Both kinds start with kPriorityUnknown.
  TThreadRecord& first = registry.NewThreadRecord(true);
  first.ThreadID = 42;
  first.Handle = 1;
  first.ThreadObject = 9;
  TThreadRecord& second = registry.NewThreadRecord(true);
  second.ThreadID = 42;
  second.Handle = 2;
  second.ThreadObject = 9;
  TThreadRecord& loose = registry.NewThreadRecord(false);
  registry.EndWrite();
  EXPECT_EQ(loose.Priority, kPriorityUnknown);
  EXPECT_EQ(second.Priority, kPriorityUnknown);
  EXPECT_EQ(registry.Count(), 2u);
  // Id 42 appears twice and resolves to the later index 1. Handle 1 is only on the first record,
  // so it gives 0. ThreadObject 9 is on both, so it gives 1.
  EXPECT_EQ(registry.IndexOfThreadID(42), 1);
  EXPECT_EQ(registry.IndexOfHandle(1), 0);
  EXPECT_EQ(registry.IndexOfThreadObject(9), 1);
  EXPECT_EQ(registry.IndexOfThreadID(7), -1);
}

TEST(ThreadsList, SnapshotSharesNothingItCouldFree) {
  TZorvakThreadsList registry;
  TThreadRecord record = RecordOf(CurrentThreadId());
  auto stack = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  record.SavedStack = stack;
  registry.Register(record);
  // After this reset, only `stack` and the registry's record hold the buffer.
  record.SavedStack.reset();
  registry.Register(RecordOf(12345678));
  {
    // Copying a registry yields a snapshot whose records are separate objects. Deleting from it
    // leaves the registry's two records and their saved stack intact.
    TZorvakThreadsList snapshot(registry);
    EXPECT_TRUE(snapshot.IsSnapshot());
    ASSERT_EQ(snapshot.Count(), 2u);
    EXPECT_NE(&snapshot.GetItem(0), &registry.GetItem(0));
    snapshot.Delete(0);
  }
  ASSERT_EQ(registry.Count(), 2u);
  ASSERT_TRUE(registry.GetItem(0).SavedStack);
  EXPECT_EQ(*registry.GetItem(0).SavedStack, (std::vector<std::uint8_t>{1, 2, 3}));
  // The record carrying this thread's id was at index 0; removing it leaves the other one.
  registry.RemoveCurrentThread();
  ASSERT_EQ(registry.Count(), 1u);
  EXPECT_EQ(registry.GetItem(0).ThreadID, 12345678);
  // A use count of 1 means only the local `stack` still holds the buffer.
  EXPECT_EQ(stack.use_count(), 1);  // the registry released its copy with the record
}

// Row counts its live instances in a static counter, so the test can see when the list destroys a
// record.
struct Row {
  std::string name;
  static inline int alive = 0;
  explicit Row(std::string n) : name(std::move(n)) { ++alive; }
  ~Row() { --alive; }
};

TEST(ReportLists, OwnTheirRecords) {
  {
    TOwningList<Row> list;
    list.Add(std::make_unique<Row>("a"));
    list.Add(std::make_unique<Row>("b"));
    list.Add(std::make_unique<Row>("c"));
    EXPECT_EQ(Row::alive, 3);
    // Deleting index 1 destroys "b" at once and shifts "c" down to index 1.
    list.Delete(1);
    EXPECT_EQ(Row::alive, 2);
    EXPECT_EQ(list[1].name, "c");
    EXPECT_THROW(list.Delete(5), std::out_of_range);
    EXPECT_THROW(list.Add(nullptr), std::invalid_argument);
  }
  // Leaving the scope destroys the two remaining rows along with the list.
  EXPECT_EQ(Row::alive, 0);
  TZorvakFunctionsList functions;
  functions.Add(std::make_unique<TZorvakFunctionInfo>(TZorvakFunctionInfo{"Main", 0x1000, 16}));
  functions.Clear();
  EXPECT_EQ(functions.Count(), 0u);
}

}  // namespace
}  // namespace veldorin::crash
