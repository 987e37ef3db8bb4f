// The interval table of a walk against the kernel's own answer: /proc/self/maps read line by
// line, and process_vm_readv on real mappings (readable, PROT_NONE, unmapped, executable).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "crash/core/EMemoryMap.h"

namespace veldorin::crash {
namespace {

TEST(MemoryMap, EveryMapsLineIsARegionWithItsPermissions) {
  // The table is a snapshot taken at construction and compared with maps read afterwards. Only
  // file-backed lines where a region begins at the same address are compared; a region that starts
  // elsewhere, after joining, is skipped.
  const TMemoryMap map;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int checked = 0;
  while (std::getline(maps, line)) {
    unsigned long lo = 0, hi = 0;
    char perms[5] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms), 3);
    // File mappings stay as they are between the two reads; anonymous ones may grow or merge.
    if (line.find('/') == std::string::npos) continue;
    const TMemoryRegion* r = map.Find(lo);
    if (!r || r->Begin != lo) continue;
    ++checked;
    EXPECT_EQ(r->End, hi) << line;
    EXPECT_EQ(r->Readable, perms[0] == 'r') << line;
    EXPECT_EQ(r->Executable, perms[2] == 'x') << line;
  }
  // More than ten compared lines keeps the test from passing by skipping everything.
  EXPECT_GT(checked, 10);
}

TEST(MemoryMap, ReaderAnswersAsTheKernelDoes) {
  const long page = sysconf(_SC_PAGESIZE);
  // This maps three pages: the first stays readable with a marker in its last byte, the second
  // becomes PROT_NONE, and the third is unmapped.
  auto* area = static_cast<std::uint8_t*>(mmap(nullptr, page * 3, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  area[page - 1] = 0x5A;
  ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
  ASSERT_EQ(munmap(area + 2 * page, page), 0);
  const TProcessMemoryReader reader;
  const auto at = [&](long offset) { return reinterpret_cast<std::uintptr_t>(area) + offset; };
  std::uint8_t byte = 0;
  EXPECT_TRUE(reader.Read(at(page - 1), &byte, 1));
  EXPECT_EQ(byte, 0x5A);
  std::uint8_t two[2];
  // A read that spills one byte into the PROT_NONE page fails as a whole, with no partial result.
  EXPECT_FALSE(reader.Read(at(page - 1), two, 2)) << "runs into PROT_NONE";
  EXPECT_FALSE(reader.IsReadable(at(page), 1));
  EXPECT_FALSE(reader.Read(at(2 * page + 8), &byte, 1)) << "unmapped";
  // ReadCode also requires executable memory, so the data page fails and mmap's own code succeeds.
  EXPECT_FALSE(reader.ReadCode(at(0), &byte, 1)) << "data is not code";
  const auto code = reinterpret_cast<std::uintptr_t>(&mmap);
  EXPECT_TRUE(reader.ReadCode(code, &byte, 1));
  EXPECT_FALSE(reader.IsReadable(0, 1));
  // Start 2 bytes below the top with length 8 runs past the end of the address space, and this is
  // refused.
  EXPECT_FALSE(reader.IsReadable(UINTPTR_MAX - 2, 8)) << "wraps around";
  // Only two pages are unmapped here, because the third was unmapped above.
  munmap(area, 2 * page);
}

TEST(MemoryMap, AdjacentReadableRegionsJoin) {
  // Each region is given as begin, end, readable, executable.
  const TMemoryMap map({{0x1000, 0x2000, true, false}, {0x2000, 0x3000, true, true}, {0x4000, 0x5000, true, false}});
  // The range 0x1F00 to 0x2100 spans two adjacent readable regions and counts as readable. It is
  // not executable, because the first region is not.
  EXPECT_TRUE(map.IsReadable(0x1F00, 0x200));
  EXPECT_FALSE(map.IsExecutable(0x1F00, 0x200));
  EXPECT_TRUE(map.IsExecutable(0x2000, 0x1000));
  // The range 0x2F00 to 0x3100 crosses into the gap from 0x3000 to 0x4000.
  EXPECT_FALSE(map.IsReadable(0x2F00, 0x200)) << "a gap";
  EXPECT_FALSE(map.IsReadable(0x500, 1));
}

}  // namespace
}  // namespace veldorin::crash
