// The code of every loaded module, kept where a signal handler can read it without the loader's
// lock: a fixed table rewritten (outside any handler) when modules come and go, read under a
// sequence number. It tells the module of a code address and whether that module is the
// program's own code (built so that a fault in it may be thrown as an exception).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace veldorin::crash {

inline constexpr std::size_t kCodeRangeName = 96;

struct TCodeRange {
  std::uintptr_t Begin = 0, End = 0;  // an executable segment: [Begin, End)
  std::uintptr_t ModuleBase = 0;
  bool Own = false;
  char Name[kCodeRangeName] = {};  // the file name without its folder
};

// Rebuilds the table from the loader's list; `own` tells the program's own modules by base and
// file. Not for signal handlers.
void RefreshCodeRanges(const std::function<bool(std::uintptr_t base, const char* file)>& own);
// The range holding the address; false when none does. Safe in a signal handler.
bool FindCodeRange(std::uintptr_t address, TCodeRange& out);

}  // namespace veldorin::crash
