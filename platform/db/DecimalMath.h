// Arithmetic on exact decimals, for money and quantities: sums and differences are exact at the
// larger scale; products and quotients are rounded half away from zero to the scale asked for
// (the database's NUMERIC rounding). A result beyond 18 digits throws std::overflow_error, a
// division by zero std::domain_error, both with a message for the user.
#pragma once
#include "platform/db/DBValue.h"
#include "platform/db/Fields.h"

namespace veldorin::db {

Decimal Add(const Decimal& a, const Decimal& b);
Decimal Subtract(const Decimal& a, const Decimal& b);
Decimal Multiply(const Decimal& a, const Decimal& b, int scale);
Decimal Divide(const Decimal& a, const Decimal& b, int scale);
// a × b / 100 at `scale`, rounded once on the exact value.
Decimal Percent(const Decimal& a, const Decimal& b, int scale);
// -1, 0 or 1 as a is below, equal to or above b.
int Compare(const Decimal& a, const Decimal& b);
inline bool IsZero(const Decimal& a) { return a.unscaled == 0; }
// The scale a value computed for `field` is rounded to: the field's own for an exact number (so
// that rounding once gives what the database would store), else 8 decimals.
inline int ScaleFor(const TField& field) { return field.DataType() == FieldType::BCD ? field.Scale() : 8; }

}  // namespace veldorin::db
