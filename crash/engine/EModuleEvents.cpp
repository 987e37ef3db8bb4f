#include "crash/engine/EModuleEvents.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <string>

#include "crash/engine/EExports.h"
#include "crash/core/EModules.h"

namespace veldorin::crash {
namespace {

std::array<void*, kExportCount> g_programExports{};
std::atomic<bool> g_forwards{false};
thread_local bool t_inExportedEvent = false;

// The symbol only when the module itself defines it: a look-up through a handle may find it in a
// dependency or in the program.
void* OwnSymbol(void* handle, const char* name, ModuleHandle module) {
  void* symbol = dlsym(handle, name);
  return symbol && ModuleOfAddress(symbol) == module ? symbol : nullptr;
}

}  // namespace

void SetupModuleForwarding() {
  const ModuleHandle program = ProgramModuleHandle();
  if (program == 0 || CurrentModuleHandle() == program) return;
  void* handle = dlopen(nullptr, RTLD_LAZY);
  if (!handle) return;
  std::array<void*, kExportCount> found{};
  bool all = true;
  for (std::size_t i = 0; i < kExportCount && all; ++i) {
    const std::string name(ExportedEntryPoints()[i].Name);
    found[i] = OwnSymbol(handle, name.c_str(), program);
    all = found[i] != nullptr;
  }
  dlclose(handle);
  if (!all) return;
  g_programExports = found;
  g_forwards = true;
}

bool ForwardsToProgram() { return g_forwards.load(); }

void* ProgramExport(std::string_view name) {
  if (!ForwardsToProgram()) return nullptr;
  for (std::size_t i = 0; i < kExportCount; ++i)
    if (ExportedEntryPoints()[i].Name == name) return g_programExports[i];
  return nullptr;
}

void* OtherModuleEvent(std::uintptr_t address, const char* name) {
  if (address == 0 || t_inExportedEvent || ForwardsToProgram()) return nullptr;
  // The loader's own fast look-up first: most addresses lie in this module.
  dl_find_object found{};
  if (_dl_find_object(reinterpret_cast<void*>(address), &found) != 0) return nullptr;
  const auto module = reinterpret_cast<ModuleHandle>(found.dlfo_map_start);
  if (module == 0 || module == CurrentModuleHandle()) return nullptr;
  const std::string path = GetModuleFileNameStr(module);
  if (path.empty()) return nullptr;
  // Only a module already loaded; the handle is dropped at once, the module stays.
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return nullptr;
  void* event = OwnSymbol(handle, name, module);
  dlclose(handle);
  return event;
}

TExportedEventScope::TExportedEventScope() : previous_(t_inExportedEvent) { t_inExportedEvent = true; }
TExportedEventScope::~TExportedEventScope() { t_inExportedEvent = previous_; }

}  // namespace veldorin::crash
