/*
 * Exercises TSQLConnection against test databases: opening on first use, typed field reads,
 * positional parameters, byte-exact credential round trips, transactions, lock waits, error texts,
 * and recovery from lost attachments or a restarted server. ConnectionTest works on the interface
 * database of a TestInstallation. ServerTest and LostConnectionTest clear VELDORIN_DB_EMBEDDED and
 * go through a FirebirdServer on loopback. A statement run outside StartTransaction commits alone,
 * while inside one, statements and queries join it until Commit or Rollback. A transaction lost
 * with its attachment refuses every statement until Rollback.
 */
#include "platform/db/SQLConnection.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/win/Cp1252.h"
#include "tests/support/Command.h"
#include "tests/support/TestInstallation.h"

namespace veldorin::db {
namespace {

using test::TestInstallation;

// A connection as the data modules make it, to the interface database of an installation.
void Prepare(TSQLConnection& c, const std::string& database) {
  // Each entry is Name=Value, and Database holds host, a colon, then the Windows path the server
  // maps to a file.
  c.Params = {"DriverName=Interbase", "Database=" + database, "RoleName=RoleName",
              "User_Name=sysdba", "Password=quillwort", "SQLDialect=3"};
}

// Returns the first column of the first row as text; an empty result is reported as a failure
// naming the SQL.
std::string One(TSQLConnection& c, const std::string& sql) {
  auto cursor = c.Query(sql);
  EXPECT_TRUE(cursor->Next()) << sql;
  return (*cursor)[0].AsString();
}

class ConnectionTest : public ::testing::Test {
 protected:
  // SetUp only fills Params, so nothing is attached until the first statement, as OpensOnFirstUse
  // checks.
  void SetUp() override { Prepare(conn, "127.0.0.1:C:\\veldorin\\interfac\\veldorin.bd"); }
  TestInstallation install;
  TSQLConnection conn;
};

// Resident memory of this process, in bytes.
long ResidentBytes() {
  // statm's first two fields are total size and resident set, both in pages; for example, 2000
  // resident pages of 4096 bytes give 8,192,000 bytes.
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST_F(ConnectionTest, FetchingRowsKeepsResidentMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory; its leak check covers this build";
#endif
  // The execute block yields rows without any table: each suspend emits one row, N running from 1
  // to 100,000.
  const std::string rows =
      "execute block returns (N integer, T varchar(20)) as begin N = 0; "
      "while (N < 100000) do begin N = N + 1; T = 'linha ' || N; suspend; end end";
  auto fetch_all = [&] {
    auto cursor = conn.Query(rows);
    int64_t n = 0;
    while (cursor->Next()) n += (*cursor)[0].AsInteger();
    return n;
  };
  // The sum 1 + … + 100,000 is 5,000,050,000, past the 32-bit range, hence the int64_t accumulator
  // and literal.
  EXPECT_EQ(fetch_all(), int64_t{100000} * 100001 / 2);  // warms the engine's caches
  // Measuring after the warm-up run leaves cache growth out, so the 4L << 20 bound (4,194,304
  // bytes) allows about 42 bytes per row.
  const long before = ResidentBytes();
  fetch_all();
  // 100,000 rows: a few hundred bytes kept per row would be tens of megabytes.
  EXPECT_LT(ResidentBytes() - before, 4L << 20);
}

TEST_F(ConnectionTest, OpensOnFirstUseAndReachesTheMappedFile) {
  EXPECT_FALSE(conn.Connected());
  // mon$database_name reports the file the server opened, which must be the installation's mapped
  // interface database.
  EXPECT_EQ(One(conn, "select mon$database_name from mon$database"), install.InterfaceDatabase().string());
  EXPECT_TRUE(conn.Connected());
}

TEST_F(ConnectionTest, TypedFieldsAreExact) {
  conn.ExecuteDirect(
      "create table T (N2 numeric(15,2), N8 numeric(15,8), I integer, B bigint, D double precision,"
      " DT date, TM time, TS timestamp, TX varchar(20), CH char(4), M blob sub_type text, Z integer)");
  conn.ExecuteDirect(
      "insert into T values (1.005, 0.12345678, -7, 9000000000, 0.5, '2026-12-31', '23:59:58.5',"
      " '2026-02-28 07:08:09', 'Ação D''Ávila', 'ab', 'linha 1' || ascii_char(13) || ascii_char(10) || 'ç', null)");
  auto cur = conn.Query("select * from T");
  ASSERT_TRUE(cur->Next());
  const auto& f = cur->Fields();
  EXPECT_EQ(f[0].type, FieldType::BCD);
  EXPECT_EQ(f[0].scale, 2);
  EXPECT_EQ((*cur)[0].AsDecimal(), (Decimal{101, 2}));  // the database rounds half away from zero
  // Decimal holds an unscaled integer and a scale: {12345678, 8} is 0.12345678, and {101, 2} above
  // is 1.01.
  EXPECT_EQ((*cur)[1].AsDecimal(), (Decimal{12345678, 8}));
  EXPECT_EQ((*cur)[1].AsString(), "0.12345678");
  EXPECT_EQ((*cur)[2].AsInteger(), -7);
  EXPECT_EQ((*cur)[3].AsInteger(), 9000000000);
  EXPECT_EQ((*cur)[4].AsFloat(), 0.5);
  EXPECT_EQ((*cur)[5].AsDateTime(), (win::DateTime{2026, 12, 31}));
  // A TIME has no date, so it reads on the DateTime base day with the time of day, milliseconds
  // included.
  EXPECT_EQ((*cur)[6].AsDateTime(), (win::DateTime{1899, 12, 30, 23, 59, 58, 500}));
  // A timestamp's text is day/month/year with 24-hour time.
  EXPECT_EQ((*cur)[7].AsString(), "28/02/2026 07:08:09");
  EXPECT_EQ((*cur)[8].AsString(), "Ação D'Ávila");
  EXPECT_EQ(f[8].size, 20);
  EXPECT_EQ((*cur)[9].AsString(), "ab  ");  // CHAR keeps its blanks
  EXPECT_EQ(f[10].type, FieldType::Memo);
  EXPECT_EQ((*cur)[10].AsString(), "linha 1\r\nç");
  EXPECT_TRUE((*cur)[11].IsNull());
  EXPECT_EQ((*cur)[11].AsInteger(), 0);  // NULL reads as zero
  // ByName matches regardless of case, so "tx" finds column TX.
  EXPECT_EQ(cur->ByName("tx").AsString(), "Ação D'Ávila");
  EXPECT_FALSE(cur->Next());
  // Exact numbers carry the digits their column declares; a computed one declares none.
  EXPECT_EQ(f[0].precision, 15);
  EXPECT_EQ(f[1].precision, 15);
  auto calc = conn.Query("select N8 * 2 from T");
  EXPECT_EQ(calc->Fields()[0].precision, 0);
}

TEST_F(ConnectionTest, ParametersCarryTextsNumbersAndDates) {
  conn.ExecuteDirect("create table P (NOME varchar(40), V numeric(15,2), D date, M blob sub_type text)");
  // ExecuteDirect returns the number of rows affected, and each Value binds to the matching ? in
  // order.
  EXPECT_EQ(conn.ExecuteDirect("insert into P values (?, ?, ?, ?)",
                               {"POSTO D'ÁVILA", Decimal{1250, 2}, win::DateTime{2026, 1, 5}, "memo é"}),
            1);
  // Default Values bind as NULL, which the count of null NOME rows below confirms.
  EXPECT_EQ(conn.ExecuteDirect("insert into P values (?, ?, ?, ?)", {Value(), Value(), Value(), Value()}), 1);
  auto cur = conn.Query("select V, D, M from P where NOME = ?", {"POSTO D'ÁVILA"});
  ASSERT_TRUE(cur->Next());
  EXPECT_EQ((*cur)[0].AsDecimal(), (Decimal{1250, 2}));
  EXPECT_EQ((*cur)[1].AsDateTime(), (win::DateTime{2026, 1, 5}));
  EXPECT_EQ((*cur)[2].AsString(), "memo é");
  EXPECT_EQ(One(conn, "select count(*) from P where NOME is null"), "1");
  // An update matching no row returns zero rather than failing.
  EXPECT_EQ(conn.ExecuteDirect("update P set V = 1 where NOME = 'ninguém'"), 0);
}

// The credential columns hold bytes that are not Windows-1252 characters (0x81, 0x9D); they
// must read back exactly as the pharmacy's other programs wrote them.
TEST_F(ConnectionTest, CredentialBytesReadBackByteForByte) {
  // Switches conn to the main database before it ever attaches, since SetUp pointed it at the
  // interface one.
  Prepare(conn, "127.0.0.1:C:\\veldorin\\dados\\veldorin.bd");
  // The fixture script writes a user row and prints its columns as SQL hex literals; hex_of parses
  // them back into raw bytes.
  auto gen = test::RunCommand("/usr/bin/python3 " +
                              test::ShellQuote((test::SourceDir() / "tests/fixtures/make-credentials.py").string()) +
                              " 'LÚCIA' 'a~™' 3 7");
  ASSERT_EQ(gen.exitCode, 0);
  // Finds the key, then the next x'…' literal after it, and turns each pair of hex digits into one
  // byte: "C3A7" becomes bytes 0xC3 and 0xA7.
  auto hex_of = [&](const std::string& key) {
    size_t at = gen.out.find(key);
    size_t q = gen.out.find("x'", at) + 2;
    std::string hex = gen.out.substr(q, gen.out.find('\'', q) - q), bytes;
    for (size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
  };
  std::string senha = hex_of("SENHA"), usuario = hex_of("USUARIO");
  // Both bytes must be present, or the round trip below would prove nothing about them.
  ASSERT_NE(senha.find('\x81'), std::string::npos);
  ASSERT_NE(senha.find('\x9D'), std::string::npos);

  // Parameters and results travel as UTF-8 while the columns hold Windows-1252 bytes, so the
  // values are converted on the way in and on the way out.
  auto cur = conn.Query("select USUARIO, SENHA from USUARIOS where USUARIO = ?", {win::Cp1252ToUtf8(usuario)});
  ASSERT_TRUE(cur->Next());
  EXPECT_EQ(win::Utf8ToCp1252((*cur)[1].AsString()), senha);

  // Written back through the connection, literal and parameter alike, the bytes stay.
  std::string text = win::Cp1252ToUtf8(senha);
  // The first update splices the text into the SQL as a literal; the second binds it as a
  // parameter; both must store the same bytes.
  conn.ExecuteDirect("update USUARIOS set SENHA = '" + text + "' where USUARIO = ?", {win::Cp1252ToUtf8(usuario)});
  conn.ExecuteDirect("update USUARIOS set ACESSO = ? where USUARIO = ?", {text, win::Cp1252ToUtf8(usuario)});
  auto again = conn.Query("select SENHA, ACESSO, char_length(ACESSO) from USUARIOS where USUARIO = ?",
                          {win::Cp1252ToUtf8(usuario)});
  ASSERT_TRUE(again->Next());
  EXPECT_EQ(win::Utf8ToCp1252((*again)[0].AsString()), senha);
  EXPECT_EQ(win::Utf8ToCp1252((*again)[1].AsString()), senha);
  // The column counts three characters, so no stored byte was widened into a multi-byte sequence.
  EXPECT_EQ((*again)[2].AsInteger(), 3);
}

TEST_F(ConnectionTest, StatementsCommitAloneOrJoinAnExplicitTransaction) {
  TSQLConnection other;
  // other is a separate attachment to the same database and sees committed rows only; Param finds
  // the Database entry under a lowercase name.
  Prepare(other, conn.Param("database"));
  conn.ExecuteDirect("create table X (A integer not null primary key)");
  auto count = [&] { return One(other, "select count(*) from X"); };

  conn.ExecuteDirect("insert into X values (1)");
  EXPECT_EQ(count(), "1");  // committed on its own

  conn.StartTransaction();
  conn.ExecuteDirect("insert into X values (2)");
  EXPECT_EQ(One(conn, "select count(*) from X"), "2");  // a query joins it too
  EXPECT_EQ(count(), "1");
  // A failed statement inside the transaction throws but leaves the transaction open, with row 2
  // still pending.
  EXPECT_THROW(conn.ExecuteDirect("insert into X values (1)"), EDatabaseError);  // key collision
  EXPECT_TRUE(conn.InTransaction());  // the caller decides
  // Rollback discards row 2, so the other attachment still counts only row 1.
  conn.Rollback();
  EXPECT_EQ(count(), "1");

  conn.StartTransaction();
  conn.ExecuteDirect("insert into X values (3)");
  conn.Commit();
  // Two rows, 1 and 3, are committed.
  EXPECT_EQ(count(), "2");
  EXPECT_FALSE(conn.InTransaction());
}

// A row another station holds is waited for, within the connection's bound: then the statement
// fails, in Portuguese first, and is no conflict worth retrying; a row released in time is taken.
TEST_F(ConnectionTest, AWaitForARowHeldElsewhereEndsWithinItsBound) {
  // outra holds the row inside an open transaction, so conn's update must wait on it.
  TSQLConnection outra;
  Prepare(outra, "127.0.0.1:C:\\veldorin\\interfac\\veldorin.bd");
  conn.ExecuteDirect("create table T (K integer not null primary key, V integer)");
  conn.ExecuteDirect("insert into T values (1, 0)");
  outra.StartTransaction();
  outra.ExecuteDirect("update T set V = 1 where K = 1");
  // LockTimeout bounds the wait; the check below only requires the failure to come well under 60
  // seconds.
  conn.LockTimeout = 2;
  const auto inicio = std::chrono::steady_clock::now();
  try {
    conn.ExecuteDirect("update T set V = 2 where K = 1");
    ADD_FAILURE() << "the held row was written";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.IsLockTimeout()) << e.Message();
    // A lock timeout is told apart from an update conflict, so callers do not retry it as one.
    EXPECT_FALSE(e.IsConflict());
    EXPECT_EQ(e.Message().rfind("Um registro está em uso em outra estação e não foi liberado a tempo", 0), 0u)
        << e.Message();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(60));
  // Released in time: the waiting statement goes on.
  conn.LockTimeout = 60;
  // The holder rolls back after 300 ms, within the new bound, so the waiting update takes the row.
  std::thread libera([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    outra.Rollback();
  });
  conn.ExecuteDirect("update T set V = 2 where K = 1");
  // Joined before asserting, so the rollback has finished and outra is no longer used from another
  // thread.
  libera.join();
  EXPECT_EQ(One(conn, "select V from T"), "2");
}

TEST_F(ConnectionTest, FailuresNameTheDatabaseAndSayWhy) {
  struct Case {
    std::string database, vendor_lib, expected;
  };
  // The Windows vendor-library path maps to this file under the installation, and the error must
  // name the mapped file.
  std::string lib_path = (install.Folder() / "drives/c/Firebird/libfbclient.so.2").string();
  for (const auto& c : {
           // The cases are a database file that does not exist, an address with no host before the
           // colon, and a client library that fails to load.
           Case{"127.0.0.1:C:\\veldorin\\nada\\veldorin.bd", "", "C:\\veldorin\\nada\\veldorin.bd"},
           Case{":C:\\veldorin\\dados\\veldorin.bd", "", "O endereço do servidor não foi informado"},
           Case{"127.0.0.1:C:\\veldorin\\dados\\veldorin.bd", "C:\\Firebird\\GDS32.DLL", lib_path},
       }) {
    TSQLConnection bad;
    Prepare(bad, c.database);
    if (!c.vendor_lib.empty()) bad.VendorLib = c.vendor_lib;
    try {
      bad.Query("select 1 from rdb$database");
      ADD_FAILURE() << "no error for " << c.database;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
    // A failed attach leaves the connection disconnected.
    EXPECT_FALSE(bad.Connected());
  }
  try {
    // A statement error carries the engine's text, the object it names and the database path.
    conn.ExecuteDirect("select * from NAO_EXISTE");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("Table unknown"), std::string::npos) << m;
    EXPECT_NE(m.find("NAO_EXISTE"), std::string::npos) << m;
    EXPECT_NE(m.find("C:\\veldorin\\interfac\\veldorin.bd"), std::string::npos) << m;
  }
}

// Through a real server on loopback, as in production.
class ServerTest : public ::testing::Test {
 protected:
  TestInstallation install;
  test::FirebirdServer server{install};
  // Clears VELDORIN_DB_EMBEDDED so these connections go through the server started above.
  void SetUp() override { unsetenv("VELDORIN_DB_EMBEDDED"); }
};

TEST_F(ServerTest, ReachesEachDatabaseByItsWindowsName) {
  struct Case { const char* path; std::filesystem::path file; };
  for (const auto& [path, file] : {Case{"C:\\veldorin\\dados\\veldorin.bd", install.MainDatabase()},
                                  Case{"C:\\veldorin\\interfac\\veldorin.bd", install.InterfaceDatabase()},
                                  Case{"C:\\veldorin\\BKPPED\\veldorin.bd", install.BackupDatabase()}}) {
    TSQLConnection c;
    Prepare(c, server.Host() + ":" + path);
    EXPECT_EQ(One(c, "select mon$database_name from mon$database"), file.string());
    EXPECT_EQ(One(c, "select mon$remote_protocol || ' ' || substring(mon$remote_address from 1 for 10)"
                     " from mon$attachments where mon$attachment_id = current_connection"),
              "TCPv4 127.0.0.1/");
  }
}

TEST_F(ServerTest, WrongCredentialsAndAnUnreachableServerAreClearErrors) {
  TSQLConnection wrong;
  Prepare(wrong, server.Host() + ":C:\\veldorin\\dados\\veldorin.bd");
  // The environment's password takes the place of the one in Params, so the attach is refused at
  // login.
  setenv("VELDORIN_DB_PASSWORD", "errada", 1);
  try {
    wrong.Open();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("login"), std::string::npos) << e.what();
  }
  // Unset here so the next connection uses Params again.
  unsetenv("VELDORIN_DB_PASSWORD");

  TSQLConnection away;
  // "/1" after the host names port 1, where nothing listens, and the error must repeat the whole
  // database string.
  Prepare(away, "127.0.0.1/1:C:\\veldorin\\dados\\veldorin.bd");
  try {
    away.Open();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1/1:C:\\veldorin\\dados\\veldorin.bd"), std::string::npos);
  }
}

// The attachment ended by the server's monitoring table, or the whole server restarted.
class LostConnectionTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // conn and admin are two attachments to one database; admin ends conn's attachment by deleting
    // its row from mon$attachments.
    Prepare(conn, server.Host() + ":C:\\veldorin\\interfac\\veldorin.bd");
    Prepare(admin, server.Host() + ":C:\\veldorin\\interfac\\veldorin.bd");
    conn.ExecuteDirect("create table T (N integer)");
  }
  std::string Attachment() { return One(conn, "select current_connection from rdb$database"); }
  void EndAttachment(const std::string& id) {
    admin.ExecuteDirect("delete from mon$attachments where mon$attachment_id = " + id);
  }
  TSQLConnection conn, admin;
};

TEST_F(LostConnectionTest, AnEndedAttachmentIsAttachedAgainAndTheStatementRunsOnce) {
  const std::string first = Attachment();
  EndAttachment(first);
  // The statement reattaches and runs exactly once; admin's count of 1 shows it was not repeated.
  EXPECT_EQ(conn.ExecuteDirect("insert into T values (1)"), 1);
  EXPECT_EQ(One(admin, "select count(*) from T"), "1");
  EXPECT_NE(Attachment(), first);
  EndAttachment(Attachment());
  EXPECT_EQ(One(conn, "select count(*) from T"), "1");  // a query too
}

TEST_F(LostConnectionTest, AStoppedServerIsToldInPortugueseAndARestartedOneServesAgain) {
  conn.ExecuteDirect("insert into T values (1)");
  server.Stop();
  try {
    conn.ExecuteDirect("insert into T values (2)");
    ADD_FAILURE() << "no error with the server stopped";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Não foi possível conectar ao servidor de banco de dados.", 0), 0u)
        << e.what();
    EXPECT_TRUE(e.IsConnectionLost());
  }
  // After the restart, the next statement attaches again; the list "1,3" shows that the insert of
  // 2 was never applied.
  server.Start();
  conn.ExecuteDirect("insert into T values (3)");
  EXPECT_EQ(One(conn, "select list(N) from (select N from T order by N)"), "1,3");
}

// A transaction that died with its attachment never lets a later statement commit on its own.
TEST_F(LostConnectionTest, ALostTransactionRefusesStatementsUntilItIsRolledBack) {
  conn.StartTransaction();
  conn.ExecuteDirect("insert into T values (1)");
  // Ending the attachment loses the open transaction along with the pending row 1.
  EndAttachment(Attachment());
  // The refusal repeats on every try, and the transaction stays marked open, so nothing can
  // silently run as an autocommitted statement.
  for (int i = 0; i < 2; ++i) {
    try {
      conn.ExecuteDirect("insert into T values (2)");
      ADD_FAILURE() << "a statement ran outside its lost transaction";
    } catch (const EDatabaseError& e) {
      EXPECT_TRUE(e.IsConnectionLost()) << e.what();
      EXPECT_NE(std::string(e.what()).find("durante uma transação"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(conn.InTransaction());
  }
  // Commit of a lost transaction fails; only Rollback clears it.
  EXPECT_THROW(conn.Commit(), EDatabaseError);
  conn.Rollback();
  EXPECT_FALSE(conn.InTransaction());
  conn.ExecuteDirect("insert into T values (3)");
  // "3" alone shows the row inserted before the loss never committed.
  EXPECT_EQ(One(admin, "select list(N) from T"), "3");
}

}  // namespace
}  // namespace veldorin::db
