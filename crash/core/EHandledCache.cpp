/*
 * Keeps the answers in a fixed ring under one mutex. first_ indexes the oldest entry and count_
 * says how many entries are live. Each position is taken modulo kCapacity, so an add never
 * allocates.
 */
#include "crash/core/EHandledCache.h"

#include <new>

namespace veldorin::crash {

std::optional<THandledResult> THandledResultCache::Lookup(const std::type_info* exceptionClass,
                                                          std::uintptr_t address,
                                                          std::uintptr_t frame) const {
  std::lock_guard guard(lock_);
  for (std::size_t i = 0; i < count_; ++i) {
    // Scans from oldest to newest. With first_ 8 and count_ 4, i visits slots 8, 9, 0 and 1.
    const THandledResult& e = entries_[(first_ + i) % kCapacity];
    // The class by its identity: an entry may outlive the module that defined its class.
    if (e.ExceptionAddress == address && e.ExceptionClass == exceptionClass && e.FramePointer == frame) return e;
  }
  return std::nullopt;
}

void THandledResultCache::Add(const THandledResult& result) {
  std::lock_guard guard(lock_);
  if (count_ == kCapacity) {
    // The oldest goes; the new one goes last.
    entries_[first_] = result;
    first_ = (first_ + 1) % kCapacity;
    return;
  }
  entries_[(first_ + count_) % kCapacity] = result;
  ++count_;
}

void THandledResultCache::Clear() {
  std::lock_guard guard(lock_);
  // Only the counters reset; the old entries stay in the array but are no longer reachable.
  first_ = 0;
  count_ = 0;
}

void THandledResultCache::ResetInForkChild() {
  // The old mutex is neither unlocked nor destroyed: a new one is built over its storage.
  new (&lock_) std::mutex();
  first_ = 0;
  count_ = 0;
}

THandledResultCache& HandledResultCache() {
  static THandledResultCache cache;
  return cache;
}

std::size_t THandledResultCache::Count() const {
  std::lock_guard guard(lock_);
  return count_;
}

}  // namespace veldorin::crash
