// Benchmark: quantising and encoding a 1920x1080 screen as the screenshot attachment, beside
// ImageMagick's `convert -colors 256 png8:` on the same picture (time and file size).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "crash/delivery/EOctree.h"
#include "crash/delivery/EPng.h"

namespace {

using namespace veldorin::crash;
constexpr int W = 1920, H = 1080;

// A desktop: a gradient wallpaper, windows with title bars, text-like strokes and a photo area.
const std::vector<std::uint32_t>& Screen() {
  // Built once on first use and shared by both benchmarks and by Ppm, so the quantiser and convert
  // see the same picture.
  static const std::vector<std::uint32_t> px = [] {
    // Sized in size_t: 1920 by 1080 gives 2,073,600 pixels.
    std::vector<std::uint32_t> p(static_cast<std::size_t>(W) * H);
    std::mt19937 rng(5);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) p[y * W + x] = 0xFF000000u | ((20 + y / 9) << 16) | ((60 + x / 16) << 8) | 140;
    auto rect = [&](int x0, int y0, int w, int h, std::uint32_t c) {
      for (int y = y0; y < y0 + h && y < H; ++y)
        for (int x = x0; x < x0 + w && x < W; ++x) p[y * W + x] = 0xFF000000u | c;
    };
    // Each window sits 300 pixels right and 120 down from the one before; the last starts at x
    // 1280, so its 800-pixel width is clipped by rect at 1920.
    for (int k = 0; k < 5; ++k) {
      const int x0 = 80 + k * 300, y0 = 60 + k * 120;
      rect(x0, y0, 800, 520, 0xECE9D8);
      rect(x0, y0, 800, 24, 0x0A246A);
      for (int line = 0; line < 30; ++line)
        for (int x = x0 + 20; x < x0 + 760; ++x)
          if (rng() % 3 == 0) rect(x, y0 + 40 + line * 16, 1, 9, rng() % 2 ? 0x000000 : 0x404040);
    }
    // A 500 by 300 area of mixed patterns with many distinct colours, more than 256 to choose
    // among.
    for (int y = 700; y < 1000; ++y)
      for (int x = 1300; x < 1800; ++x)
        p[y * W + x] = 0xFF000000u | ((x * 7 + y) & 0xFF) << 16 | ((y * 3) & 0xFF) << 8 | ((x ^ y) & 0xFF);
    return p;
  }();
  return px;
}

std::filesystem::path Ppm() {
  const auto path = std::filesystem::temp_directory_path() / "veldorin_bench_screen.ppm";
  // The file is kept in the temporary folder between runs; an existing one is used as it stands.
  if (!std::filesystem::exists(path)) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << W << " " << H << "\n255\n";
    for (const std::uint32_t c : Screen()) {
      // Alpha is dropped: P6 holds only three bytes per pixel.
      const char rgb[3] = {char(c >> 16), char(c >> 8), char(c)};
      f.write(rgb, 3);
    }
  }
  return path;
}

void BM_OctreeAndPng(benchmark::State& state) {
  const auto& px = Screen();
  std::size_t size = 0;
  for (auto _ : state) {
    const TPaletteImage img = ReduceTo8Bit(px.data(), W, H, W);
    std::string png, error;
    if (!EncodePNG(img, png, error)) state.SkipWithError(error.c_str());
    // The counter shows the size from the last iteration; each encodes the same picture.
    size = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_OctreeAndPng)->Unit(benchmark::kMillisecond);

void BM_ImageMagickConvert(benchmark::State& state) {
  const auto in = Ppm();
  const auto out = std::filesystem::temp_directory_path() / "veldorin_bench_screen.png";
  // Single quotes keep paths with spaces as one shell word.
  const std::string cmd = "/usr/bin/convert '" + in.string() + "' -colors 256 'png8:" + out.string() + "'";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("convert failed");
  state.counters["bytes"] = std::filesystem::exists(out) ? static_cast<double>(std::filesystem::file_size(out)) : 0;
}
// Five iterations only, each starting a new convert process.
BENCHMARK(BM_ImageMagickConvert)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
