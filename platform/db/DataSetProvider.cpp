/*
 * Connects a query dataset to one table. GetRecords passes reading straight to the dataset's
 * Fetch. ApplyUpdate turns one client change into a parameterised INSERT, UPDATE or DELETE and
 * runs it on the dataset's connection. Where builds the clause that finds the row, shared by
 * updates, deletes and FetchRecord, and appends its parameters after any SET parameters so they
 * follow the order of the '?' marks. KeyFields decides which columns find a row.
 */
#include "platform/db/DataSetProvider.h"

#include <cctype>

namespace veldorin::db {
TDataSetProvider::TDataSetProvider(std::string name, TSQLDataSet* dataset, std::string table_name,
                                   std::vector<std::string> key_fields)
    : DataSet(dataset), TableName(std::move(table_name)), KeyFields(std::move(key_fields)),
      name_(std::move(name)) {}

// A linear scan of KeyFields; the match uses win::SameText, not ==.
bool TDataSetProvider::IsKey(const std::string& field) const {
  for (const auto& k : KeyFields)
    if (win::SameText(k, field)) return true;
  return false;
}

void TDataSetProvider::GetRecords(std::vector<FieldDef>& fields, std::vector<std::vector<Value>>& rows) const {
  DataSet->Fetch(fields, rows);
}

std::string TDataSetProvider::Where(const std::vector<FieldDef>& fields, const std::vector<Value>& original,
                                    std::vector<Value>& params) const {
  std::string where;
  for (size_t i = 0; i < fields.size(); ++i) {
    // With no key fields, every column but Memo and Blob finds the row; otherwise only the keys
    // do. For keys {ID} and fields ID, NAME this gives " where ID = ?".
    bool use = KeyFields.empty() ? fields[i].type != FieldType::Memo && fields[i].type != FieldType::Blob
                                 : IsKey(fields[i].name);
    if (!use) continue;
    where += where.empty() ? " where " : " and ";
    // "= ?" with a NULL never matches in SQL, so a NULL original becomes "is null" and pushes no
    // parameter, which keeps the params in step with the marks.
    if (original[i].IsNull()) {
      where += fields[i].name + " is null";
    } else {
      where += fields[i].name + " = ?";
      params.push_back(original[i]);
    }
  }
  return where;
}

void TDataSetProvider::ApplyUpdate(TUpdateKind kind, const std::vector<FieldDef>& fields,
                                   const std::vector<Value>& values, const std::vector<Value>& original) const {
  std::string sql;
  std::vector<Value> params;
  switch (kind) {
    case TUpdateKind::ukInsert: {
      std::string cols, marks;
      for (size_t i = 0; i < fields.size(); ++i) {
        // A NULL column is left out of the statement, so the table supplies its value.
        if (values[i].IsNull()) continue;
        cols += (cols.empty() ? "" : ", ") + fields[i].name;
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(values[i]);
      }
      if (cols.empty()) throw EDatabaseError("Nothing to insert into " + TableName);
      sql = "insert into " + TableName + " (" + cols + ") values (" + marks + ")";
      break;
    }
    case TUpdateKind::ukModify: {
      std::string set;
      for (size_t i = 0; i < fields.size(); ++i) {
        // Only changed columns go into SET; their parameters come before the ones Where appends.
        if (values[i] == original[i]) continue;
        set += (set.empty() ? "" : ", ") + fields[i].name + " = ?";
        params.push_back(values[i]);
      }
      // With nothing changed no statement runs, so the zero-rows check below cannot fail.
      if (set.empty()) return;
      sql = "update " + TableName + " set " + set;
      // A keyless one-row table is updated with no WHERE, so the update applies to every row the
      // table holds.
      if (!(OneRowTable && KeyFields.empty())) sql += Where(fields, original, params);
      break;
    }
    case TUpdateKind::ukDelete:
      sql = "delete from " + TableName + Where(fields, original, params);
      break;
  }
  // A result of zero is taken as no row affected: the row was not found under its original values.
  if (Connection().ExecuteDirect(sql, params) == 0)
    throw EDatabaseError("Record not found or changed by another user");
}

std::optional<std::vector<Value>> TDataSetProvider::FetchRecord(const std::vector<FieldDef>& fields,
                                                                const std::vector<Value>& original) const {
  std::string cols;
  for (const auto& f : fields) cols += (cols.empty() ? "" : ", ") + f.name;
  std::vector<Value> params;
  // Keyless tables match on all original values, so a row whose values changed since gives no
  // result.
  std::string sql = "select " + cols + " from " + TableName + Where(fields, original, params);
  auto cursor = Connection().Query(sql, params);
  // Only the first matching row is read.
  if (!cursor->Next()) return std::nullopt;
  std::vector<Value> row(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) row[i] = (*cursor)[i];
  return row;
}

}  // namespace veldorin::db
