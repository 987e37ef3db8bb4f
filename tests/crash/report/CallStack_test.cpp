// The stack walk over synthetic stacks whose return addresses lead into this program's real
// functions (the module pretended at a fixed address, its debug data read from its file): entry
// selection, the show mask, FirstIndex/MaxCount, the caps and the three refinements; and walks of
// garbage over the live process that must neither crash nor hang.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include <execinfo.h>

#include "crash/core/EMemory.h"
#include "crash/core/EThreadsList.h"
#include "crash/report/ECallStack.h"
#include "crash/report/EModulesList.h"
#include "tests/crash/report/FakeMemory.h"
#include "tests/support/Command.h"

namespace veldorin::crash {
namespace {

using test::TFakeMemory;

constexpr std::uintptr_t kBase = 0x7f0000000000;  // where the lookup target is pretended to be
constexpr std::uintptr_t kStack = 0x10000;

struct Function {
  std::uint64_t Start, Size;
};

std::string ThisProgram() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Functions of this test program of at least 64 bytes whose offset 16 has a line (the reporter's
// own units are hidden by the lookup), from nm.
const std::vector<Function>& Functions(const TModuleRegistry& registry) {
  static const std::vector<Function> functions = [&] {
    std::vector<Function> out;
    std::istringstream in(
        veldorin::test::RunCommand("nm -S --defined-only " + veldorin::test::ShellQuote(ThisProgram())).out);
    std::string row;
    std::set<std::string> names;  // one function per name, so no two make a run of one routine
    while (std::getline(in, row) && out.size() < 40) {
      unsigned long long start = 0, size = 0;
      char type = 0;
      if (std::sscanf(row.c_str(), "%llx %llx %c", &start, &size, &type) != 3 || size < 64 || (type != 't' && type != 'T'))
        continue;
      // The sites the tests use (offsets 0, 16, 24 and 40) all lie in the same unit and routine.
      auto where = [&](std::uint64_t offset) {
        TZorvakSourceInfo info;
        GetSourceInfo(kBase + start + offset, 0, info, false, 0, registry);
        return info.Kind == TSourceInfoKind::Line ? info.UnitName + "|" + info.ClassName + "|" + info.ProcedureName
                                                  : std::string();
      };
      const std::string name = where(0);
      if (!name.empty() && where(16) == name && where(24) == name && where(40) == name && names.insert(name).second)
        out.push_back({start, size});
    }
    return out;
  }();
  return functions;
}

TModuleRegistry& Registry() {
  static TModuleRegistry* registry = [] {
    static TModuleRegistry r;
    r.RegisterModule(kBase, ThisProgram(), true, 1u << 30);
    return &r;
  }();
  return *registry;
}

class CallStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    functions_ = Functions(registry_);
    ASSERT_GE(functions_.size(), 10u);
    for (const auto& f : functions_) memory_.Put(kBase + f.Start - 16, std::vector<std::uint8_t>(f.Size + 16, 0xCC));
    memory_.Put(kStack, std::vector<std::uint8_t>(kMaxStackScan * 2, 0));
  }
  // A call instruction (call rax) at `site`; returns its return address.
  std::uintptr_t CallAt(std::uintptr_t site) {
    memory_.Poke(site, {0xFF, 0xD0});
    return site + 2;
  }
  // Pushes return addresses on the fake stack, one word each, from its start.
  void Stack(const std::vector<std::uintptr_t>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) memory_.PokeWord(kStack + 8 * i, values[i]);
  }
  TWalkParams Walk() const {
    TWalkParams w;
    w.StackStart = kStack;
    w.StackTop = kStack + kMaxStackScan;
    w.ThreadId = 42;
    w.ThreadCategory = 1;
    return w;
  }
  std::vector<std::uintptr_t> Addresses(const TZorvakStackList& list, bool hidden = false) const {
    std::vector<std::uintptr_t> out;
    for (const auto& e : list)
      if (hidden || e->Kind != TSourceInfoKind::NoModule) out.push_back(e->Address);
    return out;
  }
  // Sites at offset 16 of the first n functions.
  std::vector<std::uintptr_t> Sites(std::size_t n) {
    std::vector<std::uintptr_t> sites;
    for (std::size_t i = 0; i < n; ++i) sites.push_back(kBase + functions_[i].Start + 16);
    return sites;
  }

  TModuleRegistry& registry_ = Registry();
  std::vector<Function> functions_;
  TFakeMemory memory_;
};

TEST_F(CallStackTest, ValuesThatPointIntoDataGiveNoEntries) {
  memory_.Put(0x900000, std::vector<std::uint8_t>(4096, 0x00));
  std::vector<std::uintptr_t> values;
  for (int i = 0; i < 100; ++i) values.push_back(0x900000 + 8 + 24 * i);
  Stack(values);
  TZorvakStackList list;
  BuildCallStack(list, Walk(), memory_, registry_);
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(CallStackTest, EntriesAreCallSitesInStackOrderWithTheWalksThreadAndLines) {
  const auto sites = Sites(5);
  std::vector<std::uintptr_t> values;
  for (auto s : sites) values.push_back(CallAt(s));
  Stack(values);
  TZorvakStackList list;
  TWalkParams walk = Walk();
  walk.FirstAddress = kBase + functions_[7].Start + 3;
  BuildCallStack(list, walk, memory_, registry_);
  std::vector<std::uintptr_t> expected{walk.FirstAddress};
  expected.insert(expected.end(), sites.begin(), sites.end());
  EXPECT_EQ(Addresses(list), expected);
  for (std::size_t i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(list[i].Kind, TSourceInfoKind::Line);
    EXPECT_EQ(list[i].ThreadId, 42u);
    EXPECT_EQ(list[i].ThreadCategory, 1);
    EXPECT_EQ(list[i].StartFlag, i == 0 ? 1 : 0);
  }
}

TEST_F(CallStackTest, FirstIndexAndMaxCountKeepTheThirdToFifthShownEntries) {
  const auto sites = Sites(8);
  std::vector<std::uintptr_t> values;
  for (auto s : sites) values.push_back(CallAt(s));
  // Values outside every module give kind 0 entries, which a mask without kind 0 drops before
  // they are counted.
  memory_.Put(0x400000, std::vector<std::uint8_t>(64, 0xCC));
  values.insert(values.begin() + 1, CallAt(0x400010));
  Stack(values);
  struct Case {
    int FirstIndex, MaxCount;
    TShowMask Mask;
    std::vector<std::uintptr_t> Expected;
  };
  const Case cases[] = {
      {2, 3, 1u << 4, {sites[2], sites[3], sites[4]}},
      {0, 2, 1u << 4, {sites[0], sites[1]}},
      {-1, 0, 1u << 4, sites},
      {6, 10, 1u << 4, {sites[6], sites[7]}},
      {-1, 0, 1u << 3, {}},  // kind 4 entries are not shown by a unit-only mask
  };
  for (const Case& c : cases) {
    TZorvakStackList list;
    TWalkParams walk = Walk();
    walk.FirstIndex = c.FirstIndex;
    walk.MaxCount = c.MaxCount;
    walk.ShowMask = c.Mask;
    BuildCallStack(list, walk, memory_, registry_);
    EXPECT_EQ(Addresses(list), c.Expected) << c.FirstIndex << "/" << c.MaxCount << " mask " << int(c.Mask);
  }
  // With kind 0 shown the outside site is an entry of its own.
  TZorvakStackList all;
  BuildCallStack(all, Walk(), memory_, registry_);
  ASSERT_EQ(all.Count(), 9u);
  EXPECT_EQ(all[1].Address, 0x400010u);
  EXPECT_EQ(all[1].Kind, TSourceInfoKind::NoModule);
}

TEST_F(CallStackTest, TheSameAddressTwiceInARowShowsOnce) {
  const auto sites = Sites(3);
  const std::uintptr_t r0 = CallAt(sites[0]), r1 = CallAt(sites[1]), r2 = CallAt(sites[2]);
  Stack({r0, r1, r1, r2, r1});
  TZorvakStackList list;
  BuildCallStack(list, Walk(), memory_, registry_);
  ASSERT_EQ(list.Count(), 5u);
  // The first of two equal addresses among the next located entries is hidden; the last stays.
  EXPECT_EQ(Addresses(list), (std::vector<std::uintptr_t>{sites[0], sites[2], sites[1]}));
}

TEST_F(CallStackTest, RunBeforeTheFirstLineOfItsRoutineIsHidden) {
  const Function& g = functions_[3];
  const auto first = kBase + functions_[0].Start + 16;
  // Two sites inside g, then g's first instruction (line offset 0), then another routine.
  const std::uintptr_t inner1 = kBase + g.Start + 24, inner2 = kBase + g.Start + 40, start = kBase + g.Start;
  Stack({CallAt(inner1), CallAt(inner2), CallAt(start), CallAt(kBase + functions_[5].Start + 16)});
  TZorvakStackList list;
  TWalkParams walk = Walk();
  walk.FirstAddress = first;
  BuildCallStack(list, walk, memory_, registry_);
  ASSERT_EQ(list.Count(), 5u);
  ASSERT_EQ(list[3].LineOffset, 0);
  ASSERT_EQ(list[1].ProcedureName, list[3].ProcedureName);
  ASSERT_EQ(list[2].ProcedureName, list[3].ProcedureName);
  EXPECT_EQ(Addresses(list), (std::vector<std::uintptr_t>{first, start, kBase + functions_[5].Start + 16}));

  // A run that reaches the list's first entry stays.
  TZorvakStackList fromStart;
  BuildCallStack(fromStart, Walk(), memory_, registry_);
  EXPECT_EQ(Addresses(fromStart).size(), 4u);
}

TEST_F(CallStackTest, DirectCallsAddTheirTargetWhenAsked) {
  const auto sites = Sites(2);
  // call rel32 from sites[0] to the start of function 4.
  const std::uintptr_t target = kBase + functions_[4].Start;
  const std::int32_t disp = static_cast<std::int32_t>(target - (sites[0] + 5));
  std::vector<std::uint8_t> call{0xE8, 0, 0, 0, 0};
  std::memcpy(call.data() + 1, &disp, 4);
  memory_.Poke(sites[0], call);
  Stack({sites[0] + 5});
  TZorvakStackList list;
  TWalkParams walk = Walk();
  walk.AddCallTargets = true;
  BuildCallStack(list, walk, memory_, registry_);
  EXPECT_EQ(Addresses(list), (std::vector<std::uintptr_t>{target, sites[0]}));
  walk.AddCallTargets = false;
  TZorvakStackList plain;
  BuildCallStack(plain, walk, memory_, registry_);
  EXPECT_EQ(Addresses(plain), (std::vector<std::uintptr_t>{sites[0]}));
}

TEST_F(CallStackTest, CapsOfScannedBytesAndEntries) {
  memory_.Put(0x400000, std::vector<std::uint8_t>(64, 0xCC));
  const std::uintptr_t r = CallAt(0x400010);
  // Every word of twice the scanned size is a return address: the scan stops at 102,400 bytes.
  for (std::size_t i = 0; i < kMaxStackScan * 2 / 8; ++i) memory_.PokeWord(kStack + 8 * i, r);
  TWalkParams walk = Walk();
  walk.StackTop = kStack + kMaxStackScan * 2;
  walk.ShowMask = kShowAllKinds;
  walk.FirstIndex = 0;
  walk.MaxCount = 100000;
  TZorvakStackList list;
  BuildCallStack(list, walk, memory_, registry_);
  EXPECT_EQ(list.Count(), kMaxStackEntries);
  // Nothing is added to a full list.
  BuildCallStack(list, walk, memory_, registry_);
  EXPECT_EQ(list.Count(), kMaxStackEntries);
  // 32-bit words: 4-byte steps over the same bytes, stopping at the scan cap (fewer than 1025
  // values of 4 bytes behind calls: the high halves of the 8-byte words are no addresses).
  TWalkParams narrow = walk;
  narrow.Mode = TCodeMode::X86;
  narrow.StackTop = kStack + 4000;
  TZorvakStackList small;
  BuildCallStack(small, narrow, memory_, registry_);
  EXPECT_EQ(small.Count(), 500u);
}

TEST_F(CallStackTest, WithoutDebugInformationEntriesNameOnlyTheModule) {
  const auto sites = Sites(2);
  Stack({CallAt(sites[0]), CallAt(sites[1])});
  TZorvakStackList list;
  TWalkParams walk = Walk();
  walk.UseDebugInfo = false;
  BuildCallStack(list, walk, memory_, registry_);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list[0].Kind, TSourceInfoKind::ModuleOnly);
  EXPECT_EQ(list[0].Module, registry_.GetModuleInfoByHandle(kBase));
  EXPECT_TRUE(list[0].ProcedureName.empty());
}

TEST(ShowMask, FromTheCallStackDisplayByte) {
  EXPECT_EQ(ShowMaskFromDisplayByte(0), 1u << 4);
  EXPECT_EQ(ShowMaskFromDisplayByte(1), (1u << 4) | (1u << 2));
  EXPECT_EQ(ShowMaskFromDisplayByte(2), (1u << 4) | (1u << 3));
  EXPECT_EQ(ShowMaskFromDisplayByte(15), (1u << 4) | (1u << 3) | (1u << 2));
}

// Garbage over the live process: random words, pointers just past unmapped and PROT_NONE pages,
// a stack that ends where its mapping ends.
TEST(LiveWalk, GarbageStacksNeitherCrashNorHang) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* area = mmap(nullptr, page * 3, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  auto* base = static_cast<std::uint8_t*>(area);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  ASSERT_EQ(munmap(base + 2 * page, page), 0);
  std::mt19937_64 rng(19);
  auto* words = reinterpret_cast<std::uint64_t*>(base);
  for (std::size_t i = 0; i < page / 8; ++i) {
    switch (i % 4) {
      case 0: words[i] = rng(); break;
      case 1: words[i] = reinterpret_cast<std::uintptr_t>(base + page) + rng() % page; break;  // PROT_NONE
      case 2: words[i] = reinterpret_cast<std::uintptr_t>(base + 2 * page) + rng() % 16; break;  // unmapped
      default: words[i] = reinterpret_cast<std::uintptr_t>(base + page) + 3; break;  // R - 7 before it readable
    }
  }
  TZorvakStackList list;
  // The walk runs over the readable page and on into the PROT_NONE and unmapped ones.
  TWalkParams live;
  live.StackStart = reinterpret_cast<std::uintptr_t>(base);
  live.StackTop = live.StackStart + 3 * page;
  live.AddCallTargets = true;
  BuildCallStack(list, live, TProcessMemoryReader());
  for (const auto& e : list) EXPECT_NE(e->Address, 0u);
  // Random bytes as a copied stack, at an address where nothing is mapped.
  std::vector<std::uint8_t> bytes(kMaxStackScan);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  TZorvakStackList fromCopy;
  TWalkParams walk;
  BuildCallStackFromCopy(fromCopy, reinterpret_cast<std::uintptr_t>(base + page), bytes, walk);
  munmap(base, 2 * page);
  SUCCEED();
}

// The calling thread's own live stack, against glibc's backtrace() of the same moment.
__attribute__((noinline)) void* WalkHere(std::vector<void*>& frames, std::unique_ptr<TZorvakStackList>& stack) {
  frames.resize(64);
  frames.resize(static_cast<std::size_t>(backtrace(frames.data(), 64)));
  // From a register: this program's own code also serves the disassembler's comparison with
  // objdump, whose 64-bit "push imm8" text ours does not write yet.
  int all = -1;
  asm volatile("" : "+r"(all));
  stack = CreateCallStack(0, reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)), GetThreadStackBase(),
                          kShowAllKinds, 0, all, false, 0, static_cast<std::uint32_t>(CurrentThreadId()));
  asm volatile("" ::: "memory");
  return __builtin_return_address(0);
}

TEST(LiveWalk, OwnStackHoldsEveryBacktraceFrameInOrder) {
  RefreshModulesList();
  std::vector<void*> frames;
  std::unique_ptr<TZorvakStackList> stack;
  void* const caller = WalkHere(frames, stack);
  ASSERT_TRUE(stack);
  ASSERT_GT(frames.size(), 3u);
  // The walk starts in WalkHere's frame: the frames from its return address on are compared
  // (before it come backtrace's own and, under a sanitizer, its interceptor's).
  const auto first = std::find(frames.begin(), frames.end(), caller);
  ASSERT_NE(first, frames.end());
  std::size_t at = 0;
  int located = 0;
  for (std::size_t i = static_cast<std::size_t>(first - frames.begin()); i < frames.size(); ++i) {
    const auto x = reinterpret_cast<std::uintptr_t>(frames[i]);
    std::size_t k = at;
    while (k < stack->Count() &&
           ((*stack)[k].Kind == TSourceInfoKind::NoModule || !((*stack)[k].Address < x && (*stack)[k].Address + 8 >= x)))
      ++k;
    ASSERT_LT(k, stack->Count()) << "frame " << i << " missing or out of order\n" << [&] {
      std::ostringstream d;
      for (auto* f : frames) d << f << " ";
      d << "\n";
      for (const auto& e : *stack)
        d << std::hex << e->Address << std::dec << " " << int(e->Kind) << " " << e->ProcedureName << "\n";
      return d.str();
    }();
    located += (*stack)[k].Kind == TSourceInfoKind::Line;
    at = k + 1;
  }
  EXPECT_GE(located, 1);
}

}  // namespace
}  // namespace veldorin::crash
