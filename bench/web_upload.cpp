// Benchmark of the multipart HTTP upload, run by hand: HTTPUploadFiles posting a 10 MB file and
// two fields to `php -S` on loopback, against `curl -F` posting the same file and fields to the
// same endpoint (the curl program started in the same run; wall-clock time). The endpoint
// computes the md5 of what arrived in both cases. Aim: no slower than 1.1x curl's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "bench/RatioReporter.h"
#include "crash/delivery/EHTTPUpload.h"
#include "tests/crash/delivery/WebPeers.h"

namespace {

using namespace veldorin;

constexpr std::size_t kBytes = 10 * 1024 * 1024;

struct Setup {
  test::PhpPeer php;
  test::TempDir dir;
  std::string file = (dir / "BugReport.zip").string();
  Setup() {
    std::mt19937 rng(7);
    std::string bytes(kBytes, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    test::WriteBytes(file, bytes);
  }
};

Setup& Peer() {
  static Setup setup;
  return setup;
}

void BM_HTTPUploadFiles(benchmark::State& state) {
  auto& s = Peer();
  for (auto _ : state) {
    std::string error;
    const int32_t code = crash::HTTPUploadFiles("127.0.0.1", "upload.php", "", "", static_cast<uint16_t>(s.php.Port()),
                                                false, nullptr, {"Versao=1.0", "Modulo=veldorin"}, {"BugReport.zip"},
                                                {s.file}, error);
    if (code != 0) state.SkipWithError(("upload failed: " + error).c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

std::string CurlCommand() {
  auto& s = Peer();
  return "curl -s -f -o /dev/null -H Expect: -F Versao=1.0 -F Modulo=veldorin -F " +
         test::ShellQuote("zv_upload_file_0=@" + s.file + ";filename=BugReport.zip") + " " +
         test::ShellQuote(s.php.Url("upload.php"));
}

bool OurUpload() {
  auto& s = Peer();
  std::string error;
  return crash::HTTPUploadFiles("127.0.0.1", "upload.php", "", "", static_cast<uint16_t>(s.php.Port()), false, nullptr,
                                {"Versao=1.0", "Modulo=veldorin"}, {"BugReport.zip"}, {s.file}, error) == 0;
}

void BM_curlF(benchmark::State& state) {
  const std::string command = CurlCommand();
  for (auto _ : state) {
    if (test::RunCommand(command).exitCode != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

BENCHMARK(BM_HTTPUploadFiles)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_curlF)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The web fixtures come from the source tree: VELDORIN_SOURCE_DIR, else this file's tree.
  const auto tree = std::filesystem::weakly_canonical(std::filesystem::path(__FILE__)).parent_path().parent_path();
  if (std::filesystem::exists(tree / "tests/crash/delivery/web")) setenv("VELDORIN_SOURCE_DIR", tree.c_str(), 0);
  benchmark::Initialize(&argc, argv);
  veldorin::bench::RatioReporter collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  const double ours = collector.seconds["BM_HTTPUploadFiles/iterations:20/real_time"];
  const double curl = collector.seconds["BM_curlF/iterations:20/real_time"];
  if (ours > 0 && curl > 0) std::printf("HTTPUploadFiles time / curl -F time: %.3f (aim <= 1.1)\n", ours / curl);
  // The same in alternating pairs, which a busy machine disturbs less: the median ratio.
  std::vector<double> ratios;
  const std::string command = CurlCommand();
  for (int i = 0; i < 15; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!OurUpload()) return 1;
    const auto t1 = std::chrono::steady_clock::now();
    if (test::RunCommand(command).exitCode != 0) return 1;
    const auto t2 = std::chrono::steady_clock::now();
    ratios.push_back(std::chrono::duration<double>(t1 - t0).count() / std::chrono::duration<double>(t2 - t1).count());
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("median of 15 alternating pairs: %.3f\n", ratios[ratios.size() / 2]);
  benchmark::Shutdown();
  return 0;
}
