// The errors of the hooking unit. what() is the message the reporter shows; Detail() says why,
// in words the internal warning adds after it.
#pragma once
#include <stdexcept>
#include <string>

namespace veldorin::crash {

class EHookError : public std::runtime_error {
 public:
  explicit EHookError(const std::string& message, std::string detail = {})
      : std::runtime_error(message), detail_(std::move(detail)) {}
  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};

// A null procedure address: "Cannot hook a null procedure ("NAME")."
class EProcNull : public EHookError {
 public:
  using EHookError::EHookError;
};

// A procedure, import or slot that could not be patched: "Cannot hook the procedure "NAME"."
class EHookingError : public EHookError {
 public:
  using EHookError::EHookError;
};

}  // namespace veldorin::crash
