// Fuzz target: the MX reply parser and the name reader on arbitrary bytes stay inside the reply,
// end (no pointer loop holds them), and give only sorted, non-empty exchanger names of at most
// 255 bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crash/delivery/EMXLookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldorin::crash;
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const auto id = static_cast<std::uint16_t>(size >= 2 ? (data[0] << 8) | data[1] : 0);
  for (const char* domain : {"example.test", "a"}) {
    const auto records = ParseMXReply(reply, id, domain);
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].Exchange.empty() || records[i].Exchange.size() > 255) std::abort();
      if (i > 0 && records[i - 1].Preference > records[i].Preference) std::abort();
    }
  }
  for (std::size_t at = 0; at < size && at < 64; ++at) {
    std::size_t pos = at;
    std::string name;
    if (ReadDNSName(reply, pos, name) && (pos > size || name.size() > 255)) std::abort();
  }
  return 0;
}
