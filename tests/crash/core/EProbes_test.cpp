// Memory probes, jump thunks, module facts and the class-name tests of the core helpers.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "crash/core/EClassNames.h"
#include "crash/core/ECore.h"
#include "crash/core/EHandledCache.h"
#include "crash/core/EMemory.h"
#include "crash/core/EModules.h"
#include "platform/win/SysUtils.h"
#include "tests/support/Command.h"

namespace veldorin::crash {
namespace {

// Two pages: the first readable and writable, the second inaccessible; unmapped when it dies.
class GuardedPages final {
 public:
  // Maps both pages in one call, then takes all access away from the upper one. Sizing by sysconf
  // puts the guard exactly at base_ + page_. If mmap fails, base_ stays null, and each test
  // asserts on Readable() before touching the pages.
  GuardedPages() : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
    if (base_) mprotect(base_ + page_, page_, PROT_NONE);
  }
  // Unmaps both pages in one call, matching the single mmap; a failed construction leaves base_
  // null and nothing to unmap.
  ~GuardedPages() {
    if (base_) munmap(base_, 2 * page_);
  }
  // Copies are deleted so that two objects never unmap the same range.
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;
  unsigned char* Readable() const { return base_; }
  // Guard() is the first byte past the readable page, so Guard() - n addresses the last n readable
  // bytes.
  unsigned char* Guard() const { return base_ + page_; }
  std::size_t Page() const { return page_; }

 private:
  std::size_t page_;
  unsigned char* base_ = nullptr;
};

// A range counts as readable only if every byte is. Guard() - 4 with length 8 has four readable
// bytes and four guarded ones, so it is refused. Guard() - 8 with length 8 ends exactly at the
// boundary and passes.
TEST(CoreMemory, Readability) {
  GuardedPages pages;
  ASSERT_NE(pages.Readable(), nullptr);
  int local = 5;
  EXPECT_TRUE(IsReadableMemory(&local, sizeof local));
  EXPECT_TRUE(IsReadableMemory(pages.Readable(), pages.Page()));
  EXPECT_FALSE(IsReadableMemory(nullptr, 4));
  EXPECT_FALSE(IsReadableMemory(pages.Guard(), 1));
  EXPECT_FALSE(IsReadableMemory(pages.Guard() - 4, 8));  // crosses into the guard page
  EXPECT_TRUE(IsReadableMemory(pages.Guard() - 8, 8));
  int copy = 0;
  EXPECT_TRUE(SafeReadMemory(&local, &copy, sizeof copy));
  EXPECT_EQ(copy, 5);
  EXPECT_FALSE(SafeReadMemory(pages.Guard(), &copy, sizeof copy));
  pages.Readable()[0] = 0xAB;
  pages.Readable()[1] = 0x01;
  // Bytes are formatted as two uppercase hex digits joined by single spaces, as the expected "AB
  // 01" shows.
  EXPECT_EQ(DumpMemory(pages.Readable(), 2), "AB 01");
  // Only the one byte below the guard can be read, so the dump is just its two hex digits with no
  // separator.
  EXPECT_EQ(DumpMemory(pages.Guard() - 1, 4).size(), 2u);  // stops at the guard
}

TEST(CoreMemory, JumpThunks) {
  GuardedPages pages;
  unsigned char* code = pages.Readable();
  const std::uintptr_t target = 0x1122334455667788;
  // Each case lays an optional prefix, then FF 25 (jmp through a RIP-relative slot) with a 32-bit
  // displacement, and the 8-byte target at offset 32. The 0xCC fill marks every other byte.
  struct Case {
    const char* what;
    std::vector<unsigned char> prefix;
    bool follows;
  } cases[] = {
      {"plain jmp *disp(%rip)", {}, true},
      {"endbr64 stub", {0xF3, 0x0F, 0x1E, 0xFA}, true},
      {"bnd jmp", {0xF2}, true},
      {"endbr64 + bnd jmp", {0xF3, 0x0F, 0x1E, 0xFA, 0xF2}, true},
      {"not a jump", {0x90}, false},
  };
  for (const Case& c : cases) {
    std::memset(code, 0xCC, 64);
    std::size_t at = 0;
    for (unsigned char b : c.prefix) code[at++] = b;
    code[at] = 0xFF;
    code[at + 1] = 0x25;
    // RIP after the jump is code + at + 6 (prefix, two opcode bytes, four displacement bytes), so
    // the slot at offset 32 needs 32 - (at + 6). With the five prefix bytes of endbr64 + bnd, at
    // is 5 and disp is 21.
    const std::int32_t disp = 32 - static_cast<std::int32_t>(at + 6);
    std::memcpy(code + at + 2, &disp, 4);
    std::memcpy(code + 32, &target, 8);
    const void* expected = c.follows ? reinterpret_cast<const void*>(target) : code;
    // With the single 0x90 prefix, the FF opcode sits at code[1]; overwriting it leaves 90 90 25
    // ..., which is no jump, so the address must come back unchanged.
    if (!c.follows) code[0] = 0x90, code[1] = 0x90;
    EXPECT_EQ(GetJumpTarget(code), expected) << c.what;
  }
  // A slot that cannot be read leaves the address as it is.
  unsigned char* edge = pages.Guard() - 8;
  // edge is 8 bytes below the guard, and a displacement of 64 puts the slot at edge + 6 + 64,
  // inside the guard page. The slot cannot be read, so the address is returned as is.
  edge[0] = 0xFF;
  edge[1] = 0x25;
  const std::int32_t disp = 64;
  std::memcpy(edge + 2, &disp, 4);
  EXPECT_EQ(GetJumpTarget(edge), edge);
  // An instruction inside the guard itself cannot even be decoded and is likewise returned
  // unchanged.
  EXPECT_EQ(GetJumpTarget(pages.Guard()), pages.Guard());
}

TEST(CoreMemory, RealPltStubLeadsWhereTheLoaderBoundIt) {
  // objdump names the stub; once called, its slot holds the function the loader chose.
  const std::string exe = GetApplicationFileName();
  // objdump prints the stub's start as a hex address at the head of its label line; grep keeps
  // only the line naming getpgrp@plt.
  const auto listing = test::RunCommand("objdump -d -j .plt -j .plt.sec " + test::ShellQuote(exe) +
                                        " | grep '<getpgrp@plt>:'");
  // A build whose binary has no PLT stub for getpgrp skips rather than fails.
  if (listing.out.empty()) GTEST_SKIP() << "no PLT stub for getpgrp in this build";
  (void)getpgrp();
  // stoull reads the leading hex digits and stops at the following space. The module handle serves
  // as the base the offset is added to.
  const std::uintptr_t offset = std::stoull(listing.out, nullptr, 16);
  const void* stub = reinterpret_cast<const void*>(CurrentModuleHandle() + offset);
  // dlsym with RTLD_DEFAULT gives the definition the global lookup finds, which is where the stub
  // must lead.
  EXPECT_EQ(GetJumpTarget(stub), dlsym(RTLD_DEFAULT, "getpgrp"));
}

TEST(CoreMemory, StackBaseAndReserve) {
  int local = 0;
  const auto base = GetThreadStackBase();
  const auto here = reinterpret_cast<std::uintptr_t>(&local);
  // The stack grows down from its base, so the base lies above any local, and for this thread
  // within 64 MiB of it.
  EXPECT_GT(base, here);
  EXPECT_LT(base - here, 64u * 1024 * 1024);
  // The reservation holds 5 MiB of address space, yet its first byte is not readable.
  TAddressReserve reserve(5 * 1024 * 1024);
  ASSERT_NE(reserve.Address(), nullptr);
  EXPECT_FALSE(IsReadableMemory(reserve.Address(), 1));
}

TEST(CoreModules, FactsAgreeWithTheLoader) {
  const ModuleHandle self = CurrentModuleHandle();
  ASSERT_NE(self, 0u);
  EXPECT_EQ(GetModuleFileNameStr(self), GetApplicationFileName());
  EXPECT_EQ(GetModuleHandleOf(GetApplicationFileName()), self);
  // An empty name and a path no module has both yield handle 0, which IsValidModule also rejects.
  EXPECT_EQ(GetModuleHandleOf(""), 0u);
  EXPECT_EQ(GetModuleHandleOf("/no/such/module.so"), 0u);
  EXPECT_FALSE(IsValidModule(0));
  // The module that holds puts is the one dladdr names, with dladdr's base.
  Dl_info info{};
  // dladdr returns 0 when the address lies in no loaded object, so the assertion first proves puts
  // is found.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::puts), &info), 0);
  const ModuleHandle libc = ModuleOfAddress(reinterpret_cast<void*>(&std::puts));
  EXPECT_EQ(libc, reinterpret_cast<std::uintptr_t>(info.dli_fbase));
  // Only the final path components are compared; the directory parts of the two names may differ.
  EXPECT_EQ(std::filesystem::path(GetModuleFileNameStr(libc)).filename(),
            std::filesystem::path(info.dli_fname).filename());
  EXPECT_TRUE(IsValidModule(libc));
}

struct Left { virtual ~Left() = default; };
struct EExternal : std::runtime_error { using std::runtime_error::runtime_error; };
// Both has a polymorphic base unrelated to exceptions first and EExternal second, so finding
// EExternal means looking past the first base.
struct Both final : Left, EExternal { Both() : EExternal("both") {} };

TEST(CoreClasses, NamesAndInheritance) {
  const auto abortExit = std::make_exception_ptr(win::EProgramExit(3));
  const auto convert = std::make_exception_ptr(win::EConvertError("bad number"));
  const auto both = std::make_exception_ptr(Both());
  const auto integer = std::make_exception_ptr(42);
  EXPECT_EQ(ExceptionClassName(convert), "EConvertError");
  EXPECT_EQ(ExceptionMessage(convert), "bad number");
  EXPECT_EQ(ExceptionMessage(integer), "");
  EXPECT_EQ(ExceptionClassName(std::exception_ptr()), "");
  // The class name is matched without regard to case or surrounding spaces: " eabort " matches an
  // EProgramExit.
  EXPECT_TRUE(ExceptionInheritsFrom(abortExit, " eabort "));
  EXPECT_TRUE(ExceptionInheritsFrom(abortExit, "Exception"));
  EXPECT_FALSE(ExceptionInheritsFrom(convert, "EAbort"));
  EXPECT_TRUE(ExceptionInheritsFrom(both, "EExternal"));  // through a second base
  EXPECT_TRUE(ExceptionInheritsFrom(both, "std::runtime_error"));
  EXPECT_FALSE(IsNotAbortException(abortExit));
  EXPECT_TRUE(IsNotAbortException(convert));
  EXPECT_TRUE(IsNotAbortException(integer));
  // A null exception_ptr is not reported as a non-abort exception, while a thrown int is.
  EXPECT_FALSE(IsNotAbortException(std::exception_ptr()));
  EXPECT_FALSE(IsExternalException(both));
  EXPECT_TRUE(IsExternalException(convert));
  EXPECT_TRUE(IsObjectOfClassName(typeid(win::EConvertError), "EConvertError"));
  EXPECT_FALSE(IsObjectOfClassName(typeid(win::EConvertError), "Exception"));
}

TEST(CoreHandledCache, KeepsTheLastTenAndMatchesAddressClassAndFrame) {
  THandledResultCache cache;
  // Eleven records with addresses 1 to 11 and frames 101 to 111, the even addresses marked
  // handled. A capacity of ten drops address 1.
  for (std::uintptr_t i = 1; i <= 11; ++i)
    cache.Add({&typeid(int), i, 100 + i, i % 2 == 0, 0, 0, 0});
  EXPECT_EQ(cache.Count(), 10u);
  EXPECT_FALSE(cache.Lookup(&typeid(int), 1, 101).has_value());  // the oldest went
  ASSERT_TRUE(cache.Lookup(&typeid(int), 2, 102).has_value());
  // Address 2 is even, so its record was added with Handled set.
  EXPECT_TRUE(cache.Lookup(&typeid(int), 2, 102)->Handled);
  // A lookup matches only when type, address and frame all agree: a different type or a different
  // frame finds nothing.
  EXPECT_FALSE(cache.Lookup(&typeid(long), 2, 102).has_value());
  EXPECT_FALSE(cache.Lookup(&typeid(int), 2, 103).has_value());
}

}  // namespace
}  // namespace veldorin::crash
