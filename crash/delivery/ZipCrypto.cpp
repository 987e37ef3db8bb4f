// Traditional PKWARE encryption; see ZipCrypto.h.
#include "crash/delivery/ZipCrypto.h"

#include <zlib.h>

#include <random>

namespace veldorin::crash {
namespace {

// One byte of CRC-32 (the zip polynomial, reflected), as the key schedule needs it.
inline std::uint32_t Crc32Byte(std::uint32_t crc, std::uint8_t b) {
  static const z_crc_t* const table = get_crc_table();
  return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

}  // namespace

TZipCrypto::TZipCrypto(std::string_view password) : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
  for (unsigned char c : password) UpdateKeys(c);
}

void TZipCrypto::UpdateKeys(std::uint8_t plain) {
  keys_[0] = Crc32Byte(keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = Crc32Byte(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
}

std::uint8_t TZipCrypto::StreamByte() const {
  const std::uint32_t temp = (keys_[2] & 0xFFFF) | 2;
  return static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
}

void TZipCrypto::Encrypt(std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t plain = data[i];
    data[i] = plain ^ StreamByte();
    UpdateKeys(plain);
  }
}

void TZipCrypto::MakeHeader(std::uint32_t crc, std::uint8_t header[kHeaderSize]) {
  // Random, so that equal content under the same password never gives the same key stream.
  std::random_device device;
  for (std::size_t i = 0; i + 1 < kHeaderSize; ++i) header[i] = static_cast<std::uint8_t>(device());
  header[kHeaderSize - 1] = static_cast<std::uint8_t>(crc >> 24);
  Encrypt(header, kHeaderSize);
}

}  // namespace veldorin::crash
