// Fuzz target: ZDecompress on arbitrary bytes must either raise EZLibError or return what zlib's
// own one-shot inflate returns; a stream deflated from the input must come back whole.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "crash/report/EZLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using veldorin::crash::EZLibError;
  using veldorin::crash::ZDecompress;
  try {
    const auto out = ZDecompress(data, size);
    // A success means zlib saw a complete stream: uncompress on the same bytes agrees.
    std::vector<uint8_t> check(out.size() + 1);
    uLongf checkLen = check.size();
    uLong srcLen = size;
    if (uncompress2(check.data(), &checkLen, data, &srcLen) != Z_OK || checkLen != out.size() ||
        !std::equal(out.begin(), out.end(), check.begin()))
      std::abort();
  } catch (const EZLibError&) {
  }

  std::vector<uint8_t> z(compressBound(size));
  uLongf zLen = z.size();
  if (compress2(z.data(), &zLen, data, size, 9) != Z_OK) std::abort();
  const auto back = ZDecompress(z.data(), zLen);
  if (back.size() != size || (size > 0 && !std::equal(back.begin(), back.end(), data))) std::abort();
  return 0;
}
