// The screenshot's PNG encoder: an 8-bit palette picture written as signature, IHDR (colour
// type 3), PLTE of 256 entries, the zlib stream of the rows (filter None, deflate level 9) cut
// into IDAT chunks of at most 262143 bytes, and IEND. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "crash/delivery/EOctree.h"

namespace veldorin::crash {

inline constexpr std::size_t kIDATChunkSize = 0x3FFFF;

// The PNG/zlib CRC-32 register update (reflected polynomial 0xEDB88320). The caller starts the
// register at 0xFFFFFFFF and inverts the final value.
std::uint32_t UpdateCRC32(std::uint32_t crc, const void* data, std::size_t length);
std::uint32_t SwapBytes32(std::uint32_t value);

// The chunks of one PNG in memory.
class TPngWriter final {
 public:
  explicit TPngWriter(std::string& out) : out_(out) {}
  // Length, type, data and the CRC over type and data; the first write puts the signature first.
  void WritePNGChunk(const char (&type)[5], const void* data, std::size_t length);
  void WriteIDATChunk(const void* data, std::size_t length) { WritePNGChunk("IDAT", data, length); }

 private:
  std::string& out_;
};

// The whole file. Returns false with `error` naming what failed (zlib's message) and leaves `png`
// empty when the picture is empty or compression fails.
bool EncodePNG(const TPaletteImage& image, std::string& png, std::string& error);

}  // namespace veldorin::crash
