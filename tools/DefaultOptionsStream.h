// The options stream of the reporter's default options, for the program's stored options.
#pragma once
#include <cstdint>
#include <vector>

namespace veldorin::tools {
std::vector<std::uint8_t> DefaultOptionsStream();
}
