// Fuzz target: arbitrary bytes as a map file, a JCL debug file and TD32 data; every lookup of
// a few offsets must return without a crash.
#include <cstdint>
#include <string_view>
#include <vector>

#include "crash/report/EDebug.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldorin::crash;
  const std::vector<std::uint8_t> bytes(data, data + size);
  const TZVMapScanner map(std::string_view(reinterpret_cast<const char*>(data), size));
  // Random bytes rarely carry a signature: give them one so the table walks run too.
  auto withSignature = [&](const char* signature) {
    auto copy = bytes;
    for (std::size_t i = 0; i < 4 && i < copy.size(); ++i) copy[i] = static_cast<std::uint8_t>(signature[i]);
    return copy;
  };
  const TZVBinDebugScanner jcl(withSignature("JDBG"));
  const TZVTD32InfoScanner td32(withSignature(size > 0 && data[size - 1] & 1 ? "FB09" : "FB0A"));
  DecodeJclName(data, size);
  for (std::uint64_t offset : {0ull, 1ull, 0x100ull, 0x1000ull, 0xFFFFFFFFull}) {
    map.UnitAt(offset), map.ProcedureAt(offset), map.LineAt(offset), map.SourceAt(offset);
    if (jcl.ValidFormat()) {
      jcl.ModuleNameFromAddr(offset), jcl.ProcNameFromAddr(offset), jcl.LineNumberFromAddr(offset),
          jcl.SourceNameFromAddr(offset);
    }
    if (td32.ValidData()) {
      td32.ModuleNameFromAddr(offset), td32.ProcNameFromAddr(offset), td32.LineNumberFromAddr(offset),
          td32.SourceNameFromAddr(offset);
    }
  }
  return 0;
}
