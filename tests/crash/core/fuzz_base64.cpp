// Fuzz target: Base64DecodeStr on arbitrary text (bytes above 0x7F included) stays in bounds,
// gives exactly the announced length, and decoding an encoding gives the input back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crash/core/EBase64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldorin::crash;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (Base64DecodeStr(text).size() != Base64DecodedLength(text)) std::abort();

  const std::string encoded = Base64EncodeBuf(data, size);
  if (encoded.size() != Base64EncodedLength(size) || Base64DecodeStr(encoded) != text) std::abort();
  return 0;
}
