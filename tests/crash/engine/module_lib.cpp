// A library that carries its own copy of the reporter, loaded by a program that carries one too:
// its copy forwards to the program's, and its event handler answers the program's call.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "crash/engine/EDispatcher.h"
#include "crash/engine/EExceptionObject.h"
#include "crash/engine/EModuleEvents.h"
#include "crash/component/ExceptionLog.h"
#include "crash/engine/EZorvakLogEvents.h"

namespace {

namespace crash = veldorin::crash;

struct TModuleReporter {
  crash::TExceptionLog Log;
  TModuleReporter() {
    std::fprintf(stderr, "module forwards: %d\n", crash::ForwardsToProgram() ? 1 : 0);
    // ZV_LIBRARY_OPTIONS: the library asks for its options while it is being loaded.
    if (std::getenv("ZV_LIBRARY_OPTIONS"))
      std::fprintf(stderr, "module options: %s\n", crash::CurrentZorvakLogOptions().ModuleName().c_str());
    crash::TZorvakLogEvents& events = crash::GlobalZorvakLogEvents();
    events.OnExceptionNotify = [](const crash::TZorvakExceptionRecord& record, bool&) {
      std::fprintf(stderr, "module event: %s\n", record.ExceptionObject.Message.c_str());
      // ZV_LIBRARY_TITLE: the library names the report's custom section through the options it gets.
      if (const char* title = std::getenv("ZV_LIBRARY_TITLE"); title && record.CurrentModuleOptions)
        record.CurrentModuleOptions->SetCustomizedText(91, title);
    };
    events.OnHandledExceptionNotify = [](const crash::TZorvakExceptionRecord& record, bool&) {
      std::fprintf(stderr, "module handled event: %s\n", record.ExceptionObject.Message.c_str());
    };
    events.OnCustomDataRequest = [](const crash::TZorvakExceptionRecord&, std::vector<std::string>& list) {
      list = {"Biblioteca=2"};
    };
  }
};
const TModuleReporter g_reporter;

// With ZV_REPORT_AT_LOAD (ZV_REPORT_AT_UNLOAD) the library reports an exception of its own while
// it is being loaded (unloaded): an initialiser (finaliser) of the library, run while the dynamic
// linker is busy with it.
void ReportOwnException(const char* message) {
  try {
    throw std::runtime_error(message);
  } catch (...) {
    const crash::TExceptionObject object = crash::MakeExceptionObject(std::current_exception());
    crash::ExceptionManager(object, 0, crash::kDispatchApplication, 0);
  }
}
struct TLoadReport {
  TLoadReport() {
    if (!std::getenv("ZV_REPORT_AT_LOAD")) return;
    ReportOwnException("Falha ao carregar a biblioteca");
    std::fprintf(stderr, "module loaded after its report\n");
  }
  ~TLoadReport() {
    if (!std::getenv("ZV_REPORT_AT_UNLOAD")) return;
    ReportOwnException("Falha ao descarregar a biblioteca");
    std::fprintf(stderr, "module unloaded after its report\n");
  }
};
const TLoadReport g_loadReport;

}  // namespace

#ifdef MODULE_LIB_UPGRADE
// The upgrade's own routine, 4 KB of code ahead of the raising one (the compiler puts both with
// the rarely run code): every routine after it lies elsewhere in the upgraded file than in the
// loaded one.
extern "C" __attribute__((noinline, used, cold)) void UpgradeOnlyRoutine() { asm volatile(".fill 4096, 1, 0x90"); }
#endif

extern "C" __attribute__((visibility("default"), noinline)) void ModuleLibRaise() {
  throw std::runtime_error("Falha na biblioteca");
}

// An exception the library catches itself.
extern "C" __attribute__((visibility("default"), noinline)) void ModuleLibRaiseCaught() {
  try {
    ModuleLibRaise();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "module caught: %s\n", e.what());
  }
}
