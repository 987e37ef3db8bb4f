// TZorvakThreadsList: the registry of the threads the program started, so the core procedure can
// stop them and walk their stacks. One process-wide registry (created at reporter start-up);
// every change happens under its write lock, readers take a snapshot under the read lock and then
// work without locks. A snapshot has no lock of its own and shares the saved stack copies
// read-only, so freeing it never frees what the registry still holds. Any thread may call.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace veldorin::crash {

inline constexpr std::int32_t kPriorityUnknown = INT32_MIN;  // shown as "??"

struct TThreadRecord {
  pid_t ThreadID = 0;          // kernel thread id
  std::uintptr_t Handle = 0;   // pthread_t
  std::uintptr_t StartAddress = 0;
  std::int32_t Priority = kPriorityUnknown;
  std::uintptr_t ThreadObject = 0;  // the class library's thread object, when any
  std::uintptr_t StackBase = 0;     // set by the thread wrapper when the thread starts
  std::uintptr_t SavedExecute = 0;
  std::uintptr_t KeptThreadFunction = 0;
  std::uintptr_t KeptStartAddress = 0;
  std::uintptr_t Parameter = 0;
  // Copy of the creating thread's stack, from its stack pointer up to its stack base.
  std::shared_ptr<const std::vector<std::uint8_t>> SavedStack;
  std::uintptr_t SavedStackStart = 0;  // where the copied bytes lay on the creating thread's stack
  bool CopyNotOwned = false;  // the copy belongs to another module's registry
};

class TZorvakThreadsList final {
 public:
  TZorvakThreadsList() = default;
  // A snapshot of `source`, taken under its read lock.
  explicit TZorvakThreadsList(const TZorvakThreadsList& source);
  TZorvakThreadsList& operator=(const TZorvakThreadsList&) = delete;

  bool IsSnapshot() const { return isCopy_; }
  std::size_t Count() const { return items_.size(); }
  TThreadRecord& GetItem(std::size_t index) const { return *items_.at(index); }

  // A zeroed record with an unknown priority, added when `add` (the caller holds the write lock).
  TThreadRecord& NewThreadRecord(bool add);
  // Adds a record under the write lock.
  void Register(const TThreadRecord& record);
  // Search from the last record to the first; -1 when absent. The caller holds a lock.
  int IndexOfThreadID(pid_t id) const;
  int IndexOfHandle(std::uintptr_t handle) const;
  int IndexOfThreadObject(std::uintptr_t object) const;
  // Frees the record (the caller holds the write lock).
  void Delete(std::size_t index);
  // Deletes the calling thread's record under the write lock.
  void RemoveCurrentThread();
  // Removes, under the write lock, every record whose thread has ended; returns how many.
  std::size_t PurgeDeadThreads();

  void BeginRead() const;
  void EndRead() const;
  void BeginWrite();
  void EndWrite();

 private:
  std::vector<std::unique_ptr<TThreadRecord>> items_;
  std::unique_ptr<TThreadRecord> loose_;  // a record made without adding it
  mutable std::shared_mutex lock_;
  bool isCopy_ = false;
};

// The thread exists and has not ended (tgkill with signal 0).
bool IsThreadAlive(pid_t threadId);
pid_t CurrentThreadId();

}  // namespace veldorin::crash
