#include "crash/core/EHandledCache.h"

namespace veldorin::crash {

std::optional<THandledResult> THandledResultCache::Lookup(const std::type_info* exceptionClass,
                                                          std::uintptr_t address,
                                                          std::uintptr_t frame) const {
  std::lock_guard guard(lock_);
  for (const THandledResult& e : entries_) {
    const bool sameClass = e.ExceptionClass == exceptionClass ||
                           (e.ExceptionClass && exceptionClass && *e.ExceptionClass == *exceptionClass);
    if (e.ExceptionAddress == address && sameClass && e.FramePointer == frame) return e;
  }
  return std::nullopt;
}

void THandledResultCache::Add(const THandledResult& result) {
  std::lock_guard guard(lock_);
  if (entries_.size() >= kCapacity) entries_.pop_front();
  entries_.push_back(result);
}

std::size_t THandledResultCache::Count() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

}  // namespace veldorin::crash
