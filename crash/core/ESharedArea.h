// The per-process shared area of an options object: a named POSIX shared-memory object
// ("/ZorvakLog" + process id + module handle in hexadecimal) whose first u32 is the size of the
// bytes that follow. Stateless functions; the owner of a name removes it (CloseSharedArea).
// Any thread may call.
#pragma once
#include <optional>
#include <string>

#include "crash/core/EModules.h"

namespace veldorin::crash {

std::string SharedAreaName(int processId, ModuleHandle handle);
// Replaces the area's contents by `bytes` (a fresh object, so a reader that still maps the old
// one is never overrun). False when it cannot be created.
bool OpenSharedArea(const std::string& name, const std::string& bytes);
// The bytes stored in the area; nothing when it does not exist or is inconsistent.
std::optional<std::string> ReadSharedArea(const std::string& name);
void CloseSharedArea(const std::string& name);
// Removes the areas of one process (before it ends without running destructors) and, at start-up,
// the areas left behind by processes that no longer exist. Return how many were removed.
int RemoveSharedAreasOf(int processId);
int RemoveStaleSharedAreas();

}  // namespace veldorin::crash
