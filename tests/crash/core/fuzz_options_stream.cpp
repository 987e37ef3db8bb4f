// Fuzz target: any bytes loaded as an options stream of any layout leave a usable object whose
// update counter is balanced, and what it saves loads back identically.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "crash/core/EOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldorin::crash;
  static constexpr int kVersions[] = {6020, 5000, 460, 430, 421, 410, 401};
  if (size < 1) return 0;
  const int version = kVersions[data[0] % (sizeof kVersions / sizeof kVersions[0])];
  TZorvakModuleOptions options("");
  options.SetDataVersion(version);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  options.LoadFromStream(in);
  if (options.UpdateCount() != 0) __builtin_trap();
  std::ostringstream out;
  options.SaveToStream(out);
  TZorvakModuleOptions again("");
  std::istringstream back(out.str());
  if (!again.LoadFromStream(back)) __builtin_trap();
  std::ostringstream out2;
  again.SaveToStream(out2);
  if (out.str() != out2.str()) __builtin_trap();
  return 0;
}
