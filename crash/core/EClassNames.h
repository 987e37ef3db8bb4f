// Class-name tests over C++ run-time type information. A class is known by its demangled name,
// so classes of other modules match; inheritance is checked by walking the type's bases as
// dynamic_cast does. Stateless; any thread may call.
#pragma once
#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>

namespace veldorin::crash {

// The demangled name of a type ("veldorin::win::EAbort").
std::string ClassName(const std::type_info& type);
// The type or one of its bases has the name: compared upper-cased and trimmed, either whole or
// as the last component after "::" ("EAbort" matches veldorin::win::EAbort).
bool ObjectInheritsFrom(const std::type_info& type, std::string_view name);
// The type itself has the name.
bool IsObjectOfClassName(const std::type_info& type, std::string_view name);

// The exception object's dynamic class name; "" for an empty pointer.
std::string ExceptionClassName(const std::exception_ptr& exception);
// The exception's message (what()); "" for an object that carries none.
std::string ExceptionMessage(const std::exception_ptr& exception);
bool ExceptionInheritsFrom(const std::exception_ptr& exception, std::string_view name);
// A real exception object that does not derive from "EAbort".
bool IsNotAbortException(const std::exception_ptr& exception);
// As the reporter has always answered it: the object does not derive from "EExternal".
bool IsExternalException(const std::exception_ptr& exception);

}  // namespace veldorin::crash
