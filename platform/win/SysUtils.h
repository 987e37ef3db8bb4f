// The exception classes the program's own code raises and catches, in the class library's
// hierarchy: Exception at the root, EAbort for silent exceptions, and EProgramExit for
// "the program ends" (it derives from EAbort so the crash reporter ignores it).
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace veldorin::win {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A silent exception: it unwinds without any message.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
 protected:
  explicit EAbort(const std::string& message) : Exception(message) {}
};

// Ends the program with an exit code. Library code throws it instead of calling exit(): the
// screen layer's event wrapper stops the event loop with the code, main() returns it.
class EProgramExit final : public EAbort {
 public:
  explicit EProgramExit(int code) : EAbort("Program exit"), code_(code) {}
  int Code() const { return code_; }
 private:
  int code_;
};

// A text that is not a number of the wanted kind.
class EConvertError final : public Exception {
 public:
  using Exception::Exception;
};

// A file that cannot be opened, read or written.
class EInOutError final : public Exception {
 public:
  using Exception::Exception;
};

// Hardware faults, turned into exceptions where they happen so the program can go on after the
// report. Each carries the faulting instruction's address.
class EExternal : public Exception {
 public:
  EExternal(const std::string& message, std::uintptr_t address)
      : Exception(message), address_(address) {}
  std::uintptr_t ExceptionAddress() const { return address_; }
 private:
  std::uintptr_t address_;
};

class EAccessViolation final : public EExternal {
 public:
  using EExternal::EExternal;
};

class EStackOverflow final : public EExternal {
 public:
  using EExternal::EExternal;
};

class EDivByZero final : public EExternal {
 public:
  using EExternal::EExternal;
};

class EIntOverflow final : public EExternal {
 public:
  using EExternal::EExternal;
};

class EPrivilege final : public EExternal {
 public:
  using EExternal::EExternal;
};

// Any other fault (a bus error, an illegal instruction, a floating-point trap).
class EExternalException final : public EExternal {
 public:
  using EExternal::EExternal;
};

// Compares two names without regard to ASCII case (field, parameter and file names).
bool SameText(std::string_view a, std::string_view b);

// The class library's strict text-to-integer conversion: optional sign, decimal digits or a
// hexadecimal number written "$FF" or "0xFF", nothing else (no blanks). Out of the 32-bit range
// is an error rather than a silent wrap.
int StrToInt(const std::string& text);

}  // namespace veldorin::win
