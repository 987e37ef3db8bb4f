// Block cipher, CBC and stream tail; see EEncrypt.h.
#include "crash/report/EEncrypt.h"

#include <cstring>

#include "crash/report/EHash.h"

namespace veldorin::crash {
namespace {

// Added to sum once per round in EncryptBlock and taken away once per round in DecryptBlock; all
// sums wrap modulo 2^32.
constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr std::uint32_t kDecryptSum = 0xC6EF3720u;  // 32 * kDelta mod 2^32
constexpr int kRounds = 32;
constexpr std::size_t kBlock = 8;

// Reads four bytes as one big-endian word, so bytes 01 02 03 04 give 0x01020304; StoreBE writes
// the same order back.
inline std::uint32_t LoadBE(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}

inline void StoreBE(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

TCipher::TCipher() { SetCipherPassword(""); }

// The 16 digest bytes become key_[0..3], four bytes each, so any password, the empty one included,
// yields a full 128-bit key.
void TCipher::SetCipherPassword(std::string_view password) {
  const MD5Digest digest = MD5Buffer(password.data(), password.size());
  for (int i = 0; i < 4; ++i) key_[i] = LoadBE(digest.data() + 4 * i);
}

void TCipher::EncryptBlock(std::uint8_t block[8]) const {
  std::uint32_t y = LoadBE(block), z = LoadBE(block + 4), sum = 0;
  const auto [k0, k1, k2, k3] = key_;
  // Each round first mixes z into y with k0 and k1, then the new y into z with k2 and k3.
  for (int i = 0; i < kRounds; ++i) {
    sum += kDelta;
    y += (z << 4) + (z ^ k0) + ((z >> 5) ^ sum) + k1;
    z += (y << 4) + (y ^ k2) + ((y >> 5) ^ sum) + k3;
  }
  StoreBE(block, y);
  StoreBE(block + 4, z);
}

void TCipher::DecryptBlock(std::uint8_t block[8]) const {
  std::uint32_t y = LoadBE(block), z = LoadBE(block + 4), sum = kDecryptSum;
  const auto [k0, k1, k2, k3] = key_;
  // Runs the rounds backwards: sum starts at its value after the last encryption round, and each
  // round undoes z before y, the reverse of EncryptBlock's order.
  for (int i = 0; i < kRounds; ++i) {
    z -= (y << 4) + (y ^ k2) + ((y >> 5) ^ sum) + k3;
    y -= (z << 4) + (z ^ k0) + ((z >> 5) ^ sum) + k1;
    sum -= kDelta;
  }
  StoreBE(block, y);
  StoreBE(block + 4, z);
}

void TCipher::DecryptBuffer(const void* source, void* dest, std::size_t length) const {
  const auto* src = static_cast<const std::uint8_t*>(source);
  auto* dst = static_cast<std::uint8_t*>(dest);
  std::uint8_t chain[kBlock];
  std::memset(chain, 0xFF, kBlock);
  std::size_t pos = 0;
  for (; pos + kBlock <= length; pos += kBlock) {
    std::uint8_t cipher[kBlock], plain[kBlock];
    std::memcpy(cipher, src + pos, kBlock);  // kept: Dest may be Source
    std::memcpy(plain, cipher, kBlock);
    DecryptBlock(plain);
    for (std::size_t i = 0; i < kBlock; ++i) dst[pos + i] = plain[i] ^ chain[i];
    std::memcpy(chain, cipher, kBlock);
  }
  // The last length mod 8 bytes are XORed with the encryption of the last ciphertext block (the
  // 0xFF start when length < 8), the same key stream EncryptBuffer makes; for length 13, bytes
  // 8..12 use it.
  if (pos < length) {
    EncryptBlock(chain);
    for (std::size_t i = 0; pos + i < length; ++i) dst[pos + i] = src[pos + i] ^ chain[i];
  }
}

void TCipher::EncryptBuffer(const void* source, void* dest, std::size_t length) const {
  const auto* src = static_cast<const std::uint8_t*>(source);
  auto* dst = static_cast<std::uint8_t*>(dest);
  std::uint8_t chain[kBlock];
  std::memset(chain, 0xFF, kBlock);
  std::size_t pos = 0;
  for (; pos + kBlock <= length; pos += kBlock) {
    // The plaintext is XORed into the previous ciphertext, enciphered and kept as the next chain;
    // src is read before dst is written, so they may be one buffer.
    for (std::size_t i = 0; i < kBlock; ++i) chain[i] ^= src[pos + i];
    EncryptBlock(chain);
    std::memcpy(dst + pos, chain, kBlock);
  }
  if (pos < length) {
    EncryptBlock(chain);
    for (std::size_t i = 0; pos + i < length; ++i) dst[pos + i] = src[pos + i] ^ chain[i];
  }
}

}  // namespace veldorin::crash
