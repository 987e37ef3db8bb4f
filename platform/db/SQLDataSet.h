// The query dataset: runs its CommandText on a connection and holds the rows it read, read-only.
// ExecSQL runs a statement that returns no rows. The connection's explicit transaction, when
// there is one, is joined. GUI thread only; the connection is not owned.
#pragma once
#include <string>

#include "platform/db/DataSet.h"

namespace veldorin::db {

class TSQLDataSet final : public TDataSet {
 public:
  explicit TSQLDataSet(std::string name, TSQLConnection* connection = nullptr);

  TSQLConnection* SQLConnection;
  std::string CommandText;

  // Runs CommandText; returns the rows it affected.
  int64_t ExecSQL();
  bool CanModify() const override { return false; }
  TSQLConnection& Connection() const;

  // The field definitions and rows of CommandText, without opening the dataset.
  void Fetch(std::vector<FieldDef>& fields, std::vector<std::vector<Value>>& rows) const;

 protected:
  void OpenCursor() override;
};

}  // namespace veldorin::db
