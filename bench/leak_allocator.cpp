// The leak detector's cost to allocation, run by hand: the same allocation and free loops in a
// copy of this program with its stored leak switches (the desk's: detector off) and in a copy
// switched on (catch, merge, drop, check overruns: every block gets a header and two stack
// records). Needs objcopy. Usage: bench_leak_allocator [pairs]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

int Child(int pairs) {
  MallocPairs(pairs / 10);
  const double malloc = MallocPairs(pairs);
  NewPairs(pairs / 10);
  const double news = NewPairs(pairs);
  std::printf("%d %.1f %.1f\n", veldorin::crash::LeakDetectorActive() ? 1 : 0, malloc, news);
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
  double mallocA = 0, newA = 0, mallocB = 0, newB = 0;
  std::sscanf(a.c_str(), "%d %lf %lf", &activeA, &mallocA, &newA);
  std::sscanf(b.c_str(), "%d %lf %lf", &activeB, &mallocB, &newB);
  std::printf("malloc+free: %.1f ns off (active %d), %.1f ns on (active %d): %.2fx\n", mallocA, activeA, mallocB,
              activeB, mallocB / mallocA);
  std::printf("new+delete:  %.1f ns off, %.1f ns on: %.2fx\n", newA, newB, newB / newA);
  fs::remove_all(dir);
  return 0;
}
