// Benchmarks of the reporter's codecs against the system tools, run by hand:
//   MD5Buffer over 64 MB against `md5sum` on the same 64 MB file, and
//   TZipWriter (level 9) against `zip -9` on the same files.
// The tools are started in the same run (posix_spawn, wall-clock time) and the ratios printed at
// the end. Aims: MD5 at least 0.8x md5sum's throughput, the zip writer at most 1.2x zip's time.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "crash/delivery/EZip.h"
#include "crash/report/EHash.h"
#include "tests/support/TempDir.h"

// Passed to posix_spawnp so each timed tool starts with this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using veldorin::crash::MD5Buffer;
using veldorin::crash::TZipWriter;

// 64 MB are hashed per iteration; this is a multiple of 8, so the fixture's 8-byte fill loop ends
// exactly at the end of the buffer.
constexpr std::size_t kMd5Bytes = 64u << 20;
constexpr int kZipFiles = 8;
// Eight files of 2 MB each, 16 MB in all, are given to both zip writers.
constexpr std::size_t kZipFileBytes = 2u << 20;

// Members are initialized in declaration order, so dir must stay first because the paths below are
// built from it.
struct Fixture {
  veldorin::test::TempDir dir;
  fs::path md5File = dir / "data.bin";
  std::string md5Data;
  std::vector<fs::path> zipInputs;
  fs::path ours = dir / "ours.zip";
  fs::path theirs = dir / "theirs.zip";

  Fixture() {
    // The seed is fixed, so every run hashes and compresses the same bytes and both sides of each
    // ratio see the same input.
    std::mt19937_64 rng(42);
    md5Data.resize(kMd5Bytes);
    for (std::size_t i = 0; i < kMd5Bytes; i += 8) {
      const auto v = rng();
      std::memcpy(md5Data.data() + i, &v, 8);
    }
    veldorin::test::WriteBytes(md5File, md5Data);
    // Report-like content: mostly text with some binary runs (a screenshot, a dump).
    const char* words[] = {"Exception ", "0x0040A1F3 ", "TForm1.BotAddItemClick ", "Line 123\r\n",
                           "Call Stack ", "Modules ", "ESTLOTE ", "|-----|\r\n"};
    for (int f = 0; f < kZipFiles; ++f) {
      std::string s;
      // One chunk in 50 is 64 random bytes and the rest are words, so a file can end up to 63
      // bytes past 2 MB.
      while (s.size() < kZipFileBytes) {
        if (rng() % 50 == 0)
          for (int i = 0; i < 64; ++i) s += static_cast<char>(rng());
        else
          s += words[rng() % 8];
      }
      zipInputs.push_back(dir / ("attachment" + std::to_string(f) + ".txt"));
      veldorin::test::WriteBytes(zipInputs.back(), s);
    }
  }
};

// main sets this before any benchmark runs and clears it before the fixture is destroyed; every
// benchmark dereferences it.
Fixture* fixture = nullptr;

// Runs argv, waits for it, returns its wall-clock seconds (negative when it failed).
double TimeCommand(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // posix_spawnp takes non-const char pointers; args owns the strings and outlives the spawn.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The tool's standard output goes to /dev/null, so its printing is not part of the measured
  // work.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The clock starts before the spawn, so the time includes process start-up as well as the work.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // A spawn failure, a nonzero exit or a death by signal all give -1.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

void BM_MD5Buffer(benchmark::State& state) {
  for (auto _ : state) {
    auto digest = MD5Buffer(fixture->md5Data.data(), fixture->md5Data.size());
    benchmark::DoNotOptimize(digest);
  }
  // Reported as throughput: 10 iterations of 64 MB give 640 MB over the total time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMd5Bytes));
}

void BM_md5sum(benchmark::State& state) {
  for (auto _ : state) {
    const double s = TimeCommand({"md5sum", fixture->md5File.string()});
    if (s < 0) state.SkipWithError("md5sum failed");
    // With manual time the benchmark records the child's wall-clock seconds, not this loop's own
    // time.
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMd5Bytes));
}

void BM_TZipWriter(benchmark::State& state) {
  for (auto _ : state) {
    TZipWriter writer(fixture->ours, "");
    // Entries are named by file name only, matching what zip -j stores on the other side.
    for (const auto& f : fixture->zipInputs) writer.AddFile(f, f.filename().string());
    if (!writer.Close()) state.SkipWithError("zip writer failed");
  }
}

void BM_zip9(benchmark::State& state) {
  // -j stores bare file names and -q silences output; the argument list is built once, outside the
  // timed loop.
  std::vector<std::string> args = {"zip", "-9", "-q", "-j", fixture->theirs.string()};
  for (const auto& f : fixture->zipInputs) args.push_back(f.string());
  for (auto _ : state) {
    fs::remove(fixture->theirs);  // zip would otherwise update the archive
    const double s = TimeCommand(args);
    if (s < 0) state.SkipWithError("zip -9 failed");
    state.SetIterationTime(s);
  }
}

// These settings produce the run names that main looks up, such as
// "BM_MD5Buffer/iterations:10/real_time". Changing the iteration count or the time mode changes
// the names, and the ratios then come out as -1.
BENCHMARK(BM_MD5Buffer)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_md5sum)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TZipWriter)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zip9)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The fixture is built after flag parsing, so the 80 MB of test data is written only when
  // benchmarks will run.
  Fixture f;
  fixture = &f;
  veldorin::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& s = reporter.seconds;
  // Gives b's seconds over a's, or -1 when either run is missing or a took no time. For example,
  // md5sum at 0.20 s over MD5Buffer at 0.16 s gives 1.25, meaning MD5Buffer is 1.25x as fast.
  const auto ratio = [&](const char* a, const char* b) {
    const auto ia = s.find(a), ib = s.find(b);
    return ia != s.end() && ib != s.end() && ia->second > 0 ? ib->second / ia->second : -1.0;
  };
  const double md5Speed = ratio("BM_MD5Buffer/iterations:10/real_time",
                                "BM_md5sum/iterations:10/manual_time");
  // Inverting zip -9's time over ours gives our time over zip's; a missing run stays -1, since
  // 1/-1 is -1.
  const double zipTime = 1.0 / ratio("BM_TZipWriter/iterations:5/real_time",
                                     "BM_zip9/iterations:5/manual_time");
  std::printf("\nMD5Buffer speed / md5sum speed: %.2fx (aim >= 0.80)\n", md5Speed);
  std::printf("TZipWriter time / zip -9 time:  %.2fx (aim <= 1.20)\n", zipTime);
  // These are the archives left by each side's last iteration; a size is 0 when that archive was
  // never written.
  std::printf("archive sizes: ours %ju bytes, zip -9 %ju bytes\n",
              static_cast<uintmax_t>(fs::exists(f.ours) ? fs::file_size(f.ours) : 0),
              static_cast<uintmax_t>(fs::exists(f.theirs) ? fs::file_size(f.theirs) : 0));
  fixture = nullptr;
  benchmark::Shutdown();
  return 0;
}
