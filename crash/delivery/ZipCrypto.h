// Traditional PKWARE zip encryption (APPNOTE 6.1), written here because the minizip of the
// platform encrypts wrongly on x86-64. The archive writer deflates an entry itself, passes the
// bytes through TZipCrypto and hands them to minizip in raw mode.
// One object per entry; not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veldorin::crash {

class TZipCrypto final {
 public:
  static constexpr std::size_t kHeaderSize = 12;

  // Keys initialised from the password's bytes.
  explicit TZipCrypto(std::string_view password);

  // Writes the 12-byte encryption header: 11 random bytes and the check byte (the high byte of
  // the entry's CRC-32), all encrypted. Call once, before the data.
  void MakeHeader(std::uint32_t crc, std::uint8_t header[kHeaderSize]);
  // Encrypts the entry's (compressed) bytes in place, continuing the key stream.
  void Encrypt(std::uint8_t* data, std::size_t length);

 private:
  void UpdateKeys(std::uint8_t plain);
  std::uint8_t StreamByte() const;

  std::uint32_t keys_[3];
};

}  // namespace veldorin::crash
