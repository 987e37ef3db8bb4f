// The progress callback of the HTTP and FTP uploads: kind 0 connecting, 1 connected, 2 sending
// (with the total bytes and the bytes written so far).
#pragma once

#include <cstdint>
#include <functional>

namespace veldorin::crash {

using TUploadProgress = std::function<void(int kind, int64_t total, int64_t done)>;

}  // namespace veldorin::crash
