// A field of a dataset: one column of the current record, read and written by name or by
// position. Reading a NULL gives 0, "" or a zero date, as the class library does; writing a
// text longer than the field's size keeps its first Size characters. Owned by its dataset.
#pragma once
#include <string>

#include "platform/db/DBValue.h"

namespace veldorin::db {

class TDataSet;

class TField final {
 public:
  TField(TDataSet& dataset, size_t index, FieldDef def);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return def_.name; }
  FieldType DataType() const { return def_.type; }
  int Size() const { return def_.size; }
  int Scale() const { return def_.scale; }
  // Digits an exact number's column holds (0 when the column does not say).
  int Precision() const { return def_.precision; }
  bool Required() const { return def_.required; }
  void SetRequired(bool required) { def_.required = required; }
  int FieldNo() const { return static_cast<int>(index_) + 1; }
  TDataSet& DataSet() const { return dataset_; }

  const Value& AsValue() const;
  bool IsNull() const { return AsValue().IsNull(); }
  std::string AsString() const;
  // A value of this field's type as AsString shows it (grids show other rows with it).
  std::string TextOf(const Value& value) const;
  int64_t AsInteger() const { return AsValue().AsInteger(); }
  double AsFloat() const { return AsValue().AsFloat(); }
  Decimal AsDecimal() const { return AsValue().AsDecimal(); }
  win::DateTime AsDateTime() const { return AsValue().AsDateTime(); }
  // The value as it was last read from the server (before the pending change).
  const Value& OldValue() const;

  // Assignments convert to the field's type (a text to a number or a date, a number to the
  // field's scale, half away from zero).
  void SetValue(const Value& value);
  void SetAsString(const std::string& text);
  void SetAsInteger(int64_t value) { SetValue(Value(value)); }
  void SetAsFloat(double value) { SetValue(Value(value)); }
  void SetAsDateTime(const win::DateTime& value) { SetValue(Value(value)); }
  void Clear() { SetValue(Value()); }

  // The value converted to this field's type.
  Value Convert(const Value& value) const;

 private:
  TDataSet& dataset_;
  size_t index_;
  FieldDef def_;
};

// "dd/mm/yyyy" (or "dd/mm/yy", optionally with "hh:nn[:ss]"), or a time alone "hh:nn[:ss]" (on
// day zero), into a DateTime; EConvertError otherwise.
win::DateTime StrToDateTime(const std::string& text);

}  // namespace veldorin::db
