// The reporter's events: the handler sets of the TZorvakLog components (each joins the list when
// created and leaves it when destroyed) and the module's global handlers. The events are raised
// from the last joined set to the first, then the global handler of each event, then the exported
// event of the module the exception was raised in. Sets join and leave on the GUI thread; events
// run on the raising thread (through RunOnRaisingThread) while the global lock is held.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "crash/engine/EExceptionRecord.h"

namespace veldorin::crash {

enum class TZorvakActionType : std::uint8_t {
  atShowingExceptionInfo, atShowedExceptionInfo, atSavingLogFile, atSavedLogFile, atSendingEmail,
  atSentEmail, atSendingWebMessage, atSentWebMessage, atTerminating
};
enum class TZorvakLogErrorCode : std::uint8_t {
  eeNone, eeShowError, eeLogError, eeEmailMAPIError, eeEmailShellError, eeEmailSMTPError,
  eeWebHTTPError, eeWebHTTPSError, eeWebFTPError, eeWebTrakerError
};

using TExceptionNotifyEvent = std::function<void(const TZorvakExceptionRecord&, bool& handled)>;
using TExceptionActionEvent =
    std::function<void(const TZorvakExceptionRecord&, TZorvakActionType, bool& execute)>;
using TExceptionErrorEvent =
    std::function<void(const TZorvakExceptionRecord&, TZorvakLogErrorCode, bool& retry)>;
using TPasswordRequestEvent = std::function<void(const TZorvakExceptionRecord&, std::string& password)>;
using TListRequestEvent =
    std::function<void(const TZorvakExceptionRecord&, std::vector<std::string>& list)>;
using TCustomButtonClickEvent = std::function<void(const TZorvakExceptionRecord&, bool& closeDialog)>;

struct TZorvakLogEvents {
  TExceptionNotifyEvent OnExceptionNotify;
  TExceptionNotifyEvent OnHandledExceptionNotify;
  TExceptionActionEvent OnExceptionActionNotify;
  TExceptionErrorEvent OnExceptionErrorNotify;
  TPasswordRequestEvent OnPasswordRequest;
  TListRequestEvent OnCustomDataRequest;
  TListRequestEvent OnAttachedFilesRequest;
  TListRequestEvent OnCustomWebFieldsRequest;
  TCustomButtonClickEvent OnCustomButtonClickNotify;
};

// A component's handler set joins the events (the last joined is raised first) and leaves them.
void JoinZorvakLogEvents(TZorvakLogEvents& events);
void LeaveZorvakLogEvents(TZorvakLogEvents& events);

// The module's global handlers, raised after the components.
TZorvakLogEvents& GlobalZorvakLogEvents();

// The event calls of the core procedure: every component, then the global handler. Each returns
// the flag as the handlers left it.
bool ExceptionNotify(const TZorvakExceptionRecord& record, bool handledException, bool handled);
// Whether a handled-exception event raised for an exception at `address` reaches any handler: a
// component's or the global one of this module, or the exported event of the module it was
// raised in. Cheap enough for every caught throw.
bool HandledExceptionNotifyWanted(std::uintptr_t address);
bool ExceptionActionNotify(const TZorvakExceptionRecord& record, TZorvakActionType action, bool execute);
bool ExceptionErrorNotify(const TZorvakExceptionRecord& record, TZorvakLogErrorCode code, bool retry);
std::string PasswordRequest(const TZorvakExceptionRecord& record);
// The list requests: what every handler gives is added to what the ones before gave, each handler
// filling a list of its own, so that no module or component erases another's lines.
std::vector<std::string> CustomDataRequest(const TZorvakExceptionRecord& record);
std::vector<std::string> AttachedFilesRequest(const TZorvakExceptionRecord& record);
std::vector<std::string> CustomWebFieldsRequest(const TZorvakExceptionRecord& record);
bool CustomButtonClickNotify(const TZorvakExceptionRecord& record, bool closeDialog);
// Adds `more` at the end of `list`.
void AppendList(std::vector<std::string>& list, std::vector<std::string> more);

}  // namespace veldorin::crash
