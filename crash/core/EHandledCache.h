// The handled-result cache: the last answers of the handled-exception test, so a throw of the same
// class at the same place and depth is not walked again. At most 10 entries; the oldest is
// dropped. Thread-safe (its own lock); one process-wide cache serves the test.
#pragma once
#include <cstdint>
#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <typeinfo>

namespace veldorin::crash {

struct THandledResult {
  const std::type_info* ExceptionClass = nullptr;
  std::uintptr_t ExceptionAddress = 0;
  std::uintptr_t FramePointer = 0;
  bool Handled = false;
  std::uintptr_t HandlerAddress = 0;
  std::uint8_t OutKind = 0;
  std::uint8_t FirstFrameKind = 0;
  // Where the handler's frame keeps the address its call returns to, and that address: a later
  // throw takes the answer only while the slot still holds it (the same caller at that depth).
  std::uintptr_t ReturnSlot = 0;
  std::uintptr_t ReturnAddress = 0;
  std::uintptr_t RoutineStart = 0;  // of the handler's frame
  std::uint32_t ThreadId = 0;       // the thread whose stack the slot lies on
};

class THandledResultCache final {
 public:
  static constexpr std::size_t kCapacity = 10;
  // The entry of that address, class and frame.
  std::optional<THandledResult> Lookup(const std::type_info* exceptionClass,
                                       std::uintptr_t address, std::uintptr_t frame) const;
  void Add(const THandledResult& result);
  std::size_t Count() const;
  void Clear();
  // In the child of a fork: the lock another thread may have held is made afresh, the entries go.
  void ResetInForkChild();

 private:
  mutable std::mutex lock_;
  // A ring in place: a throw never allocates for it, and the leak detector never sees it.
  std::array<THandledResult, kCapacity> entries_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

// The handled test's cache.
THandledResultCache& HandledResultCache();

}  // namespace veldorin::crash
