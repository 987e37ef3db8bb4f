// How many hexadecimal digits an address takes in reports, their XML export and the dialogs'
// rich text: the machine's own pointer width. Every address and handle column derives from it.
#pragma once

namespace veldorin::crash {

inline constexpr int AddressDigits = static_cast<int>(sizeof(void*) * 2);

}  // namespace veldorin::crash
