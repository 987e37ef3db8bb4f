// How many hexadecimal digits an address takes in reports, their XML export and the dialogs'
// rich text: the machine's own pointer width. Every address and handle column derives from it.
#pragma once

#include <cstdint>
#include <string>

namespace veldorin::crash {

inline constexpr int AddressDigits = static_cast<int>(sizeof(void*) * 2);

// The value as upper-case hexadecimal, zero-filled to `digits` (AddressDigits by default).
inline std::string HexAddress(std::uint64_t value, int digits = AddressDigits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  return text;
}

}  // namespace veldorin::crash
