/*
 * Checks ScopedTransaction on a live connection. On a connection with no transaction it starts its
 * own, commits only on Commit and rolls back when left otherwise, by exception or plain scope
 * exit. Inside the caller's transaction it reports Joined, and leaving it uncommitted undoes its
 * own work and its nested scopes' while keeping the caller's.
 */
#include "platform/db/ScopedTransaction.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/TestInstallation.h"

namespace veldorin::db {
namespace {

class ScopedTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn.Params = {"DriverName=Interbase", "Database=127.0.0.1:C:\\veldorin\\interfac\\veldorin.bd",
                   "User_Name=sysdba", "Password=quillwort"};
    conn.ExecuteDirect("create table T (N integer)");
    // other gets the same Params but its own attachment, so it sees committed rows only.
    other.Params = conn.Params;
  }
  // What another connection sees: committed rows only.
  std::string Rows() {
    auto c = other.Query("select N from T order by N");
    std::string out;
    while (c->Next()) out += (*c)[0].AsString() + ";";
    return out;
  }
  void Insert(int n) { conn.ExecuteDirect("insert into T values (?)", {n}); }

  test::TestInstallation install;
  TSQLConnection conn, other;
};

TEST_F(ScopedTransactionTest, OwnTransactionCommitsOnlyWhenAskedAndAnyExceptionUndoesIt) {
  {
    ScopedTransaction t(conn);
    EXPECT_FALSE(t.Joined());
    Insert(1);
    t.Commit();
  }
  EXPECT_FALSE(conn.InTransaction());
  EXPECT_THROW(
      {
        ScopedTransaction t(conn);
        Insert(2);
        throw std::runtime_error("not a database error");
      },
      std::runtime_error);
  EXPECT_FALSE(conn.InTransaction());
  { ScopedTransaction t(conn); Insert(3); }  // left without Commit
  EXPECT_FALSE(conn.InTransaction());
  Insert(4);  // a later statement commits alone, joining nothing left open
  EXPECT_EQ(Rows(), "1;4;");
}

TEST_F(ScopedTransactionTest, InsideTheCallersTransactionOnlyItsOwnWorkIsUndone) {
  conn.StartTransaction();
  Insert(1);
  try {
    ScopedTransaction inner(conn);
    EXPECT_TRUE(inner.Joined());
    Insert(2);
    {
      ScopedTransaction innermost(conn);
      Insert(3);
      innermost.Commit();
    }
    // The innermost Commit only hands row 3 to inner, so this exception undoes rows 2 and 3
    // together while row 1 stays.
    throw std::logic_error("fails after the inner work");
  } catch (const std::logic_error&) {
  }
  EXPECT_TRUE(conn.InTransaction());
  {
    ScopedTransaction kept(conn);
    Insert(5);
    kept.Commit();
  }
  EXPECT_EQ(Rows(), "");  // nothing visible before the caller commits
  conn.Commit();
  // Only the caller's row 1 and the committed scope's row 5 survive.
  EXPECT_EQ(Rows(), "1;5;");
}

}  // namespace
}  // namespace veldorin::db
