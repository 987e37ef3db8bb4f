// A connection to a Firebird database through the client library, loaded at run time, with
// the parameters the data modules store (an ordered list of "Key=Value" lines). The database
// name has the remote form host:path ("10.0.0.1:C:\veldorin\dados\veldorin.bd"); with the
// environment variable VELDORIN_DB_EMBEDDED=1 the host is dropped and the Windows path is
// opened on this machine by the embedded engine (see platform/win/Paths.h for the mapping).
// Texts cross the connection as Windows-1252 through the lossless codec.
//
// The connection opens on first use. Statements run in their own transaction that commits
// when they succeed, unless a transaction was started on the connection: then they join it
// and nothing commits until Commit. A connection found lost (the server restarted, the
// attachment was ended) attaches again: a statement of its own runs once more; a transaction
// lost with it stays in force, refusing every statement, until its owner rolls it back.
// GUI thread only; one owner (a data module).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DBValue.h"
#include "platform/win/SysUtils.h"

namespace veldorin::db {

// A database failure: Firebird's message and the database's name.
class EDatabaseError : public win::Exception {
 public:
  EDatabaseError(const std::string& message, std::vector<intptr_t> codes = {})
      : win::Exception(message), codes_(std::move(codes)) {}
  // Firebird's status vector codes (gds codes), for callers that tell errors apart.
  const std::vector<intptr_t>& Codes() const { return codes_; }
  bool Has(intptr_t code) const;
  // A primary or unique key that another row already holds.
  bool IsKeyViolation() const;
  // A deadlock or a row changed by a concurrent transaction: worth trying again (a wait that ran
  // out is not: the row is still held).
  bool IsConflict() const;
  // The server could not be reached or the attachment died (server restarted, attachment ended).
  bool IsConnectionLost() const;
  // A row another transaction holds was not released within the connection's wait.
  bool IsLockTimeout() const;

 private:
  std::vector<intptr_t> codes_;
};

// The rows of a query, read forward. Owned by the caller; keeps its connection's
// transaction (or its own read-only one) until it dies.
class SQLCursor {
 public:
  virtual ~SQLCursor() = default;
  virtual const std::vector<FieldDef>& Fields() const = 0;
  // Moves to the next row; false at the end.
  virtual bool Next() = 0;
  virtual const Value& operator[](size_t column) const = 0;
  // Column by name, without regard to case; EDatabaseError when there is none.
  const Value& ByName(const std::string& name) const;
  int IndexOf(const std::string& name) const;
};

class TSQLConnection final {
 public:
  TSQLConnection();
  ~TSQLConnection();
  TSQLConnection(const TSQLConnection&) = delete;
  TSQLConnection& operator=(const TSQLConnection&) = delete;

  // Stored properties.
  std::string ConnectionName;
  std::string DriverName = "Interbase";
  std::string VendorLib = "gds32.dll";
  bool LoginPrompt = false;
  std::vector<std::string> Params;
  // How long a statement waits for a row another station holds before it fails (seconds; the
  // transactions started afterwards take it). A wait without a bound would freeze the desk for
  // as long as another station keeps the row.
  int LockTimeout = 15;

  // A parameter by key, without regard to case ("" when absent); SetParam replaces the
  // line in place or appends it.
  std::string Param(const std::string& key) const;
  void SetParam(const std::string& key, const std::string& value);

  bool Connected() const;
  void Open();
  // Closes the connection; an open transaction is rolled back.
  void Close();

  // Runs one statement; returns the rows it affected. Parameters ("?") are optional.
  int64_t ExecuteDirect(const std::string& sql, const std::vector<Value>& params = {});
  // Opens a query.
  std::unique_ptr<SQLCursor> Query(const std::string& sql, const std::vector<Value>& params = {});

  // An explicit transaction that later statements, applies and refreshes join.
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;

 private:
  // The digits a table's exact-number column declares (0 when the schema does not say).
  int Precision(const std::string& relation, const std::string& field);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veldorin::db
