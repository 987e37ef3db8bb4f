// The reporter's exported entry points: every module that carries the reporter exports them by
// name (visible in the dynamic symbol table), so other modules reach its event handlers and its
// exception manager. The table lists them for the link step and for start-up's own check.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace veldorin::crash {

struct TExportedEntry {
  std::string_view Name;
  const void* Address;
};
inline constexpr std::size_t kExportCount = 17;
const std::array<TExportedEntry, kExportCount>& ExportedEntryPoints();

}  // namespace veldorin::crash
