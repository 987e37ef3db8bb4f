// The exception a report is about, as the reporter sees it: its run-time type, the object while
// it lives, its class name and message. Built at the throw (type and object, before the run-time
// owns them), from a std::exception_ptr, or from a hardware fault. Value type; any thread.
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>

namespace veldorin::crash {

struct TExceptionObject {
  const std::type_info* Type = nullptr;  // nullptr: no object (a freeze, a foreign raise)
  const void* Object = nullptr;          // valid only while the exception is in flight
  std::exception_ptr Pointer;            // when known
  std::string ClassName;                 // demangled; "" without a type
  std::string Message;                   // what(); "" for an object that carries none
  bool Language = false;                 // derives from the program's own exception root

  bool Empty() const { return Type == nullptr; }
  // The class or one of its bases has the name (compared as the class-name tests compare).
  bool InheritsFrom(std::string_view name) const;
};

// From a thrown object of the given type (at the throw, or inside a catch block).
TExceptionObject MakeExceptionObject(const std::type_info* type, const void* object);
// Only what a throw needs at once (type, object, whether it is the program's own); the class
// name and message, which cost a demangling and a copy, are left for Describe.
TExceptionObject QuickExceptionObject(const std::type_info* type, const void* object);
void Describe(TExceptionObject& exception);
// The object's type derives from the silent exception class.
bool IsAbortException(const TExceptionObject& exception);
// From an exception pointer; an empty pointer gives an empty object.
TExceptionObject MakeExceptionObject(const std::exception_ptr& pointer);

}  // namespace veldorin::crash
