/*
 * Computes on Decimal, a 64-bit unscaled integer with a decimal scale, doing every step in 128
 * bits. Rescale aligns or reduces scales, DivRound rounds half away from zero, and Make checks the
 * 18-digit limit before narrowing back to 64 bits. Each public operation rounds at most once, on
 * the exact 128-bit value.
 */
#include "platform/db/DecimalMath.h"

#include <algorithm>
#include <stdexcept>

namespace veldorin::db {
namespace {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

Int128 Pow10(int n) {
  Int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

Int128 Abs(Int128 v) { return v < 0 ? -v : v; }

// v / d rounded half away from zero (d > 0).
Int128 DivRound(Int128 v, Int128 d) {
  const Int128 q = v / d, r = v % d;
  // Half away from zero: v = -25, d = 10 gives q = -2, r = -5; 2 × 5 >= 10, so the result is -3.
  if (2 * Abs(r) >= d) return q + (v < 0 ? -1 : 1);
  return q;
}

[[noreturn]] void Estouro() {
  throw std::overflow_error("O resultado da conta passa do limite de 18 algarismos e não foi aceito.");
}

Decimal Make(Int128 v, int scale) {
  // Eighteen nines, the largest magnitude accepted.
  constexpr Int128 kLimit = static_cast<Int128>(999999999999999999LL);
  if (v > kLimit || v < -kLimit) Estouro();
  return {static_cast<int64_t>(v), scale};
}

// v at scale `from` brought to scale `to`, rounded; beyond 128 bits on the way is an overflow.
Int128 Rescale(Int128 v, int from, int to) {
  if (to >= from) {
    if (v == 0) return 0;
    // 10^38 is the largest power of ten a signed 128-bit value holds, since its maximum is about
    // 1.7 × 10^38.
    if (to - from > 38) Estouro();
    const Int128 p = Pow10(to - from);
    constexpr Int128 kMax = static_cast<Int128>(~static_cast<UInt128>(0) >> 1);
    // Checks before multiplying, so the product cannot wrap around.
    if (Abs(v) > kMax / p) Estouro();
    return v * p;
  }
  // |v| stays below about 1.7 × 10^38, so dividing by 10^39 or more leaves less than half a unit,
  // which rounds to 0.
  if (from - to > 38) return 0;  // below half of the last digit kept
  return DivRound(v, Pow10(from - to));
}

void CheckScale(int scale) {
  if (scale < 0 || scale > 18) throw std::overflow_error("Número com casas decimais demais: " + std::to_string(scale));
}

}  // namespace

Decimal Add(const Decimal& a, const Decimal& b) {
  // 1.5 (15, scale 1) + 0.25 (25, scale 2): s = 2, 150 + 25 = 175, giving 1.75.
  const int s = std::max(a.scale, b.scale);
  return Make(Rescale(a.unscaled, a.scale, s) + Rescale(b.unscaled, b.scale, s), s);
}

Decimal Subtract(const Decimal& a, const Decimal& b) { return Add(a, {-b.unscaled, b.scale}); }

Decimal Multiply(const Decimal& a, const Decimal& b, int scale) {
  CheckScale(scale);
  // Two 64-bit factors always fit in 128 bits. For 1.25 × 0.5 at scale 1: 125 × 5 = 625 at scale
  // 3, which rounds to 63, giving 6.3.
  return Make(Rescale(static_cast<Int128>(a.unscaled) * b.unscaled, a.scale + b.scale, scale), scale);
}

Decimal Percent(const Decimal& a, const Decimal& b, int scale) {
  CheckScale(scale);
  // The extra 2 in the source scale is the division by 100, done inside the single rounding.
  return Make(Rescale(static_cast<Int128>(a.unscaled) * b.unscaled, a.scale + b.scale + 2, scale), scale);
}

Decimal Divide(const Decimal& a, const Decimal& b, int scale) {
  CheckScale(scale);
  if (b.unscaled == 0) throw std::domain_error("Divisão por zero.");
  // a / b at `scale`: (a.u / 10^a.s) / (b.u / 10^b.s) = a.u × 10^(scale + b.s − a.s) / b.u.
  int shift = scale + b.scale - a.scale;
  Int128 num = a.unscaled, den = b.unscaled;
  if (shift >= 0) {
    num = Rescale(num, 0, shift);
  } else {
    den = Rescale(den, 0, -shift);
  }
  // The signs are moved to the numerator because DivRound needs d > 0.
  if (den < 0) {
    num = -num;
    den = -den;
  }
  return Make(DivRound(num, den), scale);
}

int Compare(const Decimal& a, const Decimal& b) {
  const int s = std::max(a.scale, b.scale);
  // Both values are brought to the larger scale, so 1.5 and 1.50 compare equal.
  const Int128 x = Rescale(a.unscaled, a.scale, s), y = Rescale(b.unscaled, b.scale, s);
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace veldorin::db
