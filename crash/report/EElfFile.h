// Linux mechanisms the module registry stands on: the sections of a module's ELF file (where our
// build puts the `ZVDATA` data and the version section) and the tail of a file (the trailer
// variant). Stateless; any thread may call; nothing raises.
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

// A function the module exports: where it starts, counted from the module's load address, how
// many bytes it covers, and its name as the dynamic symbol table holds it.
struct TElfFunction {
  std::uint64_t Offset = 0;
  std::uint64_t Size = 0;
  std::string Name;
};
// The defined functions of an ELF64 file's dynamic symbol table (what `nm -D` lists as T, W and
// i), sorted by offset; empty when the file or its table is missing or malformed.
std::vector<TElfFunction> ReadElfDynamicFunctions(const std::string& file);

// The last `count` bytes of a file (fewer when it is shorter); empty when unreadable.
std::vector<std::uint8_t> ReadFileTail(const std::string& file, std::uint64_t count);

}  // namespace veldorin::crash
