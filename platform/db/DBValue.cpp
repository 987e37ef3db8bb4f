/*
 * Implements the exact decimal and the typed field value: rescaling with rounding, the decimal's
 * text form, parsing of plain decimal text, and the conversions of a Value. The As* readers lean
 * on each other: AsFloat, AsDecimal and AsBoolean fall back to AsInteger. AsFloat and AsDecimal
 * send text, and AsDecimal also doubles, through ParseDecimal, so its 18-digit limit and its
 * errors reach them too.
 */
#include "platform/db/DBValue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/win/SysUtils.h"

namespace veldorin::db {
namespace {

// 18 digits, as the database's exact numbers hold them.
constexpr int64_t kMaxUnscaled = 999999999999999999LL;

int64_t Pow10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// A date of 30/12/1899 counts as no date and all-zero time fields as no time, so a TIME prints as
// time only and a DATE as date only.
std::string DateText(const win::DateTime& d) {
  bool has_date = !(d.year == 1899 && d.month == 12 && d.day == 30);
  bool has_time = d.hour || d.minute || d.second || d.millisecond;
  if (has_date && has_time) return win::FormatDateTime("dd/mm/yyyy hh:nn:ss", d);
  if (has_time) return win::FormatDateTime("hh:nn:ss", d);
  return win::FormatDateTime("dd/mm/yyyy", d);
}

}  // namespace

Decimal Decimal::Rescaled(int digits) const {
  if (digits < 0 || digits > 18) throw win::EConvertError("Número com casas decimais demais: " + std::to_string(digits));
  // Scaling up multiplies by 10^(digits-scale): (125, 1) to 3 digits gives (12500, 3). A product
  // past 64 bits becomes EConvertError instead of a wrapped value.
  if (digits >= scale) {
    int64_t out = 0;
    if (__builtin_mul_overflow(unscaled, Pow10(digits - scale), &out))
      throw win::EConvertError("O número " + ToString() + " é grande demais: com " + std::to_string(digits) +
                               " casas decimais o limite é " + std::to_string(INT64_MAX / Pow10(digits)) + ".");
    return {out, digits};
  }
  if (scale - digits > 18) return {0, digits};  // below half of the last digit kept
  int64_t div = Pow10(scale - digits);
  // Scaling down rounds half away from zero on the remainder: (12345, 3) to 2 digits gives q 1234,
  // r 5, and 5*2 >= 10, so 1235. For -12345, r is -5 and q becomes -1235.
  int64_t q = unscaled / div, r = unscaled % div;
  if (std::llabs(r) * 2 >= div) q += unscaled < 0 ? -1 : 1;
  return {q, digits};
}

double Decimal::ToDouble() const { return static_cast<double>(unscaled) / static_cast<double>(Pow10(scale)); }

std::string Decimal::ToString() const {
  if (scale == 0) return std::to_string(unscaled);
  int64_t p = Pow10(scale);
  // The magnitude is taken as unsigned so the sign is written once in front. For (-1205, 2) the
  // whole part is 12 and the fraction "5" is padded to "05", giving "-12.05".
  uint64_t mag = unscaled < 0 ? 0 - static_cast<uint64_t>(unscaled) : static_cast<uint64_t>(unscaled);
  std::string frac = std::to_string(mag % static_cast<uint64_t>(p));
  frac.insert(0, static_cast<size_t>(scale) - frac.size(), '0');
  return (unscaled < 0 ? "-" : "") + std::to_string(mag / static_cast<uint64_t>(p)) + "." + frac;
}

Decimal ParseDecimal(const std::string& text) {
  Decimal d;
  size_t i = 0;
  bool negative = false, digits = false, point = false;
  // At most one leading sign; a second '.' falls to the invalid-number error.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      // Checks before multiplying that unscaled*10+digit stays within 18 nines and that decimals
      // stay at most 18, so "1.50" builds 150 with scale 2.
      if (d.unscaled > (kMaxUnscaled - (c - '0')) / 10 || (point && d.scale >= 18))
        throw win::EConvertError("O número " + text + " tem algarismos demais: o limite é de 18 algarismos.");
      d.unscaled = d.unscaled * 10 + (c - '0');
      if (point) ++d.scale;
      digits = true;
    } else {
      throw win::EConvertError("'" + text + "' is not a valid number");
    }
  }
  // Text with no digit, such as "", "-" or ".", is rejected.
  if (!digits) throw win::EConvertError("'" + text + "' is not a valid number");
  if (negative) d.unscaled = -d.unscaled;
  return d;
}

std::string Value::AsString() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return "";
        else if constexpr (std::is_same_v<T, int64_t>) return std::to_string(v);
        else if constexpr (std::is_same_v<T, Decimal>) return v.ToString();
        else if constexpr (std::is_same_v<T, double>) {
          char buf[32];
          std::snprintf(buf, sizeof buf, "%.15g", v);
          return buf;
        } else if constexpr (std::is_same_v<T, std::string>) return v;
        else if constexpr (std::is_same_v<T, win::DateTime>) return DateText(v);
        else return v ? "True" : "False";
      },
      data_);
}

int64_t Value::AsInteger() const {
  if (auto p = std::get_if<int64_t>(&data_)) return *p;
  // Decimals and doubles both round half away from zero, so 2.5 gives 3 and -2.5 gives -3. Null
  // and dates read as 0.
  if (auto p = std::get_if<Decimal>(&data_)) return p->Rescaled(0).unscaled;
  if (auto p = std::get_if<double>(&data_)) return std::llround(*p);
  if (auto p = std::get_if<bool>(&data_)) return *p;
  if (auto p = std::get_if<std::string>(&data_)) return win::StrToInt(*p);
  return 0;
}

double Value::AsFloat() const {
  if (auto p = std::get_if<double>(&data_)) return *p;
  if (auto p = std::get_if<Decimal>(&data_)) return p->ToDouble();
  if (auto p = std::get_if<std::string>(&data_)) return ParseDecimal(*p).ToDouble();
  return static_cast<double>(AsInteger());
}

Decimal Value::AsDecimal() const {
  if (auto p = std::get_if<Decimal>(&data_)) return *p;
  if (auto p = std::get_if<int64_t>(&data_)) return {*p, 0};
  if (auto p = std::get_if<std::string>(&data_)) return ParseDecimal(*p);
  if (auto p = std::get_if<double>(&data_)) {
    char buf[40];
    // A double is fixed to 8 decimals first: 2.5 becomes "2.50000000", that is (250000000, 8). A
    // magnitude of 10^10 or more needs over 18 digits and throws.
    std::snprintf(buf, sizeof buf, "%.8f", *p);
    return ParseDecimal(buf);
  }
  return {AsInteger(), 0};
}

win::DateTime Value::AsDateTime() const {
  if (auto p = std::get_if<win::DateTime>(&data_)) return *p;
  if (IsNull()) return {};
  // Only null and DateTime values convert; numbers and text throw.
  throw win::EConvertError("'" + AsString() + "' is not a valid date and time");
}

bool Value::AsBoolean() const {
  if (auto p = std::get_if<bool>(&data_)) return *p;
  return AsInteger() != 0;
}

}  // namespace veldorin::db
