// Fuzz target: the UTF-8 decoder against glibc's iconv at every byte of arbitrary input. Where a
// valid character starts, both give the same length and code point and re-encoding it gives its
// bytes back; where none starts, iconv takes nothing either. IsValidUtf8 agrees with the walk.
#include <iconv.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/win/Utf8.h"

namespace {

// The length of the character iconv reads at the start of `bytes` (its code point in `cp`), 0 when
// it reads none.
std::size_t IconvFirst(std::string_view bytes, char32_t& cp) {
  static const iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char32_t out = 0;
  char* o = reinterpret_cast<char*>(&out);
  std::size_t outLeft = sizeof out;
  iconv(cd, &in, &inLeft, &o, &outLeft);
  if (outLeft != 0) return 0;
  cp = out;
  return bytes.size() - inLeft;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldorin::win;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bool valid = true;
  for (std::size_t at = 0; at < size; ++at) {
    const Utf8Char c = DecodeUtf8(text, at);
    char32_t cp = 0;
    const std::size_t length = IconvFirst(text.substr(at, 4), cp);
    if (c.Valid() != (length != 0)) std::abort();
    if (c.Length < 1 || c.Length > 4 || c.Length > size - at) std::abort();
    if (!c.Valid()) continue;
    if (c.Length != length || c.CodePoint != cp) std::abort();
    std::string again;
    AppendUtf8(again, c.CodePoint);
    if (again != text.substr(at, c.Length)) std::abort();
  }
  for (std::size_t at = 0; at < size;) {
    const Utf8Char c = DecodeUtf8(text, at);
    if (!c.Valid()) valid = false;
    at += c.Valid() ? c.Length : 1;
  }
  if (IsValidUtf8(text) != valid) std::abort();
  return 0;
}
