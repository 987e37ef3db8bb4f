// A program for the import-hook tests: hooks __cxa_throw (and tries pthread_exit) in every
// loaded module, follows dlopen, throws from itself, from libstdc++ and from a library loaded
// afterwards, shuts the hooks down, and prints what it saw, one fact a line:
//   patched __cxa_throw N | file before|after PATH | pthread_exit OK WARNING | hits N caught N
//   slot MODULE plt|got FILEADDR BIAS VALUE BOUND (after shut-down) | after-hits N | foreign N
// With "foreign", the program's own __cxa_throw slot is first pointed elsewhere by hand.
#include <dlfcn.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "crash/core/ECodeMemory.h"
#include "crash/core/EHook.h"
#include "crash/core/EImportSlots.h"
#include "crash/core/EInternalError.h"

namespace crash = veldorin::crash;

namespace {

using ThrowFunction = void(void*, void*, void (*)(void*));
ThrowFunction* gThrow = nullptr;
std::atomic<int> gHits{0};
std::atomic<int> gForeignHits{0};

[[noreturn]] void HookedThrow(void* object, void* type, void (*destroy)(void*)) {
  ++gHits;
  gThrow(object, type, destroy);
  __builtin_unreachable();
}

[[noreturn]] void ForeignThrow(void* object, void* type, void (*destroy)(void*)) {
  ++gForeignHits;
  reinterpret_cast<ThrowFunction*>(dlsym(RTLD_DEFAULT, "__cxa_throw"))(object, type, destroy);
  __builtin_unreachable();
}

using ExitFunction = void(void*);
ExitFunction* gExit = nullptr;
[[noreturn]] void HookedExit(void* value) {
  gExit(value);
  __builtin_unreachable();
}

void PrintFiles(const char* when) {
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> files;
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(" (deleted)") == std::string::npos)
      files.insert(line.substr(slash));
  }
  for (const auto& f : files) std::printf("file %s %s\n", when, f.c_str());
}

// Returns how many of its throws were caught; `hits` gets how many reached the hook.
int ThrowEverywhere(const char* plugin, int& hits) {
  const int before = gHits.load();
  int caught = 0;
  for (int i = 0; i < 3; ++i) {
    try {
      throw std::runtime_error("from the program");
    } catch (const std::exception&) {
      ++caught;
    }
  }
  try {
    std::vector<int> empty;
    (void)empty.at(1);  // thrown inside libstdc++
  } catch (const std::out_of_range&) {
    ++caught;
  }
  if (plugin != nullptr) {
    void* library = dlopen(plugin, RTLD_LAZY);
    auto run = library ? reinterpret_cast<int (*)(int)>(dlsym(library, "plugin_throw_and_catch")) : nullptr;
    if (run == nullptr) std::printf("plugin not loaded: %s\n", dlerror());
    else caught += run(1);
  }
  hits = gHits.load() - before;
  return caught;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool foreign = argc > 2 && std::string(argv[2]) == "foreign";
  if (foreign) {
    const auto modules = crash::LoadedElfModules();
    const void* to = reinterpret_cast<const void*>(&ForeignThrow);
    int n = 0;
    for (const auto& slot : crash::FindImportSlots(modules.front(), "__cxa_throw"))
      if (crash::WriteProtectedMemory(reinterpret_cast<void*>(slot.Address), &to, sizeof to).empty()) ++n;
    std::printf("foreign %d\n", n);
  }
  crash::InstallHookGuarded([] {
    std::printf("patched __cxa_throw %zu\n", crash::HookDllProcedure("", "__cxa_throw", &HookedThrow, &gThrow));
  });
  PrintFiles("before");
  crash::InstallHookGuarded(crash::FollowModuleLoads);
  crash::ClearInternalWarning();
  const bool exitHooked = crash::InstallHookGuarded(
      [] { crash::HookDllProcedure("", "pthread_exit", &HookedExit, &gExit); });
  std::printf("pthread_exit %d %s\n", exitHooked ? 1 : 0, crash::LastInternalWarning().Text.c_str());

  int hits = 0;
  const int caught = ThrowEverywhere(argv[1], hits);
  PrintFiles("after");
  std::printf("hits %d caught %d foreign-hits %d\n", hits, caught, gForeignHits.load());

  // What each patched slot is, before shut-down writes it back.
  struct Patched {
    std::string module;
    bool plt;
    uintptr_t slot, bias;
  };
  std::vector<Patched> patched;
  const auto modules = crash::LoadedElfModules();
  for (const auto& p : crash::ImportPatches()) {
    if (p.Procedure != "__cxa_throw") continue;
    for (const auto& m : modules) {
      if (!m.Contains(p.Slot)) continue;
      for (const auto& s : crash::FindImportSlots(m, p.Procedure))
        if (s.Address == p.Slot) patched.push_back({m.FileName, s.PltSlot, p.Slot, m.Bias});
    }
  }
  crash::UnhookAll();
  const auto bound = reinterpret_cast<uintptr_t>(dlsym(RTLD_DEFAULT, "__cxa_throw"));
  for (const auto& p : patched)
    std::printf("slot %s %s %" PRIxPTR " %" PRIxPTR " %" PRIxPTR " %" PRIxPTR "\n", p.module.c_str(),
                p.plt ? "plt" : "got", p.slot - p.bias, p.bias, *reinterpret_cast<uintptr_t*>(p.slot), bound);
  ThrowEverywhere(nullptr, hits);
  std::printf("after-hits %d\n", hits);
  return 0;
}
