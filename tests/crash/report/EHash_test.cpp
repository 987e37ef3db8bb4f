/*
 * Tests CRC16String and MD5Buffer against outside references. CRC16String is checked against fixed
 * check values and against Python's binascii.crc_hqx with start value 0 on 300 random inputs.
 * MD5Buffer is checked against the RFC 1321 vectors and against md5sum at lengths around the
 * 64-byte block and padding limits, read from an odd address.
 */
#include "crash/report/EHash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Command.h"

namespace veldorin::crash {
namespace {

std::string Hex(const MD5Digest& d) {
  std::string s;
  char buf[3];
  for (auto b : d) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    s += buf;
  }
  return s;
}

std::string RandomBytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(CRC16String, MatchesPublishedCheckValues) {
  // An empty string leaves the start value, 0.
  EXPECT_EQ(CRC16String(""), 0);
  EXPECT_EQ(CRC16String("abc"), 0x9DD6);
  EXPECT_EQ(CRC16String("123456789"), 0x31C3);
}

TEST(CRC16String, MatchesPythonCrcHqx) {
  std::mt19937 rng(7);
  std::vector<std::string> texts;
  std::string input;
  for (std::size_t n = 0; n < 300; ++n) {
    // Lengths run 0..299, except n = 99, 199 and 299, which use 5000 bytes for a long input.
    texts.push_back(RandomBytes(rng, n % 100 == 99 ? 5000 : n));
    for (unsigned char c : texts.back()) {
      char buf[3];
      std::snprintf(buf, sizeof buf, "%02x", c);
      input += buf;
    }
    input += '\n';
  }
  const auto r = test::RunCommand(
      "/usr/bin/python3 -c 'import sys,binascii\n"
      "for l in sys.stdin.read().split(\"\\n\")[:-1]: print(binascii.crc_hqx(bytes.fromhex(l), 0))'",
      input);
  ASSERT_EQ(r.exitCode, 0);
  std::istringstream lines(r.out);
  for (const auto& text : texts) {
    unsigned expected = 0;
    ASSERT_TRUE(lines >> expected);
    EXPECT_EQ(CRC16String(text), expected) << "length " << text.size();
  }
}

TEST(MD5Buffer, MatchesRfc1321Vectors) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    EXPECT_EQ(Hex(MD5Buffer(text.data(), text.size())), c.digest) << '"' << text << '"';
  }
}

TEST(MD5Buffer, MatchesMd5sumAtBlockBoundariesAndOddAddresses) {
  std::mt19937 rng(11);
  // 55, 56 and 57 straddle the point where the 8-byte length no longer fits after the 0x80 pad
  // byte and MD5 needs an extra block; 63, 64 and 65 straddle a block edge; 119, 120 and 128 fall
  // in the second block.
  for (std::size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 1 << 20}) {
    // One extra byte is drawn so that skipping it still leaves n bytes.
    const std::string data = RandomBytes(rng, n + 1);
    // Start one byte in, so the block loads are unaligned.
    const std::string view = data.substr(1);
    const auto r = test::RunCommand("md5sum", view);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(Hex(MD5Buffer(data.data() + 1, n)), r.out.substr(0, 32)) << "length " << n;
  }
}

}  // namespace
}  // namespace veldorin::crash
