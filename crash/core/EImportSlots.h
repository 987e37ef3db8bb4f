// The import slots of the loaded ELF modules: the GOT entries that the dynamic loader fills for
// JUMP_SLOT (calls through the PLT) and GLOB_DAT (address loads) relocations, read from each
// module's dynamic section in memory, with the symbol's name, its needed version and the file
// that version comes from. Reads only what the loader mapped; any thread.
#pragma once
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veldorin::crash {

struct TElfModule {
  std::uintptr_t Bias = 0;   // the loader's l_addr: file addresses plus this are memory addresses
  std::uintptr_t Begin = 0;  // first loadable byte
  std::uintptr_t End = 0;    // past the last loadable byte
  std::string FileName;      // the main program's from /proc/self/exe
  const ElfW(Phdr)* Phdr = nullptr;
  std::size_t PhNum = 0;
  bool Contains(std::uintptr_t a) const { return a >= Begin && a < End; }
};

// Every loaded module, the main program first. `adds`/`subs` (optional) receive the loader's
// counts of modules ever loaded and unloaded, which change whenever the list does.
std::vector<TElfModule> LoadedElfModules(unsigned long long* adds = nullptr,
                                         unsigned long long* subs = nullptr);

struct TImportSlot {
  std::uintptr_t Address = 0;  // the GOT entry in memory
  std::uintptr_t FileAddress = 0;  // the relocation's offset (address in the file's terms)
  bool PltSlot = false;        // JUMP_SLOT; else GLOB_DAT
  std::size_t PltIndex = 0;    // a JUMP_SLOT's place in the PLT relocations (what its stub pushes)
  std::string Version;         // "CXXABI_1.3"; empty for an unversioned symbol
  std::string VersionFile;     // the needed library that provides the version ("libstdc++.so.6")
};

// The module's import slots for `symbol`.
std::vector<TImportSlot> FindImportSlots(const TElfModule& module, const std::string& symbol);
// The module's DT_NEEDED library names.
std::vector<std::string> NeededLibraries(const TElfModule& module);
// Whether a JUMP_SLOT still leads to its lazy-binding stub: the PLT entry that pushes the slot's
// relocation index ("push imm32", optionally after ENDBR64) for the resolver, inside the module.
bool IsLazyStub(const TElfModule& module, const TImportSlot& slot, std::uintptr_t value);
// Whether a library file name ("libstdc++.so.6") is the one a caller named: equal, or the name
// followed by a version suffix ("libstdc++.so"); case is ignored. An empty name matches any.
bool LibraryNameMatches(const std::string& file, const std::string& name);

}  // namespace veldorin::crash
