// The reporter's 64-bit block cipher (a TEA-family variant, 32 rounds) in CBC mode with an
// all-0xFF initial block and a stream tail for the last Length mod 8 bytes. It decrypts the
// enciphered parts of a module's data; EncryptBuffer is its exact inverse, for the build tool that
// produces that data.
// A TCipher owns its key; the chain block lives only within one call. Unlike a module-wide key,
// each caller keeps its own object, so the start-up load, the exception thread and the XML export
// never disturb each other. One object must not be used by two threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veldorin::crash {

class TCipher final {
 public:
  using Key = std::array<std::uint32_t, 4>;

  // The key of the empty password until SetCipherPassword says otherwise.
  TCipher();
  explicit TCipher(std::string_view password) { SetCipherPassword(password); }

  // k0..k3 := the MD5 digest of the password's bytes read as four big-endian 32-bit words.
  void SetCipherPassword(std::string_view password);
  const Key& key() const { return key_; }

  // Source and Dest may be the same buffer (or not overlap at all).
  void DecryptBuffer(const void* source, void* dest, std::size_t length) const;
  void EncryptBuffer(const void* source, void* dest, std::size_t length) const;

  // One 8-byte block in place, words loaded and stored big-endian.
  void EncryptBlock(std::uint8_t block[8]) const;
  void DecryptBlock(std::uint8_t block[8]) const;

 private:
  Key key_{};
};

}  // namespace veldorin::crash
