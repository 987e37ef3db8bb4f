// Fuzz target: TDisAsm and the length decoders over arbitrary bytes in both modes. The input
// is copied into a buffer of exactly its size, so AddressSanitizer catches any read past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "crash/core/InstructionLength.h"
#include "crash/report/EDisAsm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldorin::crash;
  auto buf = std::make_unique<uint8_t[]>(size ? size : 1);
  for (size_t i = 0; i < size; ++i) buf[i] = data[i];
  for (const CodeMode mode : {CodeMode::Bits32, CodeMode::Bits64}) {
    TDisAsm dis(mode);
    size_t pos = 0;
    while (pos < size) {
      size_t length = 0;
      std::string text;
      dis.DisassembleCode(buf.get() + pos, size - pos, pos, length, text);
      if (length == 0 || length > size - pos || text.empty()) std::abort();
      const size_t other = InstructionLength(buf.get() + pos, size - pos, mode);
      if (other > size - pos) std::abort();
      pos += length;
    }
    if (RoutineLength(buf.get(), size, mode) > size) std::abort();
  }
  return 0;
}
