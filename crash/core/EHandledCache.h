// The handled-result cache: the last answers of the handled-exception test, so a rethrow of the
// same exception at the same place is not walked again. At most 10 entries; the oldest is dropped.
// Thread-safe (its own lock).
#pragma once
#include <cstdint>
#include <deque>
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
};

class THandledResultCache final {
 public:
  static constexpr std::size_t kCapacity = 10;
  // The entry of that address, class and frame.
  std::optional<THandledResult> Lookup(const std::type_info* exceptionClass,
                                       std::uintptr_t address, std::uintptr_t frame) const;
  void Add(const THandledResult& result);
  std::size_t Count() const;

 private:
  mutable std::mutex lock_;
  std::deque<THandledResult> entries_;
};

}  // namespace veldorin::crash
