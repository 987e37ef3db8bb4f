/*
 * TField reads and writes its column through its dataset at index_. Every assignment goes through
 * Convert, which brings the value to the column's type: text is cut to length, numbers with a '.'
 * are rescaled, BCD is checked against the column's digits, and dates are parsed by StrToDateTime.
 * SetFieldValue then stores the result. TextOf formats values for display. StrToDateTime accepts
 * only the day/month/year layouts read here and throws EConvertError on anything else.
 */
#include "platform/db/Fields.h"

#include <cmath>
#include <cstdio>

#include "platform/db/DataSet.h"
#include "platform/win/Cp1252.h"
#include "platform/win/SysUtils.h"

namespace veldorin::db {
namespace {

// Needs exactly n digits at pos; false when the text is too short or holds any non-digit.
bool DigitsAt(const std::string& t, size_t pos, size_t n, int& out) {
  if (pos + n > t.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    out = out * 10 + (t[i] - '0');
  }
  return true;
}

// Numbers as the class library shows them: no trailing zeros ("12.5", "3").
std::string ShortNumber(std::string text) {
  // Text without '.' is kept as is. "12.50" becomes "12.5", "3.000" becomes "3", and "-0.0"
  // becomes "-0", then "0".
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

int64_t Pow10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 1900 is not a leap year, 2000 is.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

}  // namespace

win::DateTime StrToDateTime(const std::string& text) {
  auto fail = [&]() -> win::DateTime { throw win::EConvertError("'" + text + "' is not a valid date"); };
  win::DateTime d;
  if (text.find('/') == std::string::npos) {
    // A time alone: "hh:nn" or "hh:nn:ss".
    d.hour = -1;
    // Only lengths 5 ("hh:nn") and 8 ("hh:nn:ss") are accepted.
    if ((text.size() != 5 && text.size() != 8) || !DigitsAt(text, 0, 2, d.hour) || text[2] != ':' ||
        !DigitsAt(text, 3, 2, d.minute) || (text.size() == 8 && (text[5] != ':' || !DigitsAt(text, 6, 2, d.second))))
      throw win::EConvertError("'" + text + "' is not a valid time");
    if (d.hour > 23 || d.minute > 59 || d.second > 59) throw win::EConvertError("'" + text + "' is not a valid time");
    return d;
  }
  size_t p = 0;
  int day, month, year;
  // One day digit when the second character is '/', as in "5/3/..."; otherwise two.
  size_t dlen = text.size() > 1 && text[1] == '/' ? 1 : 2;
  if (!DigitsAt(text, p, dlen, day) || text.size() <= p + dlen || text[p + dlen] != '/') return fail();
  p += dlen + 1;
  size_t mlen = text.size() > p + 1 && text[p + 1] == '/' ? 1 : 2;
  if (!DigitsAt(text, p, mlen, month) || text.size() <= p + mlen || text[p + mlen] != '/') return fail();
  p += mlen + 1;
  size_t ylen = 0;
  while (p + ylen < text.size() && std::isdigit(static_cast<unsigned char>(text[p + ylen]))) ++ylen;
  if ((ylen != 2 && ylen != 4) || !DigitsAt(text, p, ylen, year)) return fail();
  // "49" becomes 2049, "50" becomes 1950.
  if (ylen == 2) year += year < 50 ? 2000 : 1900;  // the class library's two-digit window
  p += ylen;
  // The day is checked against its month, so 29/02 fails in a non-leap year.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return fail();
  d.year = year;
  d.month = month;
  d.day = day;
  if (p < text.size()) {
    // After the date: one space, then "hh:nn"; the length test comes after DigitsAt has already
    // checked the room.
    if (text[p] != ' ' || !DigitsAt(text, p + 1, 2, d.hour) || text.size() < p + 6 || text[p + 3] != ':' ||
        !DigitsAt(text, p + 4, 2, d.minute))
      return fail();
    p += 6;
    // Optional ":ss" must end the text; (p += 3) != size rejects anything after it.
    if (p < text.size() && (text[p] != ':' || !DigitsAt(text, p + 1, 2, d.second) || (p += 3) != text.size()))
      return fail();
    if (d.hour > 23 || d.minute > 59 || d.second > 59) return fail();
  }
  return d;
}

TField::TField(TDataSet& dataset, size_t index, FieldDef def)
    : dataset_(dataset), index_(index), def_(std::move(def)) {}

const Value& TField::AsValue() const { return dataset_.FieldValue(index_); }

const Value& TField::OldValue() const {
  // With no current record a static NULL is returned, so the reference stays valid.
  static const Value null;
  auto* record = dataset_.Current();
  return record ? record->original[index_] : null;
}

std::string TField::AsString() const { return TextOf(AsValue()); }

std::string TField::TextOf(const Value& v) const {
  if (v.IsNull()) return "";
  switch (def_.type) {
    case FieldType::BCD: case FieldType::Float: return ShortNumber(v.AsString());
    case FieldType::Date: return win::FormatDateTime("dd/mm/yyyy", v.AsDateTime());
    case FieldType::Time: return win::FormatDateTime("hh:nn:ss", v.AsDateTime());
    default: return v.AsString();
  }
}

Value TField::Convert(const Value& value) const {
  if (value.IsNull()) return value;
  switch (def_.type) {
    case FieldType::String: case FieldType::Memo: {
      std::string text = value.AsString();
      // Length counts UTF-8 characters, not bytes; size 0 means no limit, and Memo is never cut.
      if (def_.type == FieldType::String && def_.size > 0 && win::Utf8Length(text) > static_cast<size_t>(def_.size))
        text = win::Utf8Left(text, static_cast<size_t>(def_.size));
      return Value(std::move(text));
    }
    case FieldType::Smallint: case FieldType::Integer: case FieldType::Largeint: {
      std::string s = value.AsString();
      // A non-date value whose text holds '.' is rounded by Decimal::Rescaled to scale 0; others
      // go through AsInteger.
      if (!value.IsDateTime() && s.find('.') != std::string::npos) return Value(value.AsDecimal().Rescaled(0).unscaled);
      return Value(value.AsInteger());
    }
    case FieldType::BCD: {
      // A column that declares its digits refuses a number beyond them, naming its own limit
      // rather than that of the 64-bit number it travels in.
      const Decimal pedido = value.AsDecimal();
      // Precision 5 and scale 2 give an unscaled limit of 99999, which is 999.99.
      const Decimal limite{Pow10(def_.precision) - 1, def_.scale};
      auto recusa = [&]() -> Value {
        throw win::EConvertError("Valor inválido para o campo " + def_.name + ". O número " + pedido.ToString() +
                                 " é grande demais: o limite do campo é " + limite.ToString() + ".");
      };
      // Checked only when precision exceeds scale and is at most 18, so 10^precision − 1 fits in
      // 64 bits; precision 0 skips the check.
      const bool limitado = def_.precision > def_.scale && def_.precision <= 18;
      Decimal d;
      try {
        d = pedido.Rescaled(def_.scale);
      } catch (const win::EConvertError& e) {
        // On a limited column, a failed rescale is also reported as the field's limit.
        if (limitado) return recusa();
        throw win::EConvertError("Valor inválido para o campo " + def_.name + ". " + e.Message());
      }
      if (limitado && (d.unscaled > limite.unscaled || d.unscaled < -limite.unscaled)) return recusa();
      return Value(d);
    }
    case FieldType::Float: return Value(value.AsFloat());
    case FieldType::Date: case FieldType::Time: case FieldType::DateTime: {
      win::DateTime d = value.IsDateTime() ? value.AsDateTime() : StrToDateTime(value.AsString());
      // A Date keeps only the day, and a Time is fixed to 30/12/1899, the day zero of the header's
      // time-only values.
      if (def_.type == FieldType::Date) d.hour = d.minute = d.second = d.millisecond = 0;
      if (def_.type == FieldType::Time) { d.year = 1899; d.month = 12; d.day = 30; }
      return Value(d);
    }
    case FieldType::Boolean: return Value(value.AsBoolean());
    default: return value;
  }
}

void TField::SetAsString(const std::string& text) {
  // Empty text clears a non-text field to NULL; text fields store "".
  if (text.empty() && def_.type != FieldType::String && def_.type != FieldType::Memo) {
    SetValue(Value());
    return;
  }
  SetValue(Value(text));
}

void TField::SetValue(const Value& value) { dataset_.SetFieldValue(*this, Convert(value)); }

}  // namespace veldorin::db
