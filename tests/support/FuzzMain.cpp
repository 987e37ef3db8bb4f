// Runs a fuzz target without libFuzzer: over a few fixed inputs and a bounded stream of
// pseudo-random ones, so the plain and sanitizer builds exercise every target as a test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main() {
  std::mt19937 rng(12345);
  std::vector<uint8_t> buf;
  LLVMFuzzerTestOneInput(nullptr, 0);
  for (int round = 0; round < 2000; ++round) {
    buf.resize(rng() % 512);
    for (auto& b : buf) b = static_cast<uint8_t>(rng());
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
  }
  std::puts("fuzz target ran 2001 inputs");
  return 0;
}
