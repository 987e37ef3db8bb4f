// The hooking engine in this very process: assembly routines hooked through trampolines,
// method-table slots of a real class, and the faults that must end in a clear error with nothing
// patched. objdump judges the trampolines; the program file judges what shut-down writes back.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "crash/core/ECodeMemory.h"
#include "crash/core/EHook.h"
#include "crash/core/ETrampoline.h"
#include "crash/core/EInternalError.h"
#include "crash/core/InstructionLength.h"
#include "tests/crash/core/TrampolineOracle.h"
#include "tests/support/Command.h"

extern "C" {
// Assembly routines with C linkage that serve as fixtures for the hooks below.
long fx_short_jcc(long);
long fx_rip_load(long);
long fx_too_short(long);
long fx_call_first(long);
long fx_near_jcc(long);
long fx_long_prologue(long);
}

namespace veldorin::crash {

// External linkage, so the compiler cannot prove the object's type and must call through the table.
// Fills every free gap within rel32 reach of an address with inaccessible reservations, so that
// no trampoline can be placed near it; they are released when the object dies.
class CrowdedNeighbourhood {
 public:
  // The span of 0x90000000 on each side of `near` is wider than a rel32 reaches. Both ends are
  // rounded down to a page, and nothing below 0x10000 is reserved.
  explicit CrowdedNeighbourhood(uintptr_t near) {
    const uintptr_t reach = 0x90000000;  // beyond what a rel32 reaches
    const uintptr_t lo = (near > reach + 0x10000 ? near - reach : 0x10000) & ~uintptr_t{0xFFF};
    const uintptr_t hi = (near + reach) & ~uintptr_t{0xFFF};
    uintptr_t previous = 0x10000;
    // Walks the map in address order and reserves each gap between the previous end and the next
    // region's start, clipped to [lo, hi). previous keeps the highest end seen, so nested or
    // overlapping regions never reopen space.
    for (const auto& r : ReadMemoryMap()) {
      Reserve(std::max(previous, lo), std::min(r.Begin, hi));
      previous = std::max(previous, r.End);
    }
    // Covers the gap after the last region, up to hi.
    Reserve(std::max(previous, lo), hi);
  }
  ~CrowdedNeighbourhood() {
    // Each reservation is unmapped with the size it was made with.
    for (const auto& [at, size] : reserved_) munmap(at, size);
  }
  CrowdedNeighbourhood(const CrowdedNeighbourhood&) = delete;
  CrowdedNeighbourhood& operator=(const CrowdedNeighbourhood&) = delete;

 private:
  // MAP_FIXED_NOREPLACE makes mmap fail rather than replace a mapping that appeared since the map
  // was read, so such a gap is simply skipped. PROT_NONE with MAP_NORESERVE holds address space
  // without memory.
  void Reserve(uintptr_t begin, uintptr_t end) {
    if (end <= begin) return;
    void* p = mmap(reinterpret_cast<void*>(begin), end - begin, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (p != MAP_FAILED) reserved_.emplace_back(p, end - begin);
  }
  std::vector<std::pair<void*, size_t>> reserved_;
};

// Area is declared before Sides, so Sides takes the slot right after Area's; the table test checks
// this.
struct Shape {
  virtual ~Shape() = default;
  virtual long Area(long side) const { return side; }
  virtual long Sides() const { return 0; }
};
struct Square : Shape {
  long Area(long side) const override { return side * side; }
  long Sides() const override { return 4; }
};

namespace {

using Fn = long(long);

// Each instantiation has its own trampoline pointer and hit counter, so the fixtures share no
// state. Replacement counts the call and then runs the original through its trampoline.
template <int I>
struct Hooked {
  static inline Fn* trampoline = nullptr;
  static inline int hits = 0;
  static long Replacement(long x) {
    ++hits;
    return trampoline(x);
  }
};

std::vector<uint8_t> Memory(const void* address, size_t count) {
  const auto p = static_cast<const uint8_t*>(address);
  return {p, p + count};
}

// The bytes the program file holds for a loaded address (through its program headers).
std::vector<uint8_t> FileBytes(const void* address, size_t count) {
  // dladdr supplies the containing file and its load base. The address minus the base is the
  // file's virtual address, which is then looked up in the loadable segments.
  Dl_info info{};
  if (dladdr(address, &info) == 0) return {};
  char exe[4096] = {};
  const std::string file =
      readlink("/proc/self/exe", exe, sizeof exe - 1) > 0 && std::string(info.dli_fname).empty()
          ? exe
          : info.dli_fname;
  std::ifstream in(file[0] == '/' ? file : exe, std::ios::binary);
  Elf64_Ehdr eh;
  in.read(reinterpret_cast<char*>(&eh), sizeof eh);
  const uint64_t vaddr = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    in.seekg(eh.e_phoff + i * sizeof ph);
    in.read(reinterpret_cast<char*>(&ph), sizeof ph);
    // A segment counts only if its file-backed part holds the whole range; bytes past p_filesz
    // exist only in memory.
    if (ph.p_type != PT_LOAD || vaddr < ph.p_vaddr || vaddr + count > ph.p_vaddr + ph.p_filesz) continue;
    std::vector<uint8_t> bytes(count);
    // The file offset is the segment's offset plus the distance of the address into the segment.
    in.seekg(ph.p_offset + (vaddr - ph.p_vaddr));
    in.read(reinterpret_cast<char*>(bytes.data()), count);
    return bytes;
  }
  return {};
}

// Whole instructions covering at least `jump` bytes, by objdump.
size_t CoveredByJump(const void* address, size_t jump = 5) {
  // Decoding the file bytes rather than live memory keeps the count right once the head is
  // patched. The first instruction starting at or past `jump` ends the span: starts at 0, 1, 4 and
  // 8 with jump 5 give 8.
  const auto lines = test::DisassembleAt(FileBytes(address, 32), reinterpret_cast<uintptr_t>(address));
  for (const auto& l : lines)
    if (l.address - reinterpret_cast<uintptr_t>(address) >= jump) return l.address - reinterpret_cast<uintptr_t>(address);
  return 0;
}

// Where the jump now written at `address` finally leads (through the relay to the replacement).
uint64_t JumpDestination(const void* address) {
  // The jump at the routine leads either straight to the replacement or to a relay. A relay of the
  // form jmp [rip+0] holds the final address as 8 bytes at its offset 6.
  auto lines = test::DisassembleAt(Memory(address, 5), reinterpret_cast<uintptr_t>(address));
  if (lines.empty() || lines[0].mnemonic != "jmp") return 0;
  const uint64_t first = lines[0].target;
  lines = test::DisassembleAt(Memory(reinterpret_cast<const void*>(first), 14), first);
  if (!lines.empty() && lines[0].text.find("[rip+0x0]") != std::string::npos) {
    uint64_t to;
    std::memcpy(&to, reinterpret_cast<const void*>(first + 6), 8);
    return to;
  }
  return first;
}

struct FixtureCase {
  const char* name;
  Fn* fixture;
  Fn* replacement;
  Fn** trampoline;
  int* hits;
};

TEST(HookProcedure, HookedRoutinesReturnWhatTheyReturnedUnhooked) {
  const FixtureCase cases[] = {
      {"fx_short_jcc", fx_short_jcc, Hooked<0>::Replacement, &Hooked<0>::trampoline, &Hooked<0>::hits},
      {"fx_rip_load", fx_rip_load, Hooked<1>::Replacement, &Hooked<1>::trampoline, &Hooked<1>::hits},
      {"fx_call_first", fx_call_first, Hooked<2>::Replacement, &Hooked<2>::trampoline, &Hooked<2>::hits},
      {"fx_near_jcc", fx_near_jcc, Hooked<3>::Replacement, &Hooked<3>::trampoline, &Hooked<3>::hits},
  };
  const long inputs[] = {0, 1, 9, 10, 41};
  for (const auto& c : cases) {
    // Calling through a volatile pointer keeps the compiler from inlining or folding the calls, so
    // each one runs whatever code is currently at the address.
    Fn* volatile call = c.fixture;
    std::vector<long> expected;
    for (long x : inputs) expected.push_back(call(x));
    const auto original = FileBytes(reinterpret_cast<const void*>(c.fixture), 32);
    // The live bytes must equal the file's before hooking, which makes the file the reference for
    // the original code.
    ASSERT_EQ(Memory(reinterpret_cast<const void*>(c.fixture), 32), original) << c.name;

    *c.trampoline = HookProcedure(c.fixture, c.replacement, c.name);
    ASSERT_NE(*c.trampoline, nullptr) << c.name;
    for (size_t i = 0; i < std::size(inputs); ++i) EXPECT_EQ(call(inputs[i]), expected[i]) << c.name;
    // Each of the five calls passed through the replacement exactly once.
    EXPECT_EQ(*c.hits, static_cast<int>(std::size(inputs))) << c.name;
    EXPECT_EQ(JumpDestination(reinterpret_cast<const void*>(c.fixture)),
              reinterpret_cast<uintptr_t>(c.replacement)) << c.name;

    const auto at = reinterpret_cast<uintptr_t>(*c.trampoline);
    // The trampoline's copy is compared with the original file bytes over the whole instructions
    // that the 5-byte jump covered.
    EXPECT_EQ(test::CompareRelocated(original, reinterpret_cast<uintptr_t>(c.fixture),
                                     Memory(reinterpret_cast<const void*>(*c.trampoline), 96), at,
                                     CoveredByJump(reinterpret_cast<const void*>(c.fixture))),
              "")
        << c.name;
    // A second hook of the same routine hands back the same trampoline and writes nothing.
    const auto patched = Memory(reinterpret_cast<const void*>(c.fixture), 16);
    EXPECT_EQ(HookProcedure(c.fixture, c.replacement, c.name), *c.trampoline) << c.name;
    EXPECT_EQ(Memory(reinterpret_cast<const void*>(c.fixture), 16), patched) << c.name;
  }

  // Shut-down writes back every head. Afterwards live code equals the file again, a call no longer
  // reaches the replacement, and the hit count stays at five.
  UnhookAll();
  for (const auto& c : cases) {
    EXPECT_EQ(Memory(reinterpret_cast<const void*>(c.fixture), 32),
              FileBytes(reinterpret_cast<const void*>(c.fixture), 32)) << c.name;
    Fn* volatile call = c.fixture;
    call(1);
    EXPECT_EQ(*c.hits, static_cast<int>(std::size(inputs))) << c.name;
    EXPECT_EQ(ProcedureTrampoline(reinterpret_cast<const void*>(c.fixture)), nullptr);
  }
}

TEST(HookProcedure, WithNoFreeGapNearTheAbsoluteJumpIsWritten) {
  Fn* volatile call = fx_long_prologue;
  const long inputs[] = {0, 1, 5};
  std::vector<long> expected;
  for (long x : inputs) expected.push_back(call(x));
  const void* fixture = reinterpret_cast<const void*>(fx_long_prologue);
  const auto fx = reinterpret_cast<uintptr_t>(fixture);
  const auto original = FileBytes(fixture, 32);
  // The replacement is far too: a thunk (movabs rax, imm64; jmp rax) on a page out of reach.
  uint8_t* thunk = nullptr;
  {
    // The crowd fills every gap in reach, as FindFreeGapNear returning 0 shows. It lives only for
    // this block, so the hook is placed while nothing near is free.
    CrowdedNeighbourhood crowd(fx);
    ASSERT_EQ(FindFreeGapNear(fx, 4096), 0u);
    thunk = static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(thunk, MAP_FAILED);
    const uint64_t replacement = reinterpret_cast<uintptr_t>(&Hooked<4>::Replacement);
    // 48 B8 is movabs rax with the 8-byte address at offsets 2–9, and FF E0 is jmp rax, 12 bytes
    // in all. The page is then made executable and no longer writable.
    thunk[0] = 0x48, thunk[1] = 0xB8;
    std::memcpy(thunk + 2, &replacement, 8);
    thunk[10] = 0xFF, thunk[11] = 0xE0;
    ASSERT_EQ(mprotect(thunk, 4096, PROT_READ | PROT_EXEC), 0);
    // fx + 5 is where a rel32 jump written at the routine would count from, so this proves a
    // 5-byte jump could not reach the thunk.
    ASSERT_FALSE(InRel32Reach(fx + 5, reinterpret_cast<uintptr_t>(thunk)));
    Hooked<4>::trampoline = HookProcedure(fx_long_prologue, reinterpret_cast<Fn*>(thunk), "fx_long_prologue");
  }
  const auto tramp = reinterpret_cast<uintptr_t>(Hooked<4>::trampoline);
  // With no gap nearby, the trampoline also landed out of rel32 reach.
  EXPECT_FALSE(InRel32Reach(fx + 5, tramp));
  for (size_t i = 0; i < std::size(inputs); ++i) EXPECT_EQ(call(inputs[i]), expected[i]);
  EXPECT_EQ(Hooked<4>::hits, 3);
  const auto head = test::DisassembleAt(Memory(fixture, 14), fx);
  ASSERT_FALSE(head.empty());
  // The head became the 14-byte absolute jump: FF 25, a zero displacement, then the destination at
  // offset 6, which is the thunk itself with no relay between.
  EXPECT_EQ(head[0].text.find("jmp    QWORD PTR [rip+0x0]"), 0u) << head[0].text;
  uint64_t to;
  std::memcpy(&to, static_cast<const uint8_t*>(fixture) + 6, 8);
  EXPECT_EQ(to, reinterpret_cast<uintptr_t>(thunk));
  // The check covers 14 bytes, since the absolute jump overwrote that many of the routine's
  // instructions.
  EXPECT_EQ(test::CompareRelocated(original, fx, Memory(reinterpret_cast<const void*>(Hooked<4>::trampoline), 100), tramp,
                                   CoveredByJump(fixture, 14)),
            "");
  UnhookAll();
  EXPECT_EQ(Memory(fixture, 32), original);
  // The thunk is released only after shut-down restored the head that pointed at it.
  munmap(thunk, 4096);
}

TEST(HookProcedure, RefusesCleanlyAndPatchesNothing) {
  // Mapping and then unmapping a page yields an address that is unmapped at that moment.
  const void* unmapped = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(const_cast<void*>(unmapped), 4096);
  // A static variable lives in the module's data, mapped but not code.
  static long data = 5;
  const struct {
    const void* address;
    const char* name;
    const char* message;
    const char* why;
  } cases[] = {
      {reinterpret_cast<const void*>(fx_too_short), "fx_too_short",
       "Cannot hook the procedure \"fx_too_short\".", "3 bytes long, too short for the 5-byte jump"},
      {&data, "data", "Cannot hook the procedure \"data\".", "is not code"},
      {unmapped, "gone", "Cannot hook the procedure \"gone\".", "is not mapped"},
  };
  // The routine's bytes are recorded first, so the test can show that no refused attempt wrote any
  // of them.
  const auto before = Memory(reinterpret_cast<const void*>(fx_too_short), 16);
  for (const auto& c : cases) {
    try {
      HookProcedure(c.address, reinterpret_cast<const void*>(Hooked<9>::Replacement), c.name);
      ADD_FAILURE() << c.name << " was hooked";
    } catch (const EHookingError& e) {
      EXPECT_STREQ(e.what(), c.message);
      // what() holds the short message naming the procedure; Detail() holds the reason.
      EXPECT_NE(e.Detail().find(c.why), std::string::npos) << e.Detail();
    }
  }
  EXPECT_EQ(Memory(reinterpret_cast<const void*>(fx_too_short), 16), before);
  // The routine still runs and returns 0 for 3 after the refusals.
  EXPECT_EQ(fx_too_short(3), 0);
  try {
    HookProcedure(nullptr, reinterpret_cast<const void*>(Hooked<9>::Replacement), "nothing");
    ADD_FAILURE();
  } catch (const EProcNull& e) {
    // A null procedure is refused with its own exception type and message.
    EXPECT_STREQ(e.what(), "Cannot hook a null procedure (\"nothing\").");
  }

  // Under the guard a refusal is an internal warning, not a failure of the caller.
  ClearInternalWarning();
  // Inside the guard, a refusal makes the call return false and records a warning whose text joins
  // the message and the detail.
  EXPECT_FALSE(InstallHookGuarded([] { HookProcedure(fx_too_short, Hooked<9>::Replacement, "fx_too_short"); }));
  EXPECT_EQ(LastInternalWarning().Code, TWarningCode::Hook);
  EXPECT_EQ(LastInternalWarning().Text,
            "Cannot hook the procedure \"fx_too_short\". The routine is 3 bytes long, too short for "
            "the 5-byte jump.");
  // A body that throws nothing returns true.
  EXPECT_TRUE(InstallHookGuarded([] {}));
  UnhookAll();
}

// The fakes take the object pointer as their first argument, matching how a call through a table
// slot passes the object.
long FakeSides(const Shape*) { return 99; }
long FakeArea(const Shape*, long) { return -1; }

std::string MapsPermissions(const void* address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const auto a = reinterpret_cast<uintptr_t>(address);
  while (std::getline(maps, line)) {
    uintptr_t lo, hi;
    char perms[5];
    // Each maps line begins "lo-hi perms"; the four-character permission field of the region
    // holding the address is returned.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) == 3 && a >= lo && a < hi) return perms;
  }
  return "";
}

TEST(PatchSlot, ReplacesAVirtualMethodAndGivesBackTheOldEntry) {
  Square square;
  const Shape* volatile shape = &square;
  // VirtualSlotIndex yields an optional slot index, which the next assertion requires to be set
  // for both methods.
  const void* table = VTableOf(&square);
  const auto sides = VirtualSlotIndex(&Shape::Sides);
  const auto area = VirtualSlotIndex(&Shape::Area);
  ASSERT_TRUE(sides && area);
  EXPECT_EQ(*area + 1, *sides);
  const auto* slot = static_cast<const void* const*>(table) + *sides;
  // The protection is recorded so the test can check that PatchSlot leaves it as it found it.
  const std::string protection = MapsPermissions(slot);

  const void* old = PatchSlot(table, *sides, reinterpret_cast<const void*>(&FakeSides));
  EXPECT_EQ(shape->Sides(), 99);
  // old is Square::Sides, still callable with the object as its first argument and returning 4.
  EXPECT_EQ(reinterpret_cast<long (*)(const Shape*)>(const_cast<void*>(old))(&square), 4);
  EXPECT_EQ(MapsPermissions(slot), protection);
  // Patching to the value already there returns what the first patch saved.
  EXPECT_EQ(PatchSlot(table, *sides, reinterpret_cast<const void*>(&FakeSides)), old);
  // A slot restores once; the second call finds nothing left to undo and returns false.
  EXPECT_TRUE(RestoreSlot(table, *sides));
  EXPECT_FALSE(RestoreSlot(table, *sides));
  EXPECT_EQ(shape->Sides(), 4);

  // Shut-down restores every slot, latest patch first.
  const std::vector<uint8_t> before = Memory(table, 4 * sizeof(void*));
  PatchSlot(table, *area, reinterpret_cast<const void*>(&FakeArea));
  PatchSlot(table, *sides, reinterpret_cast<const void*>(&FakeSides));
  // Area is patched once and Sides twice. Restoring the latest patch first leaves each slot with
  // its original entry.
  PatchSlot(table, *sides, reinterpret_cast<const void*>(&FakeArea));
  EXPECT_EQ(shape->Area(3), -1);
  UnhookAll();
  // The first four table words compare equal to those recorded before the three patches.
  EXPECT_EQ(Memory(table, 4 * sizeof(void*)), before);
  EXPECT_EQ(shape->Area(3), 9);
  EXPECT_EQ(shape->Sides(), 4);

  // A table outside every module is refused.
  std::vector<const void*> fake(4, nullptr);
  // The fake table is heap memory in no module, so PatchSlot throws and leaves the slot null.
  EXPECT_THROW(PatchSlot(fake.data(), 1, &fake), EHookingError);
  EXPECT_EQ(fake[1], nullptr);
}

TEST(HookImport, RefusesAnAddressThatIsNoModule) {
  try {
    // Address 0x1000 lies in no loaded module, so the import hook is refused before anything is
    // recorded.
    HookImport(0x1000, "", "__cxa_throw", reinterpret_cast<const void*>(&FakeSides));
    ADD_FAILURE();
  } catch (const EHookingError& e) {
    EXPECT_STREQ(e.what(), "Cannot hook the procedure \"__cxa_throw\".");
    EXPECT_NE(e.Detail().find("no module is loaded"), std::string::npos);
  }
  // The refusal recorded no import patch.
  EXPECT_TRUE(ImportPatches().empty());
}

}  // namespace
}  // namespace veldorin::crash

namespace veldorin::crash {
namespace {

// The probe program's output, one fact a line, split into words.
struct ProbeOutput {
  // lines holds each output line split on whitespace; text keeps the raw output for Line and for
  // failure messages.
  std::vector<std::vector<std::string>> lines;
  std::string text;
  // Returns every line whose first word equals `first`, in output order.
  std::vector<std::vector<std::string>> With(const std::string& first) const {
    std::vector<std::vector<std::string>> found;
    for (const auto& l : lines)
      if (!l.empty() && l[0] == first) found.push_back(l);
    return found;
  }
  // Matches `first` followed by a space at the start of a raw line, so "hits" does not match a
  // line that only begins with those letters.
  std::string Line(const std::string& first) const {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(first + " ", 0) == 0) return line;
    return "";
  }
};

ProbeOutput RunProbe(bool bindNow, bool foreign) {
  // LD_BIND_NOW is either set to 1 or removed from the environment, so imports are bound at load
  // or lazily. "foreign" is passed through as an argument, and stderr is merged into the captured
  // output.
  const std::string command = std::string(bindNow ? "env LD_BIND_NOW=1 " : "env -u LD_BIND_NOW ") +
                              test::ShellQuote(HOOK_PROBE) + " " + test::ShellQuote(HOOK_PLUGIN) +
                              (foreign ? " foreign" : "") + " 2>&1";
  ProbeOutput out;
  const auto result = test::RunCommand(command);
  // A nonzero exit is reported together with everything the probe printed.
  EXPECT_EQ(result.exitCode, 0) << result.out;
  out.text = result.out;
  std::istringstream in(result.out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    out.lines.push_back(std::move(w));
  }
  return out;
}

// JUMP_SLOT and GLOB_DAT relocations of `symbol` that `readelf -rW` lists for a file.
size_t ReadelfImports(const std::string& file, const std::string& symbol) {
  // readelf -rW prints one relocation per line: offset, info, type, symbol value, name. Lines
  // without five words are skipped, and versioned names such as __cxa_throw@… match through the
  // "@" prefix test.
  const auto result = test::RunCommand("readelf -rW " + test::ShellQuote(file) + " 2>/dev/null");
  std::istringstream in(result.out);
  std::string line;
  size_t count = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string offset, info, type, value, name;
    if (!(words >> offset >> info >> type >> value >> name)) continue;
    if (type != "R_X86_64_JUMP_SLOT" && type != "R_X86_64_GLOB_DAT") continue;
    if (name == symbol || name.rfind(symbol + "@", 0) == 0) ++count;
  }
  return count;
}

size_t ReadelfImports(const ProbeOutput& out, const std::string& when, const std::string& symbol) {
  size_t total = 0;
  // Sums the relocations over each "file <when> <path>" line the probe printed for the given
  // moment.
  for (const auto& f : out.With("file"))
    if (f.size() == 3 && f[1] == when) total += ReadelfImports(f[2], symbol);
  return total;
}

// The 64-bit word a file holds at a file address (through its program headers).
uint64_t FileWord(const std::string& file, uint64_t vaddr) {
  std::ifstream in(file, std::ios::binary);
  Elf64_Ehdr eh;
  in.read(reinterpret_cast<char*>(&eh), sizeof eh);
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    in.seekg(eh.e_phoff + i * sizeof ph);
    in.read(reinterpret_cast<char*>(&ph), sizeof ph);
    // The word must lie wholly within the file-backed part of a loadable segment; otherwise the
    // function returns 0.
    if (ph.p_type != PT_LOAD || vaddr < ph.p_vaddr || vaddr + 8 > ph.p_vaddr + ph.p_filesz) continue;
    uint64_t word = 0;
    in.seekg(ph.p_offset + (vaddr - ph.p_vaddr));
    in.read(reinterpret_cast<char*>(&word), sizeof word);
    return word;
  }
  return 0;
}

// stoull in base 16 accepts both bare digits and a leading "0x".
uint64_t HexWord(const std::string& s) { return std::stoull(s, nullptr, 16); }

TEST(HookDllProcedure, PatchesTheSlotsReadelfListsFollowsDlopenAndRestoresTheFileValues) {
  for (const bool bindNow : {false, true}) {
    SCOPED_TRACE(bindNow ? "LD_BIND_NOW=1" : "lazy binding");
    const ProbeOutput out = RunProbe(bindNow, false);
    const auto patched = out.With("patched");
    ASSERT_EQ(patched.size(), 1u) << out.text;
    const size_t before = ReadelfImports(out, "before", "__cxa_throw");
    EXPECT_GE(before, 2u);  // the program and libstdc++ itself
    // The third word of the single "patched" line is the number of slots patched. It must equal
    // readelf's count over the files present before the dlopen.
    EXPECT_EQ(std::stoul(patched[0][2]), before) << out.text;
    // The library loaded by dlopen afterwards was patched as well.
    const auto slots = out.With("slot");
    // One "slot" line per relocation of __cxa_throw in the files present after the dlopen.
    EXPECT_EQ(slots.size(), ReadelfImports(out, "after", "__cxa_throw")) << out.text;
    EXPECT_TRUE(std::any_of(slots.begin(), slots.end(),
                            [](const auto& s) { return s[1] == HOOK_PLUGIN; })) << out.text;
    // Every throw reached the hook once and was still caught where the program catches it.
    EXPECT_EQ(out.Line("hits"), "hits 5 caught 5 foreign-hits 0");
    EXPECT_EQ(out.Line("after-hits"), "after-hits 0");
    // A procedure no module imports is a warning; the other hooks work on.
    if (ReadelfImports(out, "after", "pthread_exit") == 0) {
      EXPECT_EQ(out.Line("pthread_exit"),
                "pthread_exit 0 Cannot hook the procedure \"pthread_exit\". No loaded module imports it.");
    }
    // After shut-down a lazily bound slot holds the file's value again (relocated by the load
    // bias), a bound one what the dynamic linker bound it to.
    for (const auto& s : slots) {
      // Each slot line has seven words: the tag, file, slot kind, file address, load bias, value
      // now and bound value, as the indices below use them.
      ASSERT_EQ(s.size(), 7u);
      const uint64_t value = HexWord(s[5]), bias = HexWord(s[4]);
      // A lazily bound PLT slot must hold the file's word again, shifted by the load bias. Every
      // other slot must hold the value the dynamic linker bound.
      if (!bindNow && s[2] == "plt")
        EXPECT_EQ(value - bias, FileWord(s[1], HexWord(s[3]))) << s[1];
      else
        EXPECT_EQ(value, HexWord(s[6])) << s[1];
    }
  }
}

TEST(HookDllProcedure, LeavesASlotSomeoneElsePatchedAlone) {
  const ProbeOutput out = RunProbe(false, true);
  const auto foreign = out.With("foreign");
  ASSERT_EQ(foreign.size(), 1u) << out.text;
  // The second word counts the slots that another patch had already taken.
  const size_t taken = std::stoul(foreign[0][1]);
  EXPECT_GE(taken, 1u);
  const auto patched = out.With("patched");
  ASSERT_EQ(patched.size(), 1u) << out.text;
  // The slots taken by the other patch are left out of the patched count.
  EXPECT_EQ(std::stoul(patched[0][2]), ReadelfImports(out, "before", "__cxa_throw") - taken);
  EXPECT_NE(out.text.find("already leads to"), std::string::npos) << out.text;
  // The program's own throws go where the other patch sends them; libstdc++'s and the loaded
  // library's reach the hook; all are caught.
  const auto hits = out.With("hits");
  ASSERT_EQ(hits.size(), 1u);
  // With the line shaped "hits H caught C foreign-hits F": two throws reached this hook, all five
  // were caught, and at least three passed through the other patch.
  EXPECT_EQ(hits[0][1], "2");
  EXPECT_EQ(hits[0][3], "5");
  EXPECT_GE(std::stoi(hits[0][5]), 3);
}

}  // namespace
}  // namespace veldorin::crash
