// Module facts of the running process over the dynamic loader (dl_iterate_phdr, dladdr).
// A module's handle is the address where its first loadable segment starts (dladdr's base).
// Stateless; any thread may call.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace veldorin::crash {

using ModuleHandle = std::uintptr_t;

struct TModuleFacts {
  ModuleHandle Handle = 0;  // first loadable segment
  std::string FileName;     // full path; the main program's from /proc/self/exe
  std::uintptr_t Size = 0;  // from the handle to the end of the last loadable segment
};

std::vector<TModuleFacts> LoadedModules();
// The loaded module whose full path or base name equals `name`; 0 for an empty or unknown name.
ModuleHandle GetModuleHandleOf(const std::string& name);
// The module's full path; empty for an unknown handle.
std::string GetModuleFileNameStr(ModuleHandle handle);
bool IsValidModule(ModuleHandle handle);
// The module that holds an address; 0 when none does.
ModuleHandle ModuleOfAddress(const void* address);
// The module whose reporter code runs (the one this library is linked into).
ModuleHandle CurrentModuleHandle();
// The program itself (the loader lists it first).
ModuleHandle ProgramModuleHandle();
// The file that holds the image of the module loaded at `handle`, to read its code's names and
// data from: `fileName` while that path still holds the file the process mapped (same device and
// inode); after an upgrade by rename or a deletion, the image itself, through /proc/self/exe for
// the program or /proc/self/map_files (which only a privileged process may open); empty when the
// image cannot be read. `fileName` as it is for a handle that no file is mapped at.
std::string LoadedImageFile(ModuleHandle handle, const std::string& fileName);
// The calling thread runs code that the dynamic linker called: a module's initialiser or
// finaliser during dlopen or dlclose, when the linker's lock is held by this thread.
bool CalledFromDynamicLinker();

}  // namespace veldorin::crash
