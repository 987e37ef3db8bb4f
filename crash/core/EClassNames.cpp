/*
 * Answers questions about a class name and its inheritance for a C++ type or a caught exception,
 * using only run-time type information. ClassName demangles a type's name and shortens the
 * program's own classes to their last component. NameMatches compares that name without regard to
 * case, either whole or by its last component. ObjectInheritsFrom walks the Itanium ABI base-class
 * records recursively. The exception helpers first take the thrown object's type from the
 * exception_ptr and then apply the same tests.
 */
#include "crash/core/EClassNames.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "crash/core/ECore.h"

namespace veldorin::crash {

namespace {

bool NameMatches(std::string_view full, std::string_view wanted) {
  // The wanted name is trimmed and upper-cased, for example " eabort" becomes "EABORT", which then
  // matches "EAbort" whole or "X::EAbort" after its last "::".
  const std::string w = UpperCaseAscii(Trim(wanted));
  const std::string f = UpperCaseAscii(full);
  if (f == w) return true;
  const auto colon = f.rfind("::");
  return colon != std::string::npos && f.substr(colon + 2) == w;
}

const std::type_info* TypeOf(const std::exception_ptr& exception) {
  // This is the libstdc++ accessor for the dynamic type of the thrown object. An empty pointer
  // yields nullptr instead.
  return exception ? exception.__cxa_exception_type() : nullptr;
}

}  // namespace

std::string ClassName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, which is why free is the deleter. When status is
  // non-zero the mangled name is used unchanged.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  std::string full = status == 0 && name ? name.get() : type.name();
  // The program's own classes go by their own names ("EConvertError"), as the filters and the
  // reports' readers know them; the program's namespaces are no part of them.
  if (full.starts_with("veldorin::") && full.find_first_of("<(") == std::string::npos)
    full.erase(0, full.rfind("::") + 2);
  return full;
}

bool IsObjectOfClassName(const std::type_info& type, std::string_view name) {
  return NameMatches(ClassName(type), name);
}

bool ObjectInheritsFrom(const std::type_info& type, std::string_view name) {
  if (IsObjectOfClassName(type, name)) return true;
  // A class with one public, non-virtual base at offset 0 carries a single base record.
  if (auto* single = dynamic_cast<const abi::__si_class_type_info*>(&type))
    return ObjectInheritsFrom(*single->__base_type, name);
  // Classes with several bases or with virtual bases list every base, and each one is searched. A
  // class without bases matches neither cast and ends with false.
  if (auto* multi = dynamic_cast<const abi::__vmi_class_type_info*>(&type)) {
    for (unsigned i = 0; i < multi->__base_count; ++i)
      if (ObjectInheritsFrom(*multi->__base_info[i].__base_type, name)) return true;
  }
  return false;
}

std::string ExceptionClassName(const std::exception_ptr& exception) {
  const std::type_info* type = TypeOf(exception);
  return type ? ClassName(*type) : "";
}

std::string ExceptionMessage(const std::exception_ptr& exception) {
  if (!exception) return "";
  try {
    // Rethrowing is the only way to reach what(). An object not derived from std::exception gives
    // "".
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "";
  }
}

bool ExceptionInheritsFrom(const std::exception_ptr& exception, std::string_view name) {
  const std::type_info* type = TypeOf(exception);
  return type && ObjectInheritsFrom(*type, name);
}

bool IsNotAbortException(const std::exception_ptr& exception) {
  // An empty pointer has no type and therefore counts as false here.
  return TypeOf(exception) && !ExceptionInheritsFrom(exception, "EAbort");
}

bool IsExternalException(const std::exception_ptr& exception) {
  return !ExceptionInheritsFrom(exception, "EExternal");
}

}  // namespace veldorin::crash
