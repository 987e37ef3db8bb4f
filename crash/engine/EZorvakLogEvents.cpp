/*
 * Raises the reporter's events over a process-wide list of joined handler sets, guarded by one
 * recursive lock. Each raise walks a copy of the list from the last joined set to the first, then
 * the global set, then the exported event of the module the exception came from, found by its
 * address. Flags and the password pass through every handler in that order, so each handler sees
 * what the one before it left, and the caller gets the last value. For list requests, each handler
 * fills an empty list of its own, which is then appended to the shared one.
 */
#include "crash/engine/EZorvakLogEvents.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "crash/engine/EDispatcher.h"
#include "crash/engine/EModuleEvents.h"
#include "crash/core/EModules.h"

namespace veldorin::crash {
namespace {

// Recursive because handlers run while it is held: a handler that joins, leaves or raises another
// event on the same thread takes it again instead of deadlocking.
std::recursive_mutex& ListLock() {
  static std::recursive_mutex lock;
  return lock;
}
std::vector<TZorvakLogEvents*>& Components() {
  static std::vector<TZorvakLogEvents*> components;
  return components;
}

// Calls `call` on every component's events, the last created first, then on the global ones.
template <typename Call>
void ForEachHandlerSet(Call call) {
  std::lock_guard guard(ListLock());
  // Iterating a copy keeps the loop valid when a handler joins or leaves a set during the call.
  const std::vector<TZorvakLogEvents*> components = Components();
  // With A joined before B, the order is B, then A, then the global set.
  for (auto it = components.rbegin(); it != components.rend(); ++it) call(**it);
  call(GlobalZorvakLogEvents());
}

// After this module's handlers, the exported event of the module the exception was raised in,
// outside the handlers' lock: that module's handlers may take their own.
template <typename Function, typename... Args>
void CallModuleEvent(const TZorvakExceptionRecord& record, const char* name, Args... args) {
  // When the module exports no such event, nothing more is called, and the result stays what this
  // module's handlers left.
  if (void* event = OtherModuleEvent(record.ExceptionAddress, name))
    reinterpret_cast<Function*>(event)(&record, args...);
}

std::vector<std::string> ListRequest(TListRequestEvent TZorvakLogEvents::*event,
                                     const TZorvakExceptionRecord& record, const char* exportName) {
  std::vector<std::string> list;
  ForEachHandlerSet([&](TZorvakLogEvents& events) {
    // An unset handler is skipped, because calling an empty std::function would throw.
    if (!(events.*event)) return;
    std::vector<std::string> own;
    (events.*event)(record, own);
    AppendList(list, std::move(own));
  });
  // The exported event gets the combined list, so it can read and change every line the handlers
  // gave; a component's {"a"} and the global {"b"} reach it as {"a", "b"}.
  CallModuleEvent<void(const TZorvakExceptionRecord*, std::vector<std::string>*)>(record, exportName, &list);
  return list;
}

}  // namespace

void AppendList(std::vector<std::string>& list, std::vector<std::string> more) {
  list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

void JoinZorvakLogEvents(TZorvakLogEvents& events) {
  std::lock_guard guard(ListLock());
  // Joining the same set twice raises it twice; one leave removes both entries, since std::remove
  // drops every equal pointer.
  Components().push_back(&events);
}

void LeaveZorvakLogEvents(TZorvakLogEvents& events) {
  std::lock_guard guard(ListLock());
  auto& list = Components();
  list.erase(std::remove(list.begin(), list.end(), &events), list.end());
}

TZorvakLogEvents& GlobalZorvakLogEvents() {
  static TZorvakLogEvents events;
  return events;
}

// handled is passed by reference to each handler in turn, so a handler sees the value the one
// before it left.
bool ExceptionNotify(const TZorvakExceptionRecord& record, bool handledException, bool handled) {
  ForEachHandlerSet([&](TZorvakLogEvents& events) {
    auto& event = handledException ? events.OnHandledExceptionNotify : events.OnExceptionNotify;
    if (event) event(record, handled);
  });
  CallModuleEvent<void(const TZorvakExceptionRecord*, bool*)>(
      record, handledException ? "ZorvakLog_HandledExceptionNotifyEvent" : "ZorvakLog_ExceptionNotifyEvent",
      &handled);
  return handled;
}

bool HandledExceptionNotifyWanted(std::uintptr_t address) {
  {
    std::lock_guard guard(ListLock());
    if (GlobalZorvakLogEvents().OnHandledExceptionNotify) return true;
    for (const TZorvakLogEvents* component : Components())
      if (component->OnHandledExceptionNotify) return true;
  }
  // Looked up after the lock's scope ends, as CallModuleEvent calls the other module only after
  // the handlers' loop has let the lock go.
  return OtherModuleEvent(address, "ZorvakLog_HandledExceptionNotifyEvent") != nullptr;
}

bool ExceptionActionNotify(const TZorvakExceptionRecord& record, TZorvakActionType action, bool execute) {
  ForEachHandlerSet([&](TZorvakLogEvents& events) {
    if (events.OnExceptionActionNotify) events.OnExceptionActionNotify(record, action, execute);
  });
  // The action crosses the module boundary as an int.
  CallModuleEvent<void(const TZorvakExceptionRecord*, int, bool*)>(record, "ZorvakLog_ExceptionActionNotifyEvent",
                                                                   static_cast<int>(action), &execute);
  return execute;
}

bool ExceptionErrorNotify(const TZorvakExceptionRecord& record, TZorvakLogErrorCode code, bool retry) {
  ForEachHandlerSet([&](TZorvakLogEvents& events) {
    if (events.OnExceptionErrorNotify) events.OnExceptionErrorNotify(record, code, retry);
  });
  CallModuleEvent<void(const TZorvakExceptionRecord*, int, bool*)>(record, "ZorvakLog_ExceptionErrorNotifyEvent",
                                                                   static_cast<int>(code), &retry);
  return retry;
}

std::string PasswordRequest(const TZorvakExceptionRecord& record) {
  // Starts empty; each handler may replace it, so the last one that writes wins, and the exported
  // event writes after all the others.
  std::string password;
  ForEachHandlerSet([&](TZorvakLogEvents& events) {
    if (events.OnPasswordRequest) events.OnPasswordRequest(record, password);
  });
  CallModuleEvent<void(const TZorvakExceptionRecord*, std::string*)>(record, "ZorvakLog_PasswordRequestEvent",
                                                                     &password);
  return password;
}

std::vector<std::string> CustomDataRequest(const TZorvakExceptionRecord& record) {
  return ListRequest(&TZorvakLogEvents::OnCustomDataRequest, record, "ZorvakLog_CustomDataRequestEventEx");
}
std::vector<std::string> AttachedFilesRequest(const TZorvakExceptionRecord& record) {
  return ListRequest(&TZorvakLogEvents::OnAttachedFilesRequest, record, "ZorvakLog_AttachedFilesRequestEvent");
}
std::vector<std::string> CustomWebFieldsRequest(const TZorvakExceptionRecord& record) {
  return ListRequest(&TZorvakLogEvents::OnCustomWebFieldsRequest, record,
                     "ZorvakLog_CustomWebFieldsRequestEvent");
}

bool CustomButtonClickNotify(const TZorvakExceptionRecord& record, bool closeDialog) {
  ForEachHandlerSet([&](TZorvakLogEvents& events) {
    if (events.OnCustomButtonClickNotify) events.OnCustomButtonClickNotify(record, closeDialog);
  });
  CallModuleEvent<void(const TZorvakExceptionRecord*, bool*)>(record, "ZorvakLog_CustomButtonClickEvent",
                                                              &closeDialog);
  return closeDialog;
}

}  // namespace veldorin::crash
