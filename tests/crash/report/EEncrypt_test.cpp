/*
 * Checks TCipher against outside references: its key words against md5sum's digest of the
 * password, and its encryption and decryption at every length from 0 to 64 against a Python model
 * script. Further cases check in-place round trips, the handling of inputs shorter than one block,
 * and that two objects keep separate keys. Hex and Pattern build the inputs and the expected text
 * so both sides see the same bytes. The outside tools run through RunCommand, which feeds them
 * text on standard input.
 */
#include "crash/report/EEncrypt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Command.h"

namespace veldorin::crash {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes two lowercase hex digits per byte, the form md5sum and the model script print; buf holds
// two digits and the terminator.
std::string Hex(const Bytes& b) {
  std::string s;
  char buf[3];
  for (auto c : b) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    s += buf;
  }
  return s;
}

// Builds deterministic bytes as i*37 + seed*11 + 5, cut to 8 bits; n=3, seed=0 gives 5, 42, 79.
Bytes Pattern(std::size_t n, unsigned seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + seed * 11 + 5);
  return b;
}

TEST(TCipher, KeyIsTheMd5DigestReadBigEndian) {
  for (const std::string password : {"", "senha", "Zorvak ção"}) {
    const auto r = test::RunCommand("md5sum", password);
    ASSERT_EQ(r.exitCode, 0);
    char words[40];
    const TCipher cipher(password);
    const TCipher::Key& k = cipher.key();
    // Printing each word as %08x and matching md5sum's first 32 characters requires k[0] to hold
    // the first four digest bytes as a big-endian word.
    std::snprintf(words, sizeof words, "%08x%08x%08x%08x", k[0], k[1], k[2], k[3]);
    EXPECT_EQ(std::string(words), r.out.substr(0, 32)) << password;
  }
}

// Every length 0..64 in both directions against the independent Python model; the lengths
// that are not multiples of 8 check the stream tail, those below 8 the tail over the initial block.
TEST(TCipher, AgreesWithIndependentModelOnEveryLength) {
  const auto script = test::SourceDir() / "tests/crash/report/cipher_reference.py";
  for (const std::string password : {"", "senha", "Zorvak ção"}) {
    std::string input;
    // Sends one hex line per length, so the line for n=0 is empty.
    for (std::size_t n = 0; n <= 64; ++n) input += Hex(Pattern(n, n)) + "\n";
    const auto r = test::RunCommand(
        "/usr/bin/python3 " + test::ShellQuote(script.string()) + " " + test::ShellQuote(password),
        input);
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream lines(r.out);
    const TCipher cipher(password);
    for (std::size_t n = 0; n <= 64; ++n) {
      std::string line, enc, dec;
      ASSERT_TRUE(std::getline(lines, line));
      // Each reply line holds the encrypted hex, a blank, then the decrypted hex.
      const auto blank = line.find(' ');
      enc = line.substr(0, blank);
      dec = line.substr(blank + 1);
      const Bytes plain = Pattern(n, n);
      Bytes out(n);
      cipher.EncryptBuffer(plain.data(), out.data(), n);
      EXPECT_EQ(Hex(out), enc) << "encrypt, length " << n << ", password " << password;
      // Decrypts the plain pattern, not the ciphertext, so the decrypt direction is checked on its
      // own against the model's second column.
      cipher.DecryptBuffer(plain.data(), out.data(), n);
      EXPECT_EQ(Hex(out), dec) << "decrypt, length " << n << ", password " << password;
    }
  }
}

TEST(TCipher, DecryptInPlaceUndoesEncrypt) {
  const TCipher cipher("chave");
  for (std::size_t n = 0; n <= 64; ++n) {
    const Bytes plain = Pattern(n, 3);
    Bytes buf = plain;
    cipher.EncryptBuffer(buf.data(), buf.data(), n);
    // At n=0 nothing changes, so the inequality holds only for n > 0.
    if (n > 0) {
      EXPECT_NE(buf, plain) << n;
    }
    cipher.DecryptBuffer(buf.data(), buf.data(), n);
    EXPECT_EQ(buf, plain) << "length " << n;
  }
}

TEST(TCipher, ShortBufferIsOnlyTheStreamTail) {
  const TCipher cipher("chave");
  // Under 8 bytes the expected keystream is this all-0xFF block after one EncryptBlock; each
  // output byte is src[i] XOR iv[i].
  std::uint8_t iv[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  cipher.EncryptBlock(iv);
  const Bytes src = Pattern(5, 9);
  // The sixth byte stays 0xAB only if nothing is written past n.
  Bytes dst(6, 0xAB);  // one guard byte
  cipher.DecryptBuffer(src.data(), dst.data(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dst[i], src[i] ^ iv[i]);
  EXPECT_EQ(dst[5], 0xAB);

  Bytes untouched(4, 0x5A);
  // With length 0, no byte of the destination may change.
  cipher.DecryptBuffer(src.data(), untouched.data(), 0);
  EXPECT_EQ(untouched, Bytes(4, 0x5A));
}

TEST(TCipher, ObjectsKeepTheirOwnKeys) {
  const TCipher a("um"), b("dois");
  const Bytes plain = Pattern(16, 1);
  Bytes ca(16), cb(16);
  a.EncryptBuffer(plain.data(), ca.data(), 16);
  b.EncryptBuffer(plain.data(), cb.data(), 16);
  EXPECT_NE(ca, cb);
  a.DecryptBuffer(ca.data(), ca.data(), 16);
  EXPECT_EQ(ca, plain);
}

}  // namespace
}  // namespace veldorin::crash
