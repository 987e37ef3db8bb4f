// Fuzz target: arbitrary bytes as a module's data resource, as a file with a trailer and as the
// debug data of a registered module; nothing may crash and lookups stay inside the input.
#include <cstdint>
#include <vector>

#include "crash/report/EModuleData.h"
#include "crash/report/ESourceInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldorin::crash;
  const std::span<const std::uint8_t> bytes(data, size);
  TModuleDataLoad how;
  how.ReadOptions = [](std::span<const std::uint8_t> s, std::uint16_t) { return std::optional<std::size_t>(s.size() / 2); };
  LoadFromResource(bytes, how);
  LoadFromTrailer(bytes, how);
  ReadDataDirectory(bytes);
  TZorvakModuleInfo module;
  module.DataVersion = size > 0 && data[0] & 1 ? 6020 : 420;
  module.DataValid = size > 1 && data[1] & 1;
  std::string name;
  TByteReader names(bytes);
  while (ReadDebugName(names, module, name)) {
  }
  TByteReader entries(bytes);
  TLineEntry e;
  while (ReadLineEntry(entries, module.DataVersion, e)) {
  }
  return 0;
}
