#include "platform/db/ScopedTransaction.h"

#include <cstdint>
#include <cstdio>

namespace veldorin::db {
namespace {

// Savepoints nest: each live scope names its own after its address.
std::string SavepointName(const void* scope) {
  char name[40];
  std::snprintf(name, sizeof name, "VELDORIN_SP%llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(scope)));
  return name;
}

}  // namespace

ScopedTransaction::ScopedTransaction(TSQLConnection& connection)
    : connection_(connection), joined_(connection.InTransaction()) {
  if (joined_) {
    savepoint_ = SavepointName(this);
    connection_.ExecuteDirect("savepoint " + savepoint_);
  } else {
    connection_.StartTransaction();
  }
}

ScopedTransaction::~ScopedTransaction() {
  if (!open_) return;
  try {
    Rollback();
  } catch (const EDatabaseError&) {
    // A lost connection has undone the work already; the own transaction is forgotten.
    if (!joined_) {
      try { connection_.Rollback(); } catch (const EDatabaseError&) {}
    }
  }
}

void ScopedTransaction::Commit() {
  if (!open_) return;
  if (joined_) connection_.ExecuteDirect("release savepoint " + savepoint_);
  else connection_.Commit();
  open_ = false;
}

void ScopedTransaction::Rollback() {
  if (!open_) return;
  open_ = false;
  if (joined_) connection_.ExecuteDirect("rollback to savepoint " + savepoint_);
  else connection_.Rollback();
}

}  // namespace veldorin::db
