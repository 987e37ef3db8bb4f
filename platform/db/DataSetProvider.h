// The provider between a query dataset and client datasets: it reads the query's rows and writes
// a client dataset's changes back to one table, finding each row by the original values of the
// key columns only (INSERT, UPDATE of the changed columns, DELETE). A table without key columns
// is written with a WHERE on all the row's original values, unless it is marked as holding one
// row: then an update sets the changed columns of that row whatever its other columns hold now.
// A statement that touches no row is an error: the row was changed or removed by someone else.
// GUI thread only; the query dataset is not owned.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/db/SQLDataSet.h"

namespace veldorin::db {

enum class TUpdateKind { ukModify, ukInsert, ukDelete };

class TDataSetProvider final {
 public:
  TDataSetProvider(std::string name, TSQLDataSet* dataset, std::string table_name,
                   std::vector<std::string> key_fields);

  const std::string& Name() const { return name_; }
  TSQLDataSet* DataSet;
  std::string TableName;
  std::vector<std::string> KeyFields;
  // A keyless table of one row shared by the stations (defaults, station options): another
  // station's change to the row must not make this station's change fail.
  bool OneRowTable = false;

  void GetRecords(std::vector<FieldDef>& fields, std::vector<std::vector<Value>>& rows) const;
  // Writes one change; EDatabaseError when the database refuses it or no row was found.
  void ApplyUpdate(TUpdateKind kind, const std::vector<FieldDef>& fields, const std::vector<Value>& values,
                   const std::vector<Value>& original) const;
  // The row's current values on the server, found by its original key values.
  std::optional<std::vector<Value>> FetchRecord(const std::vector<FieldDef>& fields,
                                                const std::vector<Value>& original) const;
  bool IsKey(const std::string& field) const;
  TSQLConnection& Connection() const { return DataSet->Connection(); }

 private:
  // WHERE over the key columns (or all columns of a keyless table), with its parameters.
  std::string Where(const std::vector<FieldDef>& fields, const std::vector<Value>& original,
                    std::vector<Value>& params) const;

  std::string name_;
};

}  // namespace veldorin::db
