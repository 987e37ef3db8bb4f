// Typed values of database fields. NUMERIC and DECIMAL columns are exact scaled integers
// (never double); DATE, TIME and TIMESTAMP are DateTime values (a TIME carries the date
// 30/12/1899, the class library's day zero); texts are UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "platform/win/Clock.h"

namespace veldorin::db {

enum class FieldType { Unknown, String, Smallint, Integer, Largeint, BCD, Float, Date, Time,
                       DateTime, Memo, Blob, Boolean };

// An exact decimal: unscaled / 10^scale.
struct Decimal {
  int64_t unscaled = 0;
  int scale = 0;

  // The value rounded half away from zero to `digits` decimals (the database's rounding);
  // EConvertError, in Portuguese, when it does not fit in 64 bits at that scale.
  Decimal Rescaled(int digits) const;
  double ToDouble() const;
  // Plain text with '.' and all `scale` decimals ("12.50").
  std::string ToString() const;
  friend bool operator==(const Decimal& a, const Decimal& b) = default;
};

class Value {
 public:
  Value() = default;
  Value(int64_t v) : data_(v) {}
  Value(int v) : data_(int64_t{v}) {}
  Value(Decimal v) : data_(v) {}
  Value(double v) : data_(v) {}
  Value(std::string v) : data_(std::move(v)) {}
  Value(const char* v) : data_(std::string(v)) {}
  Value(win::DateTime v) : data_(v) {}
  Value(bool v) : data_(v) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(data_); }
  bool IsDateTime() const { return std::holds_alternative<win::DateTime>(data_); }
  // The class library's readings: NULL reads as 0, "" or a zero date.
  std::string AsString() const;
  int64_t AsInteger() const;
  double AsFloat() const;
  Decimal AsDecimal() const;
  win::DateTime AsDateTime() const;
  bool AsBoolean() const;

  friend bool operator==(const Value& a, const Value& b) = default;

 private:
  std::variant<std::monostate, int64_t, Decimal, double, std::string, win::DateTime, bool> data_;
};

// A column of a query or dataset.
struct FieldDef {
  std::string name;
  FieldType type = FieldType::Unknown;
  int size = 0;     // characters of a text column
  int scale = 0;    // decimals of an exact number
  bool required = false;
  int precision = 0;  // digits of an exact number as its column declares them (0: not known)
};

// Parses "123", "-1.5", "0.125" into an exact decimal of at most 18 digits; EConvertError on
// anything else (in Portuguese for a number with too many digits).
Decimal ParseDecimal(const std::string& text);

}  // namespace veldorin::db
