#include "app/TReporterScreenLink.h"

#include <QApplication>
#include <QCursor>
#include <memory>

#include "app/TReporterGui.h"
#include "app/TReporterScreen.h"
#include "crash/engine/EDispatcher.h"
#include "crash/engine/EReportHooks.h"
#include "crash/engine/ERaiseHooks.h"
#include "crash/engine/EWebErrorPage.h"
#include "crash/sending/ESendBugReport.h"
#include "crash/windows/EScreenshot.h"
#include "crash/engine/EZorvakLogEvents.h"
#include "crash/core/EScreen.h"
#include "crash/windows/EDialogLauncher.h"
#include "crash/windows/ERequestDialog.h"
#include "crash/windows/ESendProgress.h"
#include "crash/report/EReport.h"
#include "platform/vcl/Application.h"

namespace veldorin::app {

namespace {

// The reporter's own windows for one exception: the dialog of the variant, then the request for
// the steps when the options ask for it. The main window does not repaint meanwhile.
crash::TDialogResult ShowReporterDialog(const crash::TZorvakExceptionRecord& record, const crash::TDialogCall& call) {
  crash::TDialogInput input;
  input.Options = record.CurrentModuleOptions;
  if (!input.Options) return {};
  input.Message = crash::DialogMessage(record.ExceptionObject.Message);
  if (call.Texts) {
    input.GeneralText = call.Texts->ReportHeaderText;
    input.AssemblerText = call.Texts->ReportAssemblerText;
    input.CPUText = call.Texts->ReportCPUText;
  }
  input.CallStack = record.CallStack;
  input.Modules = record.ModulesList;
  input.Processes = call.Processes;
  input.AlreadyLogged = call.AlreadyLogged;
  input.ProcessedCount = call.ProcessedCount;
  input.MainThread = crash::MainThreadId();
  input.CustomButton = [&record] {
    bool close = false;
    crash::RunOnRaisingThread([&] { close = crash::CustomButtonClickNotify(record, false); });
    return close;
  };
  input.ThreadHeader = call.ThreadHeader;
  input.Terminating = [&record] {
    bool go = true;
    crash::RunOnRaisingThread([&] { go = crash::ExceptionActionNotify(record, crash::TZorvakActionType::atTerminating, true); });
    return go;
  };
  crash::TDialogState state;
  state.Variant = call.Action;
  state.Send = input.Options->MailDeliveryKind() != crash::kMailDeliveryNone ||
               input.Options->WebDeliveryKind() != crash::kWebDeliveryNone;
  // A window without a screenshot box leaves it as the options allow it.
  state.Screenshot = crash::SwitchOn(input.Options->DeliverySwitches(), crash::kDeliveryScreenshot);
  crash::SetDialogUp(true);
  crash::ShowExceptionDialog(input, state, true);
  // The steps are asked for after the detailed dialog only; the classic one has its own box.
  if (call.Action == crash::kDialogVariantDetailed && crash::IsGUIApplication()) crash::ShowRequestDialog(input, state);
  crash::SetDialogUp(false);
  crash::TDialogResult result;
  result.Shown = state.Painted;
  result.Send = state.Send;
  result.CopyToClipboard = state.CopyToClipboard;
  result.Screenshot = state.Screenshot;
  if (state.TerminateRequested) (input.Options->FinalAction() == 1 ? result.Terminate : result.Restart) = true;
  if (state.ReproduceTextSet) result.ReproduceText = state.ReproduceText;
  result.UserEmail = state.UserEmail;
  return result;
}

// The send-progress window of a try: centred for a send the user waits for, in the corner for a
// background one. Not tried once the GUI thread left a call of this report unanswered: the road
// goes on without a window rather than wait again.
std::unique_ptr<crash::ISendProgress> OpenSendProgressWindow(const crash::TZorvakModuleOptions& options,
                                                             bool background) {
  if (!crash::IsGUIApplication()) return nullptr;
  const bool guiAway = crash::GuiThreadUnanswered() || crash::GuiThreadFrozen();
  std::unique_ptr<crash::TSendProgressHandle> window = crash::ShowSendProgress(options, !background, guiAway);
  if (!window->Shown()) return nullptr;
  return window;
}

}  // namespace

TReporterScreenLink::TReporterScreenLink() {
  gui_ = std::make_shared<TReporterGui>();
  crash::SetGuiServices(gui_);
  crash::SetScreenServices(std::make_shared<TReporterScreen>());
  crash::SetExceptionDialog(ShowReporterDialog);
  crash::SetSendProgressWindow(OpenSendProgressWindow);
  vcl::SetApplicationExceptionHook([](std::exception_ptr exception) {
    const crash::TExceptionObject object = crash::MakeExceptionObject(exception);
    // Reported at its raise already (a stack overflow): neither a second report nor the box.
    if (crash::AlreadyReportedByRaise(object)) return false;
    return crash::ExceptionManager(object, crash::RaiseAddressOf(object), crash::kDispatchApplication, 0);
  });
  crash::TScreenshotStep screenshot;
  screenshot.Take = [](const crash::TZorvakModuleOptions& options) {
    bool taken = false;
    crash::RunOnGuiThread([&] {
      taken = crash::TakeScreenshot(crash::ScreenshotRequestFor(options, QApplication::focusWidget(), QCursor::pos()));
    });
    return taken;
  };
  screenshot.Save = [](const std::string& fileName) { return crash::SaveScreenshotPNG(fileName); };
  screenshot.Free = [] { crash::FreeScreenshot(); };
  crash::SetScreenshotStep(std::move(screenshot));
}

TReporterScreenLink::~TReporterScreenLink() {
  crash::SetScreenshotStep({});
  crash::SetSendProgressWindow(nullptr);
  vcl::SetApplicationExceptionHook(nullptr);
  crash::SetExceptionDialog(nullptr);
  crash::SetScreenServices(nullptr);
  crash::SetGuiServices(nullptr);
  gui_->Detach();
}

}  // namespace veldorin::app
