// The texts of the internet layer's error numbers.
#pragma once

#include <cstdint>
#include <string>

namespace veldorin::crash {

// The server's last reply on this thread when there is one; else the table's text of the
// number; else empty.
std::string GetInternetErrorText(int32_t code);

}  // namespace veldorin::crash
