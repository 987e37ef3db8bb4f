/*
 * Keeps each record as its own heap object, so a reference from GetItem or NewThreadRecord stays
 * valid while the vector grows, though not after that record is deleted. Register,
 * RemoveCurrentThread and PurgeDeadThreads take the write lock themselves; NewThreadRecord, Delete
 * and the IndexOf searches expect the caller to hold it. On a snapshot made by the copy
 * constructor, BeginRead to EndWrite do nothing.
 */
#include "crash/core/EThreadsList.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>

#include "crash/core/ELeakExempt.h"

namespace veldorin::crash {

bool IsThreadAlive(pid_t threadId) {
  if (threadId <= 0) return false;
  // Signal 0 only checks the thread. A result of 0 means it exists in this process, and EPERM
  // means it exists but may not be signalled. Any other error, such as ESRCH for an ended thread,
  // counts as dead.
  if (syscall(SYS_tgkill, getpid(), threadId, 0) == 0) return true;
  return errno == EPERM;
}

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Each record is copied into a new heap object, and SavedStack is a shared_ptr, so the snapshot
// and the registry share the same stack bytes. The read lock is released on the throwing path as
// well as the normal one.
TZorvakThreadsList::TZorvakThreadsList(const TZorvakThreadsList& source) : isCopy_(true) {
  source.BeginRead();
  try {
    items_.reserve(source.items_.size());
    for (const auto& record : source.items_) items_.push_back(std::make_unique<TThreadRecord>(*record));
  } catch (...) {
    source.EndRead();
    throw;
  }
  source.EndRead();
}

TThreadRecord& TZorvakThreadsList::NewThreadRecord(bool add) {
  const TLeakExempt exempt;  // the registry's own
  auto record = std::make_unique<TThreadRecord>();
  TThreadRecord& ref = *record;
  if (add) items_.push_back(std::move(record));
  else loose_ = std::move(record);
  return ref;
}

void TZorvakThreadsList::Register(const TThreadRecord& record) {
  std::unique_lock guard(lock_);
  const TLeakExempt exempt;  // the registry's own, for the thread's life
  items_.push_back(std::make_unique<TThreadRecord>(record));
}

namespace {

template <typename Items, typename Pred>
int IndexFromLast(const Items& items, Pred pred) {
  // Counts i down from size-1 to 0, so an empty vector gives -1 without being indexed. The most
  // recently added match is the one found.
  for (std::size_t i = items.size(); i-- > 0;)
    if (pred(*items[i])) return static_cast<int>(i);
  return -1;
}

}  // namespace

int TZorvakThreadsList::IndexOfThreadID(pid_t id) const {
  return IndexFromLast(items_, [&](const TThreadRecord& r) { return r.ThreadID == id; });
}

int TZorvakThreadsList::IndexOfHandle(std::uintptr_t handle) const {
  return IndexFromLast(items_, [&](const TThreadRecord& r) { return r.Handle == handle; });
}

int TZorvakThreadsList::IndexOfThreadObject(std::uintptr_t object) const {
  return IndexFromLast(items_, [&](const TThreadRecord& r) { return r.ThreadObject == object; });
}

void TZorvakThreadsList::Delete(std::size_t index) {
  if (index >= items_.size()) throw std::out_of_range("thread registry index out of range");
  // The saved stack copy is shared: a snapshot or another module's registry keeps its own
  // reference, so releasing ours never frees a copy still in use.
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TZorvakThreadsList::RemoveCurrentThread() {
  std::unique_lock guard(lock_);
  const int index = IndexOfThreadID(CurrentThreadId());
  if (index >= 0) Delete(static_cast<std::size_t>(index));
}

std::size_t TZorvakThreadsList::PurgeDeadThreads() {
  std::unique_lock guard(lock_);
  std::size_t removed = 0;
  // Walks from the end so that erasing index i shifts only records that were already checked.
  for (std::size_t i = items_.size(); i-- > 0;) {
    if (!IsThreadAlive(items_[i]->ThreadID)) {
      Delete(i);
      ++removed;
    }
  }
  return removed;
}

void TZorvakThreadsList::BeginRead() const {
  if (!isCopy_) lock_.lock_shared();
}
void TZorvakThreadsList::EndRead() const {
  if (!isCopy_) lock_.unlock_shared();
}
void TZorvakThreadsList::BeginWrite() {
  if (!isCopy_) lock_.lock();
}
void TZorvakThreadsList::EndWrite() {
  if (!isCopy_) lock_.unlock();
}

}  // namespace veldorin::crash
