/*
 * Ties the handler set of a TZorvakLog component to the reporter's events for as long as the
 * component lives. The constructor joins the events and, only when the reporter is not active and
 * a debugger is present, shows a warning box. The destructor leaves the events again.
 */
#include "crash/component/TZorvakLog.h"

#include "crash/core/EModules.h"
#include "crash/core/EScreen.h"
#include "crash/engine/EDispatcher.h"
#include "crash/report/ESystemInfo.h"

namespace veldorin::crash {

TZorvakLog::TZorvakLog(std::string name) : vcl::TComponent(std::move(name)) {
  JoinZorvakLogEvents(*this);
  // A component whose events can never fire: told to the developer only.
  if (!LibraryActive() && IsDebuggerPresentSafe())
    ShowMessageBox("\r\nYou are using a 'TZorvakLog' component in module \"" +
                       GetModuleFileNameStr(CurrentModuleHandle()) +
                       "\", without activate ZorvakLog.\r\nTo activate ZorvakLog use the new IDE \"Project/ZorvakLog "
                       "Options...\" menu.\r\n\r\nNOTE: This warning appears only if the program is run from the IDE!",
                   "Warning", kBoxIconWarning | kBoxOnTopOfAll);
}

// Undoes the join made by the constructor, so a destroyed component no longer stays among the
// event handlers.
TZorvakLog::~TZorvakLog() { LeaveZorvakLogEvents(*this); }

}  // namespace veldorin::crash
