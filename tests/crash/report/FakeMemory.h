// Synthetic memory for the stack-scan tests: byte blocks at addresses, everything else unreadable.
#pragma once
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "crash/core/EMemoryMap.h"

namespace veldorin::crash::test {

// A read succeeds only when the whole range lies inside one block; a range spanning two adjacent
// blocks fails.
class TFakeMemory final : public TMemoryReader {
 public:
  // A second Put at the same start replaces the earlier block; overlapping blocks are not merged.
  void Put(std::uintptr_t at, std::vector<std::uint8_t> bytes) { blocks_[at] = std::move(bytes); }
  // Writes into a block already put there.
  void Poke(std::uintptr_t at, const std::vector<std::uint8_t>& bytes) {
    auto* p = const_cast<std::uint8_t*>(Find(at, bytes.size()));
    // A range outside any block is silently ignored.
    if (p) std::copy(bytes.begin(), bytes.end(), p);
  }
  void PokeWord(std::uintptr_t at, std::uint64_t value) {
    std::vector<std::uint8_t> b(8);
    // Stores the word in host byte order.
    std::memcpy(b.data(), &value, 8);
    Poke(at, b);
  }
  bool IsReadable(std::uintptr_t address, std::size_t size) const override { return Find(address, size) != nullptr; }
  bool Read(std::uintptr_t address, void* out, std::size_t size) const override {
    const std::uint8_t* p = Find(address, size);
    if (p) std::copy(p, p + size, static_cast<std::uint8_t*>(out));
    return p != nullptr;
  }

 private:
  const std::uint8_t* Find(std::uintptr_t address, std::size_t size) const {
    // Finds the last block starting at or below address; with a 16-byte block at 0x1000,
    // Find(0x100C, 8) fails because 12 + 8 > 16.
    auto it = blocks_.upper_bound(address);
    if (it == blocks_.begin()) return nullptr;
    --it;
    if (address - it->first + size > it->second.size()) return nullptr;
    return it->second.data() + (address - it->first);
  }
  std::map<std::uintptr_t, std::vector<std::uint8_t>> blocks_;
};

}  // namespace veldorin::crash::test
