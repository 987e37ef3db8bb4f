/*
 * Reads a query's whole result into memory. Fetch runs CommandText through the connection and
 * copies every row, cell by cell, in field order. OpenCursor then hands those field definitions
 * and rows to the base dataset. ExecSQL sends CommandText directly and returns the connection's
 * count.
 */
#include "platform/db/SQLDataSet.h"

namespace veldorin::db {

TSQLDataSet::TSQLDataSet(std::string name, TSQLConnection* connection)
    : TDataSet(std::move(name)), SQLConnection(connection) {}

TSQLConnection& TSQLDataSet::Connection() const {
  if (!SQLConnection) RaiseError("Missing SQLConnection property");
  return *SQLConnection;
}

void TSQLDataSet::Fetch(std::vector<FieldDef>& fields, std::vector<std::vector<Value>>& rows) const {
  if (CommandText.empty()) RaiseError("SQL statement not specified");
  auto cursor = Connection().Query(CommandText);
  fields = cursor->Fields();
  while (cursor->Next()) {
    std::vector<Value> row(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) row[i] = (*cursor)[i];
    rows.push_back(std::move(row));
  }
}

// All rows are fetched before DefineFields, so a failing query raises before any field or record
// is defined.
void TSQLDataSet::OpenCursor() {
  std::vector<FieldDef> fields;
  std::vector<std::vector<Value>> rows;
  Fetch(fields, rows);
  DefineFields(fields);
  for (auto& row : rows) AddLoadedRecord(std::move(row));
}

int64_t TSQLDataSet::ExecSQL() {
  if (CommandText.empty()) RaiseError("SQL statement not specified");
  return Connection().ExecuteDirect(CommandText);
}

}  // namespace veldorin::db
