// Base64; see EBase64.h.
#include "crash/core/EBase64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace veldorin::crash {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// 256 entries, so that any byte, also one of 0x80 and above, indexes inside the table.
constexpr std::array<std::uint8_t, 256> MakeReverse() {
  std::array<std::uint8_t, 256> table{};
  // Every byte starts as kInvalid, so '=' and any byte outside the alphabet stay invalid after the
  // loop below.
  for (auto& v : table) v = kInvalid;
  // Maps each alphabet character to its 6-bit value, for example 'A' to 0, 'a' to 26 and '/' to
  // 63.
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<std::uint8_t, 256> kReverse = MakeReverse();

}  // namespace

std::size_t Base64EncodedLength(std::size_t n) { return (n + 2) / 3 * 4; }

std::size_t Base64DecodedLength(std::string_view text) {
  const std::size_t len = text.size();
  if (len == 0 || len % 4 != 0) return 0;
  std::size_t n = len / 4 * 3;
  // Reaching this line means the length is at least 4, so both indices are inside the text.
  if (text[len - 2] == '=')
    n -= 2;
  else if (text[len - 1] == '=')
    n -= 1;
  return n;
}

std::string Base64EncodeBuf(const void* buffer, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  // Pre-filled with '=', so the padding places of a short last group need no write of their own.
  std::string out(Base64EncodedLength(length), '=');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3, o += 4) {
    // Packs three bytes into 24 bits, which the four lines below split into four 6-bit digits.
    const std::uint32_t v = std::uint32_t{p[i]} << 16 | std::uint32_t{p[i + 1]} << 8 | p[i + 2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  if (const std::size_t rest = length - i; rest > 0) {
    // Missing tail bytes count as zero bits. "Ma" (0x4D 0x61) gives the digits 19, 22 and 4, that
    // is "TWE", and o[3] keeps its '='.
    const std::uint32_t v = std::uint32_t{p[i]} << 16 | (rest == 2 ? std::uint32_t{p[i + 1]} << 8 : 0);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::string Base64EncodeStr(std::string_view text) { return Base64EncodeBuf(text.data(), text.size()); }

std::string Base64DecodeStr(std::string_view text) {
  const std::size_t outLen = Base64DecodedLength(text);
  // Pre-filled with '.', so a group rejected below leaves '.' in each of its output places.
  std::string out(outLen, '.');
  std::size_t o = 0;
  for (std::size_t g = 0; g < text.size() && o < outLen; g += 4) {
    // How many bytes this group yields: 3, or fewer in the last group where '=' pads it.
    const std::size_t bytes = std::min<std::size_t>(3, outLen - o);
    std::uint32_t v = 0;
    bool valid = true;
    const std::size_t chars = bytes + 1;  // 1 byte needs 2 characters, 2 need 3, 3 need 4
    // The padding place ends the group: what follows it is not read.
    for (std::size_t k = 0; k < 4; ++k) {
      // Places past the group's digits count as 0 but still shift v, so its bytes always sit at
      // bits 16, 8 and 0. "TWE=" reads T=19, W=22, E=4, which gives 'M' and 'a'.
      const std::uint8_t d = k < chars ? kReverse[static_cast<unsigned char>(text[g + k])] : 0;
      valid = valid && d != kInvalid;
      v = v << 6 | (d & 63);
    }
    if (valid) {
      out[o] = static_cast<char>(v >> 16);
      if (bytes > 1) out[o + 1] = static_cast<char>(v >> 8);
      if (bytes > 2) out[o + 2] = static_cast<char>(v);
    }
    // Advances even for an invalid group, so the groups after it still land in their own places.
    o += bytes;
  }
  return out;
}

}  // namespace veldorin::crash
