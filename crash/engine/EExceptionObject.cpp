/*
 * Builds the reporter's description of a thrown object from either its type and address or a
 * std::exception_ptr. The quick form records only the type, the address and whether the object
 * derives from win::Exception. Describe then fills the class name and, for std::exception objects,
 * the message, once. Base checks use the run-time's catch matching, which moves the address onto
 * the base part.
 */
#include "crash/engine/EExceptionObject.h"

#include "crash/core/EClassNames.h"
#include "platform/win/SysUtils.h"

namespace veldorin::crash {
namespace {

// The object seen as a std::exception, when its type is one; the run-time's own catch matching
// adjusts the pointer to the base.
const std::exception* AsStdException(const std::type_info* type, const void* object) {
  if (!type || !object) return nullptr;
  void* adjusted = const_cast<void*>(object);
  // An outer pointer count of 1 matches the thrown object itself, as a catch by reference would,
  // and adjusts `adjusted` on success.
  if (typeid(std::exception).__do_catch(type, &adjusted, 1))
    return static_cast<const std::exception*>(adjusted);
  return nullptr;
}

bool DerivesFromRoot(const std::type_info* type, const void* object) {
  if (!type || !object) return false;
  void* adjusted = const_cast<void*>(object);
  return typeid(win::Exception).__do_catch(type, &adjusted, 1);
}

}  // namespace

bool TExceptionObject::InheritsFrom(std::string_view name) const {
  return Type && ObjectInheritsFrom(*Type, name);
}

TExceptionObject QuickExceptionObject(const std::type_info* type, const void* object) {
  TExceptionObject result;
  result.Type = type;
  result.Object = object;
  result.Language = DerivesFromRoot(type, object);
  return result;
}

void Describe(TExceptionObject& exception) {
  // A class name already set means the object was described, so the work runs only once.
  if (!exception.Type || !exception.ClassName.empty()) return;
  exception.ClassName = ClassName(*exception.Type);
  if (const std::exception* e = AsStdException(exception.Type, exception.Object)) exception.Message = e->what();
}

bool IsAbortException(const TExceptionObject& exception) {
  if (!exception.Type) return false;
  // With no object to match against, the test falls back to the class name.
  if (!exception.Object) return exception.InheritsFrom("EAbort");
  void* adjusted = const_cast<void*>(exception.Object);
  return typeid(win::EAbort).__do_catch(exception.Type, &adjusted, 1);
}

TExceptionObject MakeExceptionObject(const std::type_info* type, const void* object) {
  TExceptionObject result = QuickExceptionObject(type, object);
  Describe(result);
  return result;
}

TExceptionObject MakeExceptionObject(const std::exception_ptr& pointer) {
  if (!pointer) return {};
  const std::type_info* type = pointer.__cxa_exception_type();
  const void* object = nullptr;
  try {
    // The object's address is only reachable through a catch. Only std::exception subclasses give
    // one, and dynamic_cast to void yields the most-derived start. Anything else keeps a null
    // object, so it gets no message.
    std::rethrow_exception(pointer);
  } catch (const std::exception& e) {
    object = dynamic_cast<const void*>(&e);
  } catch (...) {
  }
  TExceptionObject result = MakeExceptionObject(type, object);
  if (!object) result.Object = nullptr;
  // Holding the pointer keeps the thrown object alive for the report.
  result.Pointer = pointer;
  return result;
}

}  // namespace veldorin::crash
