/*
 * Tests ZDecompress on zlib streams made by Python's zlib, so the producer is independent of the
 * code under test. Round trips cover sizes from empty to several megabytes at levels 0 and 9, plus
 * a stream whose output dwarfs its input. Truncated, corrupt or foreign input must throw
 * EZLibError, and the error carries zlib's result code and text. CheckZError must pass
 * non-negative results through unchanged.
 */
#include "crash/report/EZLib.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/Command.h"

namespace veldorin::crash {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Streams made by Python's zlib, an independent producer.
Bytes PythonCompress(const std::string& data, int level) {
  // The level goes straight into zlib.compress, and stdout is written as raw bytes.
  const auto r = test::RunCommand("/usr/bin/python3 -c 'import sys,zlib; "
                                  "sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), " +
                                      std::to_string(level) + "))'",
                                  data);
  EXPECT_EQ(r.exitCode, 0);
  return FromString(r.out);
}

std::string Sample(std::size_t n) {
  // Seeding by n makes each size repeatable.
  std::mt19937 rng(static_cast<unsigned>(n));
  std::string s(n, '\0');
  // Half text-like, half random, so both short and long matches occur.
  for (std::size_t i = 0; i < n; ++i)
    s[i] = (i / 1024) % 2 ? static_cast<char>(rng()) : "ABCDEFGH\r\n"[rng() % 10];
  return s;
}

TEST(ZDecompress, InflatesStreamsOfEverySize) {
  // Even n=0 gives a stream with a header and a checksum; level 0 stores the data uncompressed.
  for (std::size_t n : {0, 1, 255, 256, 257, 4096, 100000, 3000000}) {
    const std::string data = Sample(n);
    for (int level : {0, 9}) {
      const Bytes z = PythonCompress(data, level);
      EXPECT_EQ(ZDecompress(z.data(), z.size()), FromString(data)) << n << " level " << level;
    }
  }
}

TEST(ZDecompress, HighlyCompressedStreamGrowsTheBuffer) {
  const std::string data(20'000'000, 'x');
  const Bytes z = PythonCompress(data, 9);
  // About 20 MB of 'x' shrinks below 30000 bytes, a ratio above 600:1, so the output must grow far
  // past the input size.
  ASSERT_LT(z.size(), 30000u);
  EXPECT_EQ(ZDecompress(z.data(), z.size()).size(), data.size());
}

TEST(ZDecompress, TruncatedOrCorruptDataRaises) {
  const Bytes good = PythonCompress(Sample(50000), 6);
  struct Case {
    const char* what;
    Bytes data;
  };
  std::vector<Case> cases = {
      {"empty input", {}},
      {"header only", Bytes(good.begin(), good.begin() + 2)},
      {"cut in the middle", Bytes(good.begin(), good.begin() + good.size() / 2)},
      {"Adler-32 missing", Bytes(good.begin(), good.end() - 4)},
      {"last byte missing", Bytes(good.begin(), good.end() - 1)},
      {"bad header", FromString("not zlib at all")},
  };
  Bytes flipped = good;
  // Flips bits about a third of the way into the compressed body.
  flipped[good.size() / 3] ^= 0x55;
  cases.push_back({"corrupt body", flipped});
  Bytes badSum = good;
  // The last byte lies in the Adler-32 trailer, so the inflated data decodes but the checksum
  // fails.
  badSum.back() ^= 1;
  cases.push_back({"wrong Adler-32", badSum});
  for (const auto& c : cases) {
    EXPECT_THROW(ZDecompress(c.data.data(), c.data.size()), EZLibError) << c.what;
  }
}

TEST(ZDecompress, ErrorCarriesZlibsText) {
  const Bytes bad = FromString("xx");
  try {
    ZDecompress(bad.data(), bad.size());
    FAIL() << "no exception";
  } catch (const EZLibError& e) {
    EXPECT_EQ(e.result(), Z_DATA_ERROR);
    // The rfind at position 0 checks that what() starts with zlib's own text for Z_DATA_ERROR.
    EXPECT_EQ(std::string(e.what()).rfind(zError(Z_DATA_ERROR), 0), 0u) << e.what();
  }
}

TEST(CheckZError, RaisesOnlyForNegativeResults) {
  EXPECT_EQ(CheckZError(Z_OK), Z_OK);
  // Z_STREAM_END is positive, so it passes through like Z_OK.
  EXPECT_EQ(CheckZError(Z_STREAM_END), Z_STREAM_END);
  EXPECT_THROW(CheckZError(Z_MEM_ERROR), EZLibError);
}

}  // namespace
}  // namespace veldorin::crash
