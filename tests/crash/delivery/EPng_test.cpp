/*
 * Checks the palette pipeline end to end: ReduceTo8Bit quantises 0xAARRGGBB pictures into an
 * indexed image, and EncodePNG writes it as a PNG. The fixture then has pngcheck judge the file,
 * and a Python PIL script compares it with the encoder's own indexes and palette. Pictures come
 * from a colour function. The written file is kept in png_ so a test can split it into chunks by
 * their big-endian length fields. Further tests cover exact round trips up to 256 colours, bounded
 * palettes beyond that, the IHDR/PLTE/IDAT/IEND layout, CRC-32 against zlib, and refusal of an
 * empty image.
 */
#include "crash/delivery/EPng.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "crash/delivery/EOctree.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

using test::RunCommand;
using test::ShellQuote;

// Pixels are stored row-major, so at() indexes y * w + x. It has no bounds check.
struct TPicture {
  int w, h;
  std::vector<std::uint32_t> px;  // 0xAARRGGBB, top row first
  std::uint32_t& at(int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; }
};

// Every pixel gets alpha 0xFF, so colour functions return only the 24 RGB bits.
TPicture Picture(int w, int h, const std::function<std::uint32_t(int, int)>& colour) {
  TPicture p{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.at(x, y) = 0xFF000000u | colour(x, y);
  return p;
}

struct TChunk {
  std::string type;
  std::uint32_t length;
  std::uint32_t crc;
};

// Reads four bytes as a big-endian number, the form PNG uses for lengths and CRCs. Casting each
// byte through uint8_t keeps bytes of 0x80 and above from sign-extending.
std::uint32_t Be32(const std::string& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint8_t(s[at + 3]);
}

// Chunks start after the 8-byte signature. Each one is a 4-byte length, a 4-byte type, its data
// and a 4-byte CRC, so the next starts 12 + length further on. For IHDR (length 13) the CRC is
// read at 8 + 8 + 13 = 29 and the next chunk starts at 33. The walk stops once fewer than 12 bytes
// remain.
std::vector<TChunk> Chunks(const std::string& png) {
  std::vector<TChunk> out;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t len = Be32(png, at);
    out.push_back({png.substr(at + 4, 4), len, Be32(png, at + 8 + len)});
    at += 12 + len;
  }
  return out;
}

class PngTest : public ::testing::Test {
 protected:
  // Quantises and encodes, then lets pngcheck and PIL judge the file.
  TPaletteImage EncodeAndCheck(const TPicture& p) {
    // The stride is the width because the rows are packed with no padding.
    TPaletteImage img = ReduceTo8Bit(p.px.data(), p.w, p.h, static_cast<std::size_t>(p.w));
    std::string png, error;
    EXPECT_TRUE(EncodePNG(img, png, error)) << error;
    // The file is kept so that ChunksFollowTheLayout can inspect the last encoded image.
    png_ = png;
    test::WriteBytes(dir_ / "Screenshot.png", png);
    const auto check = RunCommand("pngcheck -v " + ShellQuote((dir_ / "Screenshot.png").string()));
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_NE(check.out.find("No errors detected"), std::string::npos) << check.out;

    // The raw indexes and the palette as RGB triplets go to the script beside the PNG. Its
    // expected output is "ok WxH".
    std::string indexes(img.Pixels.begin(), img.Pixels.end()), palette;
    for (const TRgb& c : img.Palette) palette += {char(c.Red), char(c.Green), char(c.Blue)};
    test::WriteBytes(dir_ / "indexes", indexes);
    test::WriteBytes(dir_ / "palette", palette);
    const auto pil = RunCommand("/usr/bin/python3 " +
                                ShellQuote((test::SourceDir() / "tests/crash/delivery/png_check.py").string()) + " " +
                                ShellQuote((dir_ / "Screenshot.png").string()) + " " +
                                ShellQuote((dir_ / "indexes").string()) + " " + ShellQuote((dir_ / "palette").string()));
    EXPECT_EQ(pil.exitCode, 0);
    EXPECT_EQ(pil.out, "ok " + std::to_string(p.w) + "x" + std::to_string(p.h) + "\n");
    return img;
  }

  // Every pixel keeps its exact colour.
  static void ExpectLossless(const TPicture& p, const TPaletteImage& img) {
    for (std::size_t i = 0; i < p.px.size(); ++i) {
      // at() throws on an index past the palette, which gtest reports as a failure instead of an
      // out-of-range read.
      const TRgb& c = img.Palette.at(img.Pixels[i]);
      const std::uint32_t got = (std::uint32_t(c.Red) << 16) | (std::uint32_t(c.Green) << 8) | c.Blue;
      // Only the low 24 bits are compared, since the palette holds no alpha.
      ASSERT_EQ(got, p.px[i] & 0xFFFFFFu) << "pixel " << i;
    }
  }

  test::TempDir dir_;
  std::string png_;
};

TEST_F(PngTest, PicturesOfAtMost256ColoursRoundTripExactly) {
  std::mt19937 rng(7);
  std::vector<std::uint32_t> colours(256);
  for (auto& c : colours) c = rng() & 0xFFFFFF;
  const struct {
    const char* name;
    TPicture picture;
    std::size_t colourCount;
  } cases[] = {
      {"1x1", Picture(1, 1, [](int, int) { return 0x123456u; }), 1},
      {"one colour", Picture(64, 48, [](int, int) { return 0xF0F0F0u; }), 1},
      {"width not a multiple of 4", Picture(13, 7, [](int x, int y) { return x * 0x100 + y * 0x30000u; }), 0},
      {"256 colours of noise", Picture(301, 211, [&](int, int) { return colours[rng() % 256]; }), 256},
      {"a screen of one colour", Picture(4096, 2160, [](int, int) { return 0x3A6EA5u; }), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TPaletteImage img = EncodeAndCheck(c.picture);
    // A colourCount of 0 means the palette size is not asserted. The 13 x 7 case only has to stay
    // lossless.
    if (c.colourCount) {
      EXPECT_EQ(img.Palette.size(), c.colourCount);
    }
    ExpectLossless(c.picture, img);
  }
}

TEST_F(PngTest, OneColourBeyondThirtyTwoBitSumsStaysExact) {
  // 4200 x 4200 white pixels: each colour sum passes 2^32.
  const TPicture p = Picture(4200, 4200, [](int, int) { return 0xFFFFFFu; });
  // 4200 x 4200 = 17,640,000 pixels at 255 each gives a channel sum of 4,498,200,000. That is
  // above 2^32 = 4,294,967,296, so a 32-bit sum would wrap and the average would no longer be 255.
  const TPaletteImage img = ReduceTo8Bit(p.px.data(), p.w, p.h, p.w);
  ASSERT_EQ(img.Palette.size(), 1u);
  EXPECT_EQ(img.Palette[0], (TRgb{255, 255, 255}));
}

TEST_F(PngTest, MoreThan256ColoursLeaveAtMost256) {
  // 257 colours: 256 greys and one red; then a smooth gradient of 65536 colours.
  const TPicture greys = Picture(257, 3, [](int x, int) { return x == 256 ? 0xFF0000u : x * 0x010101u; });
  TPaletteImage img = EncodeAndCheck(greys);
  EXPECT_LE(img.Palette.size(), 256u);
  EXPECT_GT(img.Palette.size(), 128u);
  // Red is x, green is y and blue is (x + y) / 2, so all 65536 pixels differ. The sample every
  // 97th pixel allows 32 per channel of error for red and green.
  const TPicture gradient = Picture(256, 256, [](int x, int y) { return (x << 16) | (y << 8) | ((x + y) / 2); });
  img = EncodeAndCheck(gradient);
  EXPECT_LE(img.Palette.size(), 256u);
  // Each pixel stays near its colour: the leaves cut the cube evenly.
  for (int i = 0; i < 65536; i += 97) {
    const TRgb& c = img.Palette[img.Pixels[i]];
    const std::uint32_t want = gradient.px[i];
    EXPECT_LE(std::abs(int(c.Red) - int((want >> 16) & 0xFF)), 32);
    EXPECT_LE(std::abs(int(c.Green) - int((want >> 8) & 0xFF)), 32);
  }
}

TEST_F(PngTest, ChunksFollowTheLayout) {
  // Noise of 256 colours does not compress: several full IDAT chunks and a shorter last one.
  std::mt19937 rng(3);
  // Noise over 256 greys fills the palette, which is why PLTE is expected to be 768 = 256 x 3
  // bytes.
  const TPicture p = Picture(1000, 700, [&](int, int) { return (rng() % 256) * 0x010101u; });
  EncodeAndCheck(p);
  const std::vector<TChunk> chunks = Chunks(png_);
  ASSERT_GE(chunks.size(), 6u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[0].length, 13u);
  EXPECT_EQ(chunks[1].type, "PLTE");
  EXPECT_EQ(chunks[1].length, 768u);
  const std::size_t last = chunks.size() - 1;
  EXPECT_EQ(chunks[last].type, "IEND");
  // IEND carries no data, so its CRC covers only the type and is the same constant for every PNG.
  EXPECT_EQ(chunks[last].crc, 0xAE426082u);
  // last is IEND's index, so indexes 2 to last - 1 hold last - 2 IDAT chunks. This requires at
  // least three of them.
  ASSERT_GE(last - 2, 3u);
  for (std::size_t i = 2; i < last; ++i) {
    EXPECT_EQ(chunks[i].type, "IDAT");
    if (i + 1 < last) {
      EXPECT_EQ(chunks[i].length, kIDATChunkSize);
    } else {
      EXPECT_LT(chunks[i].length, kIDATChunkSize);
    }
  }
  EXPECT_EQ(png_.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
}

TEST(Png, Crc32IsZlibs) {
  std::mt19937 rng(11);
  for (std::size_t n : {0u, 1u, 4u, 1000u}) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    // UpdateCRC32 takes the running register: starting at all ones and inverting the result gives
    // the standard CRC-32 that zlib's crc32 computes from 0. For n = 0 both sides are 0.
    EXPECT_EQ(UpdateCRC32(0xFFFFFFFFu, s.data(), s.size()) ^ 0xFFFFFFFFu,
              crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
  }
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
}

TEST(Png, AnEmptyPictureIsRefused) {
  std::string png, error;
  // A default TPaletteImage has no pixels. The encoder must fail, leave the output empty and say
  // why.
  EXPECT_FALSE(EncodePNG(TPaletteImage{}, png, error));
  EXPECT_TRUE(png.empty());
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace veldorin::crash
