#include "app/TReporterScreenLink.h"

#include <QApplication>
#include <QCursor>
#include <memory>

#include "app/TReporterGui.h"
#include "app/TReporterScreen.h"
#include "crash/capture/EDispatcher.h"
#include "crash/capture/EProcessException.h"
#include "crash/capture/ERaiseHooks.h"
#include "crash/delivery/ui/EScreenshot.h"
#include "crash/core/EScreen.h"
#include "platform/vcl/Application.h"

namespace veldorin::app {

TReporterScreenLink::TReporterScreenLink() {
  gui_ = std::make_shared<TReporterGui>();
  crash::SetGuiServices(gui_);
  crash::SetScreenServices(std::make_shared<TReporterScreen>());
  vcl::SetApplicationExceptionHook([](std::exception_ptr exception) {
    const crash::TExceptionObject object = crash::MakeExceptionObject(exception);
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
  vcl::SetApplicationExceptionHook(nullptr);
  crash::SetScreenServices(nullptr);
  crash::SetGuiServices(nullptr);
  gui_->Detach();
}

}  // namespace veldorin::app
