// CRC-16/XMODEM and MD5; see EHash.h.
#include "crash/report/EHash.h"

#include <cstring>

namespace veldorin::crash {
namespace {

// Entry i is the CRC of the single byte i, shifted in most significant bit first: a set top bit
// shifts out and XORs the polynomial in.
constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    table[i] = crc;
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[2] == 0x2042 && kCrcTable[3] == 0x3063);

// --- MD5 (RFC 1321) ---

constexpr std::uint32_t Rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// MD5 reads its sixteen message words little-endian, unlike the cipher's big-endian words.
inline std::uint32_t LoadLE(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// The chaining state starts at MD5's fixed initial values, and each 64-byte block adds its result
// to it.
struct Md5State {
  std::uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
};

// Expands to two statements and uses the x array of the enclosing Md5Blocks, so it works only
// inside that loop body.
#define MD5_STEP(f, a, b, c, d, k, t, s) \
  a += f(b, c, d) + x[k] + t;            \
  a = Rotl(a, s) + b;

// F picks y where x has a bit set and z elsewhere, written as z ^ (x & (y ^ z)); G makes the same
// choice with z as the selector.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Compresses `blocks` consecutive 64-byte blocks at p into st; p must hold blocks * 64 bytes, and
// padding is left to MD5Buffer.
void Md5Blocks(Md5State& st, const std::uint8_t* p, std::size_t blocks) {
  std::uint32_t x[16];
  for (; blocks > 0; --blocks, p += 64) {
    for (int i = 0; i < 16; ++i) x[i] = LoadLE(p + 4 * i);
    // The 64 steps work on copies; adding them back into st afterwards is what chains one block
    // into the next.
    std::uint32_t a = st.a, b = st.b, c = st.c, d = st.d;
    // Each step names the registers in rotated order, so the roles of a, b, c, d shift by one per
    // step; k picks the message word and s the rotation.
    MD5_STEP(MD5_F, a, b, c, d, 0, 0xd76aa478, 7)
    MD5_STEP(MD5_F, d, a, b, c, 1, 0xe8c7b756, 12)
    MD5_STEP(MD5_F, c, d, a, b, 2, 0x242070db, 17)
    MD5_STEP(MD5_F, b, c, d, a, 3, 0xc1bdceee, 22)
    MD5_STEP(MD5_F, a, b, c, d, 4, 0xf57c0faf, 7)
    MD5_STEP(MD5_F, d, a, b, c, 5, 0x4787c62a, 12)
    MD5_STEP(MD5_F, c, d, a, b, 6, 0xa8304613, 17)
    MD5_STEP(MD5_F, b, c, d, a, 7, 0xfd469501, 22)
    MD5_STEP(MD5_F, a, b, c, d, 8, 0x698098d8, 7)
    MD5_STEP(MD5_F, d, a, b, c, 9, 0x8b44f7af, 12)
    MD5_STEP(MD5_F, c, d, a, b, 10, 0xffff5bb1, 17)
    MD5_STEP(MD5_F, b, c, d, a, 11, 0x895cd7be, 22)
    MD5_STEP(MD5_F, a, b, c, d, 12, 0x6b901122, 7)
    MD5_STEP(MD5_F, d, a, b, c, 13, 0xfd987193, 12)
    MD5_STEP(MD5_F, c, d, a, b, 14, 0xa679438e, 17)
    MD5_STEP(MD5_F, b, c, d, a, 15, 0x49b40821, 22)

    MD5_STEP(MD5_G, a, b, c, d, 1, 0xf61e2562, 5)
    MD5_STEP(MD5_G, d, a, b, c, 6, 0xc040b340, 9)
    MD5_STEP(MD5_G, c, d, a, b, 11, 0x265e5a51, 14)
    MD5_STEP(MD5_G, b, c, d, a, 0, 0xe9b6c7aa, 20)
    MD5_STEP(MD5_G, a, b, c, d, 5, 0xd62f105d, 5)
    MD5_STEP(MD5_G, d, a, b, c, 10, 0x02441453, 9)
    MD5_STEP(MD5_G, c, d, a, b, 15, 0xd8a1e681, 14)
    MD5_STEP(MD5_G, b, c, d, a, 4, 0xe7d3fbc8, 20)
    MD5_STEP(MD5_G, a, b, c, d, 9, 0x21e1cde6, 5)
    MD5_STEP(MD5_G, d, a, b, c, 14, 0xc33707d6, 9)
    MD5_STEP(MD5_G, c, d, a, b, 3, 0xf4d50d87, 14)
    MD5_STEP(MD5_G, b, c, d, a, 8, 0x455a14ed, 20)
    MD5_STEP(MD5_G, a, b, c, d, 13, 0xa9e3e905, 5)
    MD5_STEP(MD5_G, d, a, b, c, 2, 0xfcefa3f8, 9)
    MD5_STEP(MD5_G, c, d, a, b, 7, 0x676f02d9, 14)
    MD5_STEP(MD5_G, b, c, d, a, 12, 0x8d2a4c8a, 20)

    MD5_STEP(MD5_H, a, b, c, d, 5, 0xfffa3942, 4)
    MD5_STEP(MD5_H, d, a, b, c, 8, 0x8771f681, 11)
    MD5_STEP(MD5_H, c, d, a, b, 11, 0x6d9d6122, 16)
    MD5_STEP(MD5_H, b, c, d, a, 14, 0xfde5380c, 23)
    MD5_STEP(MD5_H, a, b, c, d, 1, 0xa4beea44, 4)
    MD5_STEP(MD5_H, d, a, b, c, 4, 0x4bdecfa9, 11)
    MD5_STEP(MD5_H, c, d, a, b, 7, 0xf6bb4b60, 16)
    MD5_STEP(MD5_H, b, c, d, a, 10, 0xbebfbc70, 23)
    MD5_STEP(MD5_H, a, b, c, d, 13, 0x289b7ec6, 4)
    MD5_STEP(MD5_H, d, a, b, c, 0, 0xeaa127fa, 11)
    MD5_STEP(MD5_H, c, d, a, b, 3, 0xd4ef3085, 16)
    MD5_STEP(MD5_H, b, c, d, a, 6, 0x04881d05, 23)
    MD5_STEP(MD5_H, a, b, c, d, 9, 0xd9d4d039, 4)
    MD5_STEP(MD5_H, d, a, b, c, 12, 0xe6db99e5, 11)
    MD5_STEP(MD5_H, c, d, a, b, 15, 0x1fa27cf8, 16)
    MD5_STEP(MD5_H, b, c, d, a, 2, 0xc4ac5665, 23)

    MD5_STEP(MD5_I, a, b, c, d, 0, 0xf4292244, 6)
    MD5_STEP(MD5_I, d, a, b, c, 7, 0x432aff97, 10)
    MD5_STEP(MD5_I, c, d, a, b, 14, 0xab9423a7, 15)
    MD5_STEP(MD5_I, b, c, d, a, 5, 0xfc93a039, 21)
    MD5_STEP(MD5_I, a, b, c, d, 12, 0x655b59c3, 6)
    MD5_STEP(MD5_I, d, a, b, c, 3, 0x8f0ccc92, 10)
    MD5_STEP(MD5_I, c, d, a, b, 10, 0xffeff47d, 15)
    MD5_STEP(MD5_I, b, c, d, a, 1, 0x85845dd1, 21)
    MD5_STEP(MD5_I, a, b, c, d, 8, 0x6fa87e4f, 6)
    MD5_STEP(MD5_I, d, a, b, c, 15, 0xfe2ce6e0, 10)
    MD5_STEP(MD5_I, c, d, a, b, 6, 0xa3014314, 15)
    MD5_STEP(MD5_I, b, c, d, a, 13, 0x4e0811a1, 21)
    MD5_STEP(MD5_I, a, b, c, d, 4, 0xf7537e82, 6)
    MD5_STEP(MD5_I, d, a, b, c, 11, 0xbd3af235, 10)
    MD5_STEP(MD5_I, c, d, a, b, 2, 0x2ad7d2bb, 15)
    MD5_STEP(MD5_I, b, c, d, a, 9, 0xeb86d391, 21)

    st.a += a;
    st.b += b;
    st.c += c;
    st.d += d;
  }
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

void StoreLE(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

// Table-driven, one byte per step: the input byte XORed with the CRC's high byte picks the entry,
// which is XORed into the CRC shifted left by 8; for the single byte 0x01 from crc 0 the index is
// 1 and the result 0x1021.
std::uint16_t CRC16String(std::string_view text) {
  std::uint16_t crc = 0;
  for (unsigned char ch : text)
    crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ ch) & 0xFF]);
  return crc;
}

void MD5Buffer(const void* buffer, std::size_t length, MD5Digest& digest) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  Md5State st;
  // Whole blocks are hashed straight from the caller's buffer; only the leftover bytes are copied.
  const std::size_t full = length / 64;
  if (full > 0) Md5Blocks(st, p, full);

  // Final one or two blocks: the rest, 0x80, zeros, and the bit length little-endian.
  std::uint8_t tail[128] = {};
  // After the rest come 0x80 and an 8-byte length, so a rest under 56 fits one block and a longer
  // one needs two: length 10 puts the length at byte 56, length 60 at byte 120, and length 0 or 64
  // gives one block starting with 0x80.
  const std::size_t rest = length % 64;
  if (rest > 0) std::memcpy(tail, p + full * 64, rest);
  tail[rest] = 0x80;
  const std::size_t tailLen = rest < 56 ? 64 : 128;
  // The bit count is computed in 64 bits and stored low word first; tail was zero-filled, so the
  // bytes between 0x80 and the count are already zeros.
  const std::uint64_t bits = static_cast<std::uint64_t>(length) * 8;
  StoreLE(tail + tailLen - 8, static_cast<std::uint32_t>(bits));
  StoreLE(tail + tailLen - 4, static_cast<std::uint32_t>(bits >> 32));
  Md5Blocks(st, tail, tailLen / 64);

  StoreLE(digest.data(), st.a);
  StoreLE(digest.data() + 4, st.b);
  StoreLE(digest.data() + 8, st.c);
  StoreLE(digest.data() + 12, st.d);
}

MD5Digest MD5Buffer(const void* buffer, std::size_t length) {
  MD5Digest digest;
  MD5Buffer(buffer, length, digest);
  return digest;
}

}  // namespace veldorin::crash
