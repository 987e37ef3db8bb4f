// The leak detector's cost to allocation, run by hand: the same allocation and free loops in a
// copy of this program with its stored leak switches (the desk's: detector off) and in a copy
// switched on (catch, merge, drop, check overruns: every block gets a header and two stack
// records), with 1, 2 and 4 threads allocating at once. Needs objcopy.
// Usage: bench_leak_allocator [pairs]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "crash/leaks/ELeaks.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

void* volatile g_sink;

// Nanoseconds per allocation and free, 1,000 blocks live at a time, sizes 16 to 527.
double MallocPairs(int pairs) {
  std::vector<void*> blocks(1000);
  const auto start = Clock::now();
  for (int done = 0; done < pairs; done += 1000) {
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = std::malloc(16 + (i * 37) % 512);
    g_sink = blocks[7];
    for (void* block : blocks) std::free(block);
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / pairs;
}

struct TNode {
  virtual ~TNode() = default;
  long Value = 0;
};

double NewPairs(int pairs) {
  std::vector<TNode*> nodes(1000);
  const auto start = Clock::now();
  for (int done = 0; done < pairs; done += 1000) {
    for (auto& node : nodes) node = new TNode;
    g_sink = nodes[3];
    for (TNode* node : nodes) delete node;
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / pairs;
}

// The mean of each thread's nanoseconds per pair, `threads` of them running `measure` at once.
double InThreads(int threads, double (*measure)(int), int pairs) {
  std::vector<double> each(static_cast<std::size_t>(threads));
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t)
    running.emplace_back([&each, t, measure, pairs] { each[static_cast<std::size_t>(t)] = measure(pairs); });
  for (auto& thread : running) thread.join();
  double sum = 0;
  for (double value : each) sum += value;
  return sum / threads;
}

int Child(int pairs) {
  MallocPairs(pairs / 10);
  NewPairs(pairs / 10);
  std::printf("%d", veldorin::crash::LeakDetectorActive() ? 1 : 0);
  for (int threads : {1, 2, 4})
    std::printf(" %.1f %.1f", InThreads(threads, MallocPairs, pairs), InThreads(threads, NewPairs, pairs));
  std::printf("\n");
  return 0;
}

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "child") return Child(std::stoi(argv[2]));
  const int pairs = argc > 1 ? std::stoi(argv[1]) : 2000000;
  const fs::path dir = fs::temp_directory_path() / ("bench_leaks_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path off = dir / "off", on = dir / "on", data = dir / "zvdata";
  fs::copy_file("/proc/self/exe", off);
  fs::copy_file("/proc/self/exe", on);
  Run("objcopy --dump-section ZVDATA=" + data.string() + " " + on.string());
  std::string bytes;
  {
    std::ifstream in(data, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (bytes.size() < 15) {
    std::printf("no stored data to switch\n");
    fs::remove_all(dir);
    return 1;
  }
  bytes[14] = 0x17;
  std::ofstream(data, std::ios::binary) << bytes;
  Run("objcopy --update-section ZVDATA=" + data.string() + " " + on.string());
  const std::string a = Run(off.string() + " child " + std::to_string(pairs));
  const std::string b = Run(on.string() + " child " + std::to_string(pairs));
  int activeA = 0, activeB = 0;
  double off_[6] = {}, on_[6] = {};
  std::sscanf(a.c_str(), "%d %lf %lf %lf %lf %lf %lf", &activeA, &off_[0], &off_[1], &off_[2], &off_[3], &off_[4],
              &off_[5]);
  std::sscanf(b.c_str(), "%d %lf %lf %lf %lf %lf %lf", &activeB, &on_[0], &on_[1], &on_[2], &on_[3], &on_[4],
              &on_[5]);
  std::printf("detector off (active %d), on (active %d); ns per pair in each thread\n", activeA, activeB);
  const int threads[] = {1, 2, 4};
  for (int i = 0; i < 3; ++i) {
    std::printf("%d thread(s): malloc+free %.1f off, %.1f on: %.2fx; new+delete %.1f off, %.1f on: %.2fx\n", threads[i],
                off_[2 * i], on_[2 * i], on_[2 * i] / off_[2 * i], off_[2 * i + 1], on_[2 * i + 1],
                on_[2 * i + 1] / off_[2 * i + 1]);
  }
  fs::remove_all(dir);
  return 0;
}
