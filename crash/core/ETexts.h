// The crash reporter's customizable texts: their count and default values, as a data table.
// Immutable; any thread may read it.
#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace veldorin::crash {

inline constexpr std::size_t kCustomizedTextCount = 158;

// The default of every customizable text, index 0 first (text 153 has an empty default).
const std::array<std::string_view, kCustomizedTextCount>& DefaultCustomizedTexts();

}  // namespace veldorin::crash
