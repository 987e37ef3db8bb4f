// Linux mechanisms the module registry stands on: the sections of a module's ELF file (where our
// build puts the `ZVDATA` data and the version section), the tail of a file (the trailer variant)
// and the modules loaded in this process. A module's handle is the address where its first
// loadable segment starts. Stateless; any thread may call; nothing raises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veldorin::crash {

// The contents of the named section of an ELF64 file; nullopt when the file, its headers or the
// section are missing or malformed.
std::optional<std::vector<std::uint8_t>> ReadElfSection(const std::string& file, const std::string& section);

// Executable (ET_EXEC, or ET_DYN with an interpreter) rather than a shared library.
bool IsElfExecutable(const std::string& file);

// The last `count` bytes of a file (fewer when it is shorter); empty when unreadable.
std::vector<std::uint8_t> ReadFileTail(const std::string& file, std::uint64_t count);

struct TLoadedModule {
  std::uintptr_t Handle = 0;  // first loadable segment
  std::uintptr_t Size = 0;    // up to the end of the last loadable segment
  std::string FileName;       // full path; the program's from /proc/self/exe
};
std::vector<TLoadedModule> ListLoadedModules();

}  // namespace veldorin::crash
