// One unit of work on a connection that is undone unless it is committed: a transaction of its
// own, or, when the caller already started one, a savepoint inside it. Whatever leaves the scope
// without Commit (a database error or any other exception) rolls the work back, so no statement
// ever joins a transaction that was left open. GUI thread only; the connection is not owned.
#pragma once
#include <string>

#include "platform/db/SQLConnection.h"

namespace veldorin::db {

class ScopedTransaction final {
 public:
  explicit ScopedTransaction(TSQLConnection& connection);
  ~ScopedTransaction();
  ScopedTransaction(const ScopedTransaction&) = delete;
  ScopedTransaction& operator=(const ScopedTransaction&) = delete;

  // Makes the work stay: commits the own transaction or releases the savepoint. A failing commit
  // raises and leaves the work to be rolled back when the scope ends.
  void Commit();
  // Undoes the work now; raises when the database refuses.
  void Rollback();
  // True when the work runs inside the caller's transaction.
  bool Joined() const { return joined_; }

 private:
  TSQLConnection& connection_;
  bool joined_;
  bool open_ = true;
  std::string savepoint_;
};

}  // namespace veldorin::db
