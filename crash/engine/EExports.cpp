/*
 * Defines the C-linkage entry points that other modules find by name. The event wrappers pass the
 * shared exception record to the dispatcher's event functions and write each answer back through
 * the caller's out-pointer, holding a TExportedEventScope for the length of the call. The Call
 * hooks let another module's raise hook, fault handler and thread start, exit and resume hand
 * their data to this module's thread state and thread registry. ExportedEntryPoints pairs each
 * name with its function's address. Each event wrapper does nothing when the record or its
 * out-pointer is null.
 */
#include "crash/engine/EExports.h"

#include <string>
#include <vector>

#include "crash/engine/EDispatcher.h"
#include "crash/engine/EExceptionRecord.h"
#include "crash/engine/EModuleEvents.h"
#include "crash/engine/EThreadRegistry.h"
#include "crash/engine/EThreadState.h"
#include "crash/engine/EZorvakLogEvents.h"
#include "crash/core/InstructionLength.h"
#include "crash/report/EStackSnapshot.h"

// extern "C" keeps the symbol names unmangled, so they match the plain strings in the table. The
// used and default-visibility attributes keep each function in the dynamic symbol table even
// though nothing in this module calls it.
#define ZV_EXPORT extern "C" __attribute__((visibility("default"), used))

using veldorin::crash::TZorvakExceptionRecord;
namespace zv = veldorin::crash;

ZV_EXPORT void ZorvakLog_PasswordRequestEvent(const TZorvakExceptionRecord* record, std::string* password) {
  const zv::TExportedEventScope scope;
  if (record && password) *password = zv::PasswordRequest(*record);
}

// The module argument is ignored. The nested call opens its own event scope.
ZV_EXPORT void ZorvakLog_PasswordRequestEventEx(const TZorvakExceptionRecord* record, std::string* password,
                                                std::uintptr_t /*module*/) {
  ZorvakLog_PasswordRequestEvent(record, password);
}

ZV_EXPORT void ZorvakLog_ExceptionNotifyEvent(const TZorvakExceptionRecord* record, bool* handled) {
  const zv::TExportedEventScope scope;
  if (record && handled) *handled = zv::ExceptionNotify(*record, false, *handled);
}

ZV_EXPORT void ZorvakLog_HandledExceptionNotifyEvent(const TZorvakExceptionRecord* record, bool* handled) {
  const zv::TExportedEventScope scope;
  if (record && handled) *handled = zv::ExceptionNotify(*record, true, *handled);
}

ZV_EXPORT void ZorvakLog_ExceptionActionNotifyEvent(const TZorvakExceptionRecord* record, int action,
                                                    bool* execute) {
  const zv::TExportedEventScope scope;
  if (record && execute)
    *execute = zv::ExceptionActionNotify(*record, static_cast<zv::TZorvakActionType>(action), *execute);
}

ZV_EXPORT void ZorvakLog_ExceptionErrorNotifyEvent(const TZorvakExceptionRecord* record, int code, bool* retry) {
  const zv::TExportedEventScope scope;
  if (record && retry)
    *retry = zv::ExceptionErrorNotify(*record, static_cast<zv::TZorvakLogErrorCode>(code), *retry);
}

ZV_EXPORT void ZorvakLog_CustomDataRequestEventEx(const TZorvakExceptionRecord* record,
                                                  std::vector<std::string>* fields) {
  const zv::TExportedEventScope scope;
  // The handler's list goes through AppendList into the caller's vector instead of being assigned
  // to it.
  if (record && fields) zv::AppendList(*fields, zv::CustomDataRequest(*record));
}

ZV_EXPORT void ZorvakLog_AttachedFilesRequestEvent(const TZorvakExceptionRecord* record,
                                                   std::vector<std::string>* files) {
  const zv::TExportedEventScope scope;
  if (record && files) zv::AppendList(*files, zv::AttachedFilesRequest(*record));
}

ZV_EXPORT void ZorvakLog_CustomWebFieldsRequestEvent(const TZorvakExceptionRecord* record,
                                                     std::vector<std::string>* fields) {
  const zv::TExportedEventScope scope;
  if (record && fields) zv::AppendList(*fields, zv::CustomWebFieldsRequest(*record));
}

ZV_EXPORT void ZorvakLog_CustomButtonClickEvent(const TZorvakExceptionRecord* record, bool* closeDialog) {
  const zv::TExportedEventScope scope;
  if (record && closeDialog) *closeDialog = zv::CustomButtonClickNotify(*record, *closeDialog);
}

ZV_EXPORT bool ExceptionManager(const std::exception_ptr* exception, std::uintptr_t address, std::uint8_t kind,
                                std::uintptr_t module) {
  // No object: the manager takes the last raised exception instead.
  return zv::ExceptionManager(exception ? zv::MakeExceptionObject(*exception) : zv::TExceptionObject{}, address, kind,
                              module);
}

// A raise seen by another module's hook: its stack is copied here, as the raise hook would.
ZV_EXPORT void ZorvakLog_CallGeneralRaise(const std::type_info* type, void* object, std::uintptr_t returnAddress,
                                          std::uintptr_t stackPointer) {
  // A raise without a type, or one that arrives while the library is inactive, is ignored.
  if (!zv::LibraryActive() || !type) return;
  // The stack pointer is set before the snapshot so that SnapshotStack copies from the raising
  // frame.
  zv::SetRaiseStackPointer(stackPointer);
  zv::SnapshotStack(returnAddress, true);
  // The return address R points just past the call, so R - kNearCallLength is the address of the
  // call itself. A zero return address stays 0 instead of wrapping below zero.
  zv::SetCurrentExceptionInfo(object, returnAddress ? returnAddress - zv::kNearCallLength : 0, true);
}

// A fault seen by another module's handler: its registers become the thread's exception context.
ZV_EXPORT void ZorvakLog_CallExceptObject(int signal, const ucontext_t* context) {
  if (!context) return;
  // These are the fields the local fault handler fills before it throws. They go into the calling
  // thread's own state.
  zv::ThreadState().Context = zv::RegistersOf(*context);
  zv::ThreadState().FaultSignal = signal;
}

ZV_EXPORT void ZorvakLog_CallExitThread() { zv::ThreadRegistry().RemoveCurrentThread(); }

ZV_EXPORT void ZorvakLog_CallResumeThread(std::uintptr_t handle, const zv::TThreadRecord* record) {
  if (!record) return;
  zv::TZorvakThreadsList& registry = zv::ThreadRegistry();
  // Write access is held across the lookup and the assignment, so the index stays valid. An
  // unknown handle leaves the registry unchanged.
  registry.BeginWrite();
  const int index = registry.IndexOfHandle(handle);
  if (index >= 0) {
    zv::TThreadRecord& target = registry.GetItem(static_cast<std::size_t>(index));
    target = *record;
    // The whole record is overwritten, and then CopyNotOwned is set on it whatever the caller's
    // record held.
    target.CopyNotOwned = true;
  }
  registry.EndWrite();
}

ZV_EXPORT void ZorvakLog_CallCreateThread(const zv::TThreadRecord* record) {
  if (record) zv::ThreadRegistry().Register(*record);
}

// No safecall methods on this platform: every exception is of kind 0.
ZV_EXPORT std::uint8_t ZorvakLog_LastDelphiException() { return 0; }

namespace veldorin::crash {

// The function-local static is built once, on the first call. It must list exactly kExportCount
// entries; a shorter list would leave trailing entries with empty names and null addresses.
const std::array<TExportedEntry, kExportCount>& ExportedEntryPoints() {
  static const std::array<TExportedEntry, kExportCount> table = {{
      {"ZorvakLog_PasswordRequestEvent", reinterpret_cast<const void*>(&ZorvakLog_PasswordRequestEvent)},
      {"ZorvakLog_PasswordRequestEventEx", reinterpret_cast<const void*>(&ZorvakLog_PasswordRequestEventEx)},
      {"ZorvakLog_ExceptionNotifyEvent", reinterpret_cast<const void*>(&ZorvakLog_ExceptionNotifyEvent)},
      {"ZorvakLog_HandledExceptionNotifyEvent",
       reinterpret_cast<const void*>(&ZorvakLog_HandledExceptionNotifyEvent)},
      {"ZorvakLog_ExceptionActionNotifyEvent", reinterpret_cast<const void*>(&ZorvakLog_ExceptionActionNotifyEvent)},
      {"ZorvakLog_ExceptionErrorNotifyEvent", reinterpret_cast<const void*>(&ZorvakLog_ExceptionErrorNotifyEvent)},
      {"ZorvakLog_CustomDataRequestEventEx", reinterpret_cast<const void*>(&ZorvakLog_CustomDataRequestEventEx)},
      {"ZorvakLog_AttachedFilesRequestEvent", reinterpret_cast<const void*>(&ZorvakLog_AttachedFilesRequestEvent)},
      {"ZorvakLog_CustomWebFieldsRequestEvent",
       reinterpret_cast<const void*>(&ZorvakLog_CustomWebFieldsRequestEvent)},
      {"ZorvakLog_CustomButtonClickEvent", reinterpret_cast<const void*>(&ZorvakLog_CustomButtonClickEvent)},
      {"ExceptionManager", reinterpret_cast<const void*>(&::ExceptionManager)},
      {"ZorvakLog_CallGeneralRaise", reinterpret_cast<const void*>(&ZorvakLog_CallGeneralRaise)},
      {"ZorvakLog_CallExceptObject", reinterpret_cast<const void*>(&ZorvakLog_CallExceptObject)},
      {"ZorvakLog_CallExitThread", reinterpret_cast<const void*>(&ZorvakLog_CallExitThread)},
      {"ZorvakLog_CallResumeThread", reinterpret_cast<const void*>(&ZorvakLog_CallResumeThread)},
      {"ZorvakLog_CallCreateThread", reinterpret_cast<const void*>(&ZorvakLog_CallCreateThread)},
      {"ZorvakLog_LastDelphiException", reinterpret_cast<const void*>(&ZorvakLog_LastDelphiException)},
  }};
  return table;
}

}  // namespace veldorin::crash
