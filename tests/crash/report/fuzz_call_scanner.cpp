// Fuzzes the stack scan: the input is both the code that return addresses point into and the
// stack that holds them, walked in both modes over synthetic memory; and the same bytes as a
// copied stack over the live process. No input may crash, hang or read outside what it is given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crash/report/ECallStack.h"
#include "tests/crash/report/FakeMemory.h"

using namespace veldorin::crash;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TModuleRegistry registry;  // empty: entries stay without module
  constexpr std::uintptr_t kCode = 0x400000, kStack = 0x7ff000;
  std::vector<std::uint8_t> bytes(data, data + size);
  test::TFakeMemory memory;
  memory.Put(kCode, bytes);
  // Stack words point into the code block at offsets the input chooses.
  std::vector<std::uint8_t> stack(bytes.size() / 2 * 8);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const std::uint64_t value = kCode + ((bytes[i] | bytes[i + 1] << 8) % (bytes.size() + 16));
    std::memcpy(stack.data() + i / 2 * 8, &value, 8);
  }
  memory.Put(kStack, stack);
  for (const TCodeMode mode : {TCodeMode::X86, TCodeMode::X64}) {
    TWalkParams walk;
    walk.StackStart = kStack;
    walk.StackTop = kStack + stack.size() + 64;  // runs past the end of the readable stack
    walk.Mode = mode;
    walk.AddCallTargets = size % 2 == 0;
    walk.FirstAddress = size ? kCode + data[0] : 0;
    walk.FirstIndex = size > 3 ? static_cast<int>(data[1] % 5) - 1 : -1;
    walk.MaxCount = size > 3 ? data[2] % 8 : 0;
    TZorvakStackList list;
    BuildCallStack(list, walk, memory, registry);
    if (list.Count() > kMaxStackEntries) __builtin_trap();
  }
  // The raw bytes as a copied stack over the live process, at an address where nothing is mapped.
  TZorvakStackList live;
  TWalkParams walk;
  walk.UseDebugInfo = false;
  BuildCallStackFromCopy(live, 0x10000, bytes, walk, registry);
  return 0;
}
