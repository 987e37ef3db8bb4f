/*
 * Provides ASCII case-insensitive name comparison and the strict text-to-integer conversion.
 */
#include "platform/win/SysUtils.h"

#include <cstdint>

namespace veldorin::win {

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

int StrToInt(const std::string& text) {
  auto fail = [&]() -> int { throw EConvertError("'" + text + "' is not a valid integer value"); };
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A text with no digits after the sign or prefix, such as "-" or "$", fails.
  if (i >= text.size()) return fail();
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return fail();
    value = value * base + digit;
    // Capping at 2^32 keeps the 64-bit accumulator from overflowing and still lets every 32-bit
    // hex pattern through.
    if (value > 0x100000000LL) return fail();
  }
  if (base == 16 && value <= 0xFFFFFFFFLL) {
    // Hexadecimal texts name a bit pattern, as colour values are written.
    value = static_cast<int32_t>(static_cast<uint32_t>(value));
    return static_cast<int>(negative ? -value : value);
  }
  if (negative) value = -value;
  // Decimal accepts -2147483648 but rejects 2147483648.
  if (value < INT32_MIN || value > INT32_MAX) return fail();
  return static_cast<int>(value);
}

}  // namespace veldorin::win
