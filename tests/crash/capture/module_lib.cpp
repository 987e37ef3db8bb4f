// A library that carries its own copy of the reporter, loaded by a program that carries one too:
// its copy forwards to the program's, and its event handler answers the program's call.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "crash/capture/EModuleEvents.h"
#include "crash/capture/ExceptionLog.h"
#include "crash/capture/TZorvakLog.h"

namespace {

namespace crash = veldorin::crash;

struct TModuleReporter {
  crash::TExceptionLog Log;
  TModuleReporter() {
    std::fprintf(stderr, "module forwards: %d\n", crash::ForwardsToProgram() ? 1 : 0);
    crash::TZorvakLogEvents& events = crash::GlobalZorvakLogEvents();
    events.OnExceptionNotify = [](const crash::TZorvakExceptionRecord& record, bool&) {
      std::fprintf(stderr, "module event: %s\n", record.ExceptionObject.Message.c_str());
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

}  // namespace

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
