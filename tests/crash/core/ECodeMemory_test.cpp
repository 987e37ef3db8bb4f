// The protection-restoring write and the near free gaps, checked against /proc/self/maps and
// the kernel's own answers (mmap with MAP_FIXED_NOREPLACE, mprotect faults).
#include "crash/core/ECodeMemory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace veldorin::crash {
namespace {

const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// The permission letters /proc/self/maps shows for an address.
std::string MapsPermissions(const void* address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const auto a = reinterpret_cast<uintptr_t>(address);
  while (std::getline(maps, line)) {
    uintptr_t lo, hi;
    char perms[5];
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) == 3 && a >= lo && a < hi)
      return perms;
  }
  return "";
}

// Pages mapped for one test, unmapped at its end.
struct Pages {
  explicit Pages(size_t count, int protection)
      : size(count * kPage),
        base(static_cast<uint8_t*>(
            mmap(nullptr, size, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {}
  ~Pages() { munmap(base, size); }
  size_t size;
  uint8_t* base;
};

TEST(ReadMemoryMap, AgreesWithTheKernelAboutOurOwnCode) {
  const auto region = RegionOf(reinterpret_cast<const void*>(&ReadMemoryMap));
  ASSERT_TRUE(region.has_value());
  EXPECT_EQ(region->Protection, PROT_READ | PROT_EXEC);
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_EQ(region->Path, exe);
  Pages none(1, PROT_NONE);
  EXPECT_EQ(RegionOf(none.base)->Protection, 0);
}

TEST(WriteProtectedMemory, WritesAcrossPagesAndRestoresEachProtection) {
  // Three pages: read-only, read-execute, read-write; the write spans all of them.
  Pages pages(3, PROT_READ | PROT_WRITE);
  ASSERT_EQ(mprotect(pages.base, kPage, PROT_READ), 0);
  ASSERT_EQ(mprotect(pages.base + kPage, kPage, PROT_READ | PROT_EXEC), 0);
  std::vector<uint8_t> bytes(kPage + 64, 0x5A);
  uint8_t* at = pages.base + kPage - 32;
  EXPECT_EQ(WriteProtectedMemory(at, bytes.data(), bytes.size()), "");
  EXPECT_EQ(std::memcmp(at, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(MapsPermissions(pages.base), "r--p");
  EXPECT_EQ(MapsPermissions(pages.base + kPage), "r-xp");
  EXPECT_EQ(MapsPermissions(pages.base + 2 * kPage), "rw-p");
}

TEST(WriteProtectedMemory, RefusesUnmappedAndInaccessibleMemoryWritingNothing) {
  Pages pages(2, PROT_READ | PROT_WRITE);
  std::memset(pages.base, 0x11, pages.size);
  ASSERT_EQ(mprotect(pages.base + kPage, kPage, PROT_NONE), 0);
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Straddling into the inaccessible page: nothing at all is written.
  const std::string why = WriteProtectedMemory(pages.base + kPage - 4, bytes, sizeof bytes);
  EXPECT_NE(why.find("not accessible"), std::string::npos) << why;
  EXPECT_EQ(pages.base[kPage - 4], 0x11);
  EXPECT_EQ(MapsPermissions(pages.base + kPage), "---p");

  Pages gone(1, PROT_READ);
  void* address = gone.base;
  munmap(gone.base, gone.size);
  const std::string unmapped = WriteProtectedMemory(address, bytes, sizeof bytes);
  EXPECT_NE(unmapped.find("not mapped"), std::string::npos) << unmapped;
  gone.base = static_cast<uint8_t*>(mmap(address, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  EXPECT_NE(WriteProtectedMemory(nullptr, bytes, 1), "");
}

TEST(FindFreeGapNear, GivesFreeMemoryInReachAndNothingWhenTheNeighbourhoodIsFull) {
  const auto code = reinterpret_cast<uintptr_t>(&FindFreeGapNear);
  const uintptr_t gap = FindFreeGapNear(code, 2 * kPage);
  ASSERT_NE(gap, 0u);
  EXPECT_EQ(gap % kPage, 0u);
  EXPECT_LE(gap > code ? gap + 2 * kPage - code : code - gap, kNearReach);
  // The kernel agrees the gap is free.
  void* p = mmap(reinterpret_cast<void*>(gap), 2 * kPage, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(p, reinterpret_cast<void*>(gap));
  munmap(p, 2 * kPage);

  // Within one page of the middle of three mapped pages there is no room.
  Pages three(3, PROT_READ);
  EXPECT_EQ(FindFreeGapNear(reinterpret_cast<uintptr_t>(three.base + kPage), kPage, kPage), 0u);
}

TEST(TCodeArena, HandsOutExecutableBlocksNearTheAddress) {
  const auto code = reinterpret_cast<uintptr_t>(&FindFreeGapNear);
  std::vector<void*> blocks;
  {
    TCodeArena arena;
    for (int i = 0; i < 40; ++i) {  // more than one page's worth
      void* b = arena.AllocateNear(code);
      ASSERT_NE(b, nullptr);
      const auto a = reinterpret_cast<uintptr_t>(b);
      EXPECT_LE(a > code ? a + TCodeArena::kBlockSize - code : code - a, kNearReach);
      EXPECT_EQ(static_cast<uint8_t*>(b)[0], 0xCC);
      EXPECT_EQ(MapsPermissions(b).substr(0, 3), "r-x");
      EXPECT_TRUE(arena.Contains(b));
      blocks.push_back(b);
    }
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(std::unique(blocks.begin(), blocks.end()), blocks.end());
    const uint8_t ret = 0xC3;
    ASSERT_EQ(WriteProtectedMemory(blocks[0], &ret, 1), "");
    arena.Free(blocks[0]);
    EXPECT_EQ(static_cast<uint8_t*>(blocks[0])[0], 0xCC);
    EXPECT_EQ(arena.AllocateNear(code), blocks[0]);
    EXPECT_NE(arena.AllocateAnywhere(), nullptr);
  }
  EXPECT_EQ(MapsPermissions(blocks[0]), "");  // unmapped with the arena
  {
    // A page whose blocks are all given back goes back to the system.
    TCodeArena arena;
    void* a = arena.AllocateNear(code);
    void* b = arena.AllocateNear(code);
    arena.Free(a);
    EXPECT_NE(MapsPermissions(b), "");
    arena.Free(b);
    EXPECT_EQ(MapsPermissions(b), "");
    EXPECT_FALSE(arena.Contains(b));
  }
}

}  // namespace
}  // namespace veldorin::crash
