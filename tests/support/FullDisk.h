// A file system that is full, for the roads that must survive ENOSPC.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace veldorin::test {

// Runs `body` in a child process in which `folder` is a small file system with no free space
// left (a tmpfs in a mount namespace of its own). The child's exit code is returned: 0 when body
// returned true, 1 when false; -1 when no such file system could be made here (the caller skips).
int RunWithFullDisk(const std::filesystem::path& folder, const std::function<bool()>& body);

}  // namespace veldorin::test
