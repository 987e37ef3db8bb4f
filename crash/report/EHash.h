// Checksums of the crash reporter: the CRC-16 that turns a call-stack text into the error id
// compared between reports, and MD5 (RFC 1321), used to derive the cipher key.
// Pure functions over caller-owned memory; no state, safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veldorin::crash {

using MD5Digest = std::array<std::uint8_t, 16>;

// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no final XOR) of the text's
// bytes; 0 for an empty text.
std::uint16_t CRC16String(std::string_view text);

// MD5 digest of Length bytes at Buffer.
void MD5Buffer(const void* buffer, std::size_t length, MD5Digest& digest);
MD5Digest MD5Buffer(const void* buffer, std::size_t length);

}  // namespace veldorin::crash
