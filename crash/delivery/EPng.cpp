/*
 * Encodes an 8-bit palette picture as a PNG in memory. EncodePNG checks the picture, writes IHDR
 * and a zero-padded 256-entry PLTE through TPngWriter, then streams each row, prefixed by its
 * filter byte, through one deflate stream into a fixed buffer that goes out as an IDAT chunk each
 * time it fills, and ends with the tail and IEND. TPngWriter frames each chunk with its length and
 * CRC and puts the signature before the first one, so its string must start empty.
 */
#include "crash/delivery/EPng.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <vector>

namespace veldorin::crash {
namespace {

const std::array<std::uint32_t, 256>& CrcTable() {
  // Built once, on first use, by the initialisation of the function-local static.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

void PutU32(std::string& out, std::uint32_t v) {
  // PNG stores lengths and CRCs with the most significant byte first.
  const std::uint32_t be = SwapBytes32(v);
  out.append(reinterpret_cast<const char*>(&be), 4);
}

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::string ZlibError(const char* step, int code, const z_stream& z) {
  return std::string("PNG compression failed (") + step + ", zlib " + std::to_string(code) +
         (z.msg ? std::string(": ") + z.msg : std::string()) + ")";
}

// Ends the deflate stream on every road.
struct TDeflate {
  z_stream z{};
  bool open = false;
  ~TDeflate() {
    if (open) deflateEnd(&z);
  }
};

}  // namespace

std::uint32_t UpdateCRC32(std::uint32_t crc, const void* data, std::size_t length) {
  const auto& t = CrcTable();
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < length; ++i) crc = t[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::uint32_t SwapBytes32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void TPngWriter::WritePNGChunk(const char (&type)[5], const void* data, std::size_t length) {
  // An empty string is the sign that nothing was written yet; a writer given a non-empty string
  // adds no signature.
  if (out_.empty()) out_.append(reinterpret_cast<const char*>(kSignature), sizeof kSignature);
  PutU32(out_, static_cast<std::uint32_t>(length));
  out_.append(type, 4);
  if (length) out_.append(static_cast<const char*>(data), length);
  // The CRC covers the type and the data but not the length field.
  std::uint32_t crc = UpdateCRC32(0xFFFFFFFFu, type, 4);
  crc = UpdateCRC32(crc, data, length);
  PutU32(out_, crc ^ 0xFFFFFFFFu);
}

bool EncodePNG(const TPaletteImage& image, std::string& png, std::string& error) {
  // png is cleared first, so it stays empty on every false return.
  png.clear();
  const auto w = static_cast<std::size_t>(image.Width), h = static_cast<std::size_t>(image.Height);
  // The area is taken in size_t; Pixels may be longer than needed, and only its first w*h bytes
  // are read.
  if (image.Width <= 0 || image.Height <= 0 || image.Pixels.size() < w * h || image.Palette.size() > 256) {
    error = "PNG: the picture is empty or inconsistent";
    return false;
  }
  std::string out;
  TPngWriter writer(out);

  unsigned char ihdr[13];
  const std::uint32_t bw = SwapBytes32(static_cast<std::uint32_t>(w)), bh = SwapBytes32(static_cast<std::uint32_t>(h));
  std::memcpy(ihdr, &bw, 4);
  std::memcpy(ihdr + 4, &bh, 4);
  ihdr[8] = 8;   // bit depth
  ihdr[9] = 3;   // palette
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering, rows use filter None
  ihdr[12] = 0;  // no interlace
  writer.WritePNGChunk("IHDR", ihdr, sizeof ihdr);

  // Always 256 entries, unused ones black, whatever the size of the palette.
  unsigned char plte[768] = {};
  for (std::size_t i = 0; i < image.Palette.size(); ++i) {
    plte[i * 3] = image.Palette[i].Red;
    plte[i * 3 + 1] = image.Palette[i].Green;
    plte[i * 3 + 2] = image.Palette[i].Blue;
  }
  writer.WritePNGChunk("PLTE", plte, sizeof plte);

  TDeflate d;
  int rc = deflateInit(&d.z, 9);
  if (rc != Z_OK) {
    error = ZlibError("deflateInit", rc, d.z);
    return false;
  }
  d.open = true;
  std::vector<unsigned char> buffer(kIDATChunkSize);
  // One extra byte per row for the filter type.
  std::vector<unsigned char> row(w + 1);
  d.z.next_out = buffer.data();
  d.z.avail_out = static_cast<uInt>(buffer.size());
  auto flushFull = [&] {
    // Only a full buffer is written out, so every IDAT but the last holds exactly kIDATChunkSize
    // bytes.
    if (d.z.avail_out == 0) {
      writer.WriteIDATChunk(buffer.data(), buffer.size());
      d.z.next_out = buffer.data();
      d.z.avail_out = static_cast<uInt>(buffer.size());
    }
  };
  for (std::size_t y = 0; y < h; ++y) {
    row[0] = 0;  // filter type None
    std::memcpy(row.data() + 1, image.Pixels.data() + y * w, w);
    d.z.next_in = row.data();
    d.z.avail_in = static_cast<uInt>(row.size());
    // deflate can stop with input left when the buffer fills; the loop flushes and calls again
    // until the whole row is taken.
    while (d.z.avail_in > 0) {
      rc = deflate(&d.z, Z_NO_FLUSH);
      if (rc != Z_OK) {
        error = ZlibError("deflate", rc, d.z);
        return false;
      }
      flushFull();
    }
  }
  for (;;) {
    rc = deflate(&d.z, Z_FINISH);
    // Z_OK means more output is pending, and Z_BUF_ERROR is expected only when the buffer is full
    // and must be flushed, so with room left it ends the encode.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      error = ZlibError("deflate finish", rc, d.z);
      return false;
    }
    if (rc == Z_STREAM_END) break;
    if (d.z.avail_out != 0 && rc == Z_BUF_ERROR) {
      error = ZlibError("deflate finish", rc, d.z);
      return false;
    }
    flushFull();
  }
  const std::size_t filled = buffer.size() - d.z.avail_out;
  // The stream's tail; when it ended exactly at a chunk boundary there is nothing left to write.
  if (filled > 0) writer.WriteIDATChunk(buffer.data(), filled);
  writer.WritePNGChunk("IEND", nullptr, 0);
  png = std::move(out);
  return true;
}

}  // namespace veldorin::crash
