/*
 * Exercises the client dataset end to end against a real database. Each test builds table T in
 * SetUp, reads it through the fixture's chain of SQL dataset, provider and client dataset, edits
 * rows in memory, and then checks both the change log and what ApplyUpdates wrote, reading it back
 * with a separate query through Db. The members are declared in dependency order, so each link
 * exists before the member that points to it is constructed. A second fixture runs against a
 * started server, so that attachments can be ended and the server stopped under a dataset that has
 * pending changes.
 */
#include "platform/db/ClientDataSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/db/DataSource.h"
#include "tests/support/TestInstallation.h"

namespace veldorin::db {
namespace {

// A table of the interface database with its chain: query, provider (key: ESTACAO, NUM),
// client dataset.
class ClientDataSetTest : public ::testing::Test {
 protected:
  // The primary key (ESTACAO, NUM) is the same key the provider is given. The ORDER BY NUM makes
  // record numbers follow NUM, so record 2 is NUM 2. The third row's VALOR is null.
  void SetUp() override {
    conn.Params = {"DriverName=Interbase", "Database=127.0.0.1:C:\\veldorin\\interfac\\veldorin.bd",
                   "User_Name=sysdba", "Password=quillwort"};
    conn.ExecuteDirect(
        "create table T (ESTACAO varchar(2) not null, NUM integer not null, NOME varchar(10),"
        " VALOR numeric(15,2), primary key (ESTACAO, NUM))");
    conn.ExecuteDirect("insert into T values ('01', 1, 'ana', 1.50)");
    conn.ExecuteDirect("insert into T values ('01', 2, 'Bia', 2.00)");
    conn.ExecuteDirect("insert into T values ('01', 3, 'carla', null)");
    query.CommandText = "select ESTACAO, NUM, NOME, VALOR from T order by NUM";
  }

  std::string Db(const std::string& sql) {
    auto c = conn.Query(sql);
    std::string out;
    while (c->Next()) {
      // Columns are joined by commas and every row ends with ';'. A null reads as an empty text,
      // so the third row comes out as "01,3,carla,;".
      for (size_t i = 0; i < c->Fields().size(); ++i) out += (i ? "," : "") + (*c)[i].AsString();
      out += ";";
    }
    return out;
  }

  test::TestInstallation install;
  TSQLConnection conn;
  TSQLDataSet query{"SQLDS_T", &conn};
  TDataSetProvider provider{"DSetP_T", &query, "T", {"ESTACAO", "NUM"}};
  TClientDataSet cds{"T", &provider};
};

TEST_F(ClientDataSetTest, WritesOnlyChangedColumnsAndFindsRowsByTheirOriginalKey) {
  cds.Open();
  EXPECT_EQ(cds.RecordCount(), 3);
  EXPECT_TRUE(cds.FieldByName("ESTACAO").Required());
  cds.Next();
  cds.Edit();
  // The UPDATE must locate the row by its original key (01, 2), because the in-memory row now says
  // 20.
  cds.FieldByName("NUM").SetAsInteger(20);  // a key column changes: the row is found by 2
  cds.FieldByName("NOME").SetAsString("D'ÁVILA e mais texto");  // cut to its 10 characters
  cds.Post();
  // The cut is counted in characters, not bytes. Because Á takes two bytes in UTF-8, a 10-byte cut
  // would drop the trailing space.
  EXPECT_EQ(cds.FieldByName("NOME").AsString(), "D'ÁVILA e ");  // 10 characters
  EXPECT_EQ(cds.ChangeCount(), 1);
  cds.Append();
  cds.FieldByName("ESTACAO").SetAsString("02");
  cds.FieldByName("NUM").SetAsInteger(1);
  // The double nearest 1.005 lies slightly below it. The expected 1.01 therefore shows that
  // rounding to scale 2 does not round that binary value down.
  cds.FieldByName("VALOR").SetAsFloat(1.005);  // half away from zero, as the database rounds
  cds.Post();
  cds.First();
  cds.Delete();
  // The log now holds three entries: one edit, one insert and one delete. First went to NUM 1, so
  // NUM 1 is the deleted row.
  EXPECT_EQ(cds.ChangeCount(), 3);
  EXPECT_EQ(cds.ApplyUpdates(0), 0);
  EXPECT_EQ(cds.ChangeCount(), 0);
  // NUM 1 is gone, and NUM 2 became 20 with the cut name while its VALOR 2.00 stayed. The appended
  // row has a null NOME and VALOR 1.01. Rows are sorted by ESTACAO, then NUM.
  EXPECT_EQ(Db("select ESTACAO, NUM, NOME, VALOR from T order by ESTACAO, NUM"),
            "01,3,carla,;01,20,D'ÁVILA e ,2.00;02,1,,1.01;");
}

TEST_F(ClientDataSetTest, MaxErrorsZeroRollsBackAllAndKeepsTheLog) {
  cds.Open();
  cds.Edit();
  cds.FieldByName("NOME").SetAsString("mudou");
  cds.Post();
  cds.Append();
  cds.FieldByName("ESTACAO").SetAsString("01");
  cds.FieldByName("NUM").SetAsInteger(2);  // key collision
  cds.Post();
  std::vector<std::string> reconciled;
  // The handler receives each failing row once, together with its kind of update. Here it records
  // only the text, and the test counts the calls.
  cds.OnReconcileError = [&](TClientDataSet&, const EDatabaseError& e, TUpdateKind kind, TReconcileAction&) {
    reconciled.push_back(std::string(kind == TUpdateKind::ukInsert ? "insert: " : "other: ") + e.what());
  };
  // A limit of 0 lets no error through. The single collision rolls back the edit as well and is
  // returned as an error count of 1.
  EXPECT_EQ(cds.ApplyUpdates(0), 1);
  ASSERT_EQ(reconciled.size(), 1u);
  EXPECT_NE(reconciled[0].find("insert: violation of PRIMARY or UNIQUE KEY"), std::string::npos) << reconciled[0];
  EXPECT_EQ(cds.ChangeCount(), 2);
  EXPECT_EQ(Db("select NOME from T where NUM = 1"), "ana;");  // the good row was rolled back too
  EXPECT_THROW(cds.Refresh(), EDatabaseError);  // pending changes refuse a refresh
}

TEST_F(ClientDataSetTest, MaxErrorsMinusOneWritesTheRestAndNeverHidesAFailure) {
  cds.Open();
  cds.Edit();
  cds.FieldByName("NOME").SetAsString("mudou");
  cds.Post();
  // This delete bypasses the dataset, so the dataset still holds row 3 and its original key.
  conn.ExecuteDirect("delete from T where NUM = 3");  // someone else removes row 3
  cds.Last();
  cds.Edit();
  cds.FieldByName("NOME").SetAsString("sumiu");
  cds.Post();
  try {
    // A limit of -1 sets no cap, so the edit to NUM 1 is committed. Even so, the missing row makes
    // the call throw instead of only returning a count.
    cds.ApplyUpdates(-1);
    ADD_FAILURE() << "a failed row went unnoticed";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "T: Record not found or changed by another user");
  }
  EXPECT_EQ(Db("select NOME from T where NUM = 1"), "mudou;");
  EXPECT_EQ(cds.ChangeCount(), 1);  // the failed row stays in the log
}

// The position before the refresh is record 3, which is NUM 3.
TEST_F(ClientDataSetTest, RefreshKeepsTheCurrentRecordByItsKey) {
  cds.Open();
  cds.Next();
  cds.Next();  // NUM 3
  conn.ExecuteDirect("insert into T values ('01', 0, 'zero', 0)");
  conn.ExecuteDirect("update T set NOME = 'outro' where NUM = 3");
  cds.Refresh();
  EXPECT_EQ(cds.RecordCount(), 4);
  EXPECT_EQ(cds.FieldByName("NUM").AsInteger(), 3);
  EXPECT_EQ(cds.FieldByName("NOME").AsString(), "outro");
  conn.ExecuteDirect("update T set VALOR = 9.99 where NUM = 3");
  cds.RefreshRecord();
  EXPECT_EQ(cds.FieldByName("VALOR").AsString(), "9.99");
  // The new NUM 0 sorts first, so NUM 3 moved to record 4. The cursor followed the key, not the
  // position.
  EXPECT_EQ(cds.RecNo(), 4);
}

TEST_F(ClientDataSetTest, AJoinedTransactionRolledBackLeavesTheDatabaseUnchanged) {
  cds.Open();
  conn.StartTransaction();
  cds.Edit();
  cds.FieldByName("NOME").SetAsString("dentro");
  cds.Post();
  // The write happens inside the transaction the test started, so the later Rollback must undo it.
  EXPECT_EQ(cds.ApplyUpdates(0), 0);
  query.CommandText = "select ESTACAO, NUM, NOME, VALOR from T order by NUM";
  cds.Refresh();  // the refresh joins the transaction and sees its own write
  EXPECT_EQ(cds.FieldByName("NOME").AsString(), "dentro");
  EXPECT_TRUE(conn.InTransaction());
  conn.Rollback();
  EXPECT_EQ(Db("select NOME from T where NUM = 1"), "ana;");
}

// ESTACAO is Required because of its not-null column, and it is left unset here.
TEST_F(ClientDataSetTest, ARequiredFieldLeftEmptyRefusesThePost) {
  cds.Open();
  cds.Append();
  cds.FieldByName("NUM").SetAsInteger(9);
  try {
    cds.Post();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "T: Field 'ESTACAO' must have a value");
  }
  // The failed Post keeps the record in insert state. Cancel then drops it, leaving 3 rows and an
  // empty log.
  EXPECT_EQ(cds.State(), TDataSetState::dsInsert);
  cds.Cancel();
  EXPECT_EQ(cds.RecordCount(), 3);
  EXPECT_EQ(cds.ChangeCount(), 0);
}

// The empty key list means rows are found by every original column value.
TEST_F(ClientDataSetTest, AKeylessTableIsWrittenByAllItsOriginalValues) {
  conn.ExecuteDirect("create table UM (A varchar(5), B integer)");
  conn.ExecuteDirect("insert into UM values ('x', null)");
  conn.ExecuteDirect("insert into UM values ('y', 1)");
  TSQLDataSet q("SQLDS_UM", &conn);
  q.CommandText = "select A, B from UM";
  TDataSetProvider p("DSetP_UM", &q, "UM", {});
  TClientDataSet um("UM", &p);
  um.Open();
  um.Edit();
  um.FieldByName("B").SetAsInteger(7);
  um.Post();
  EXPECT_EQ(um.ApplyUpdates(-1), 0);
  // The edited row had B null. A plain "=" never matches a null in SQL, so x,7 shows the null was
  // matched another way.
  EXPECT_EQ(Db("select A, B from UM order by A"), "x,7;y,1;");
}

// A one-row table shared by stations: a change made meanwhile elsewhere to any column does not
// make this change fail, and only the columns this change set are written.
TEST_F(ClientDataSetTest, AOneRowTableTakesAChangeWhateverAnotherStationChangedMeanwhile) {
  conn.ExecuteDirect("create table UM (A varchar(5), B integer, C integer)");
  conn.ExecuteDirect("insert into UM values ('x', 1, 1)");
  TSQLDataSet q("SQLDS_UM", &conn);
  q.CommandText = "select A, B, C from UM";
  TDataSetProvider p("DSetP_UM", &q, "UM", {});
  // This flag is what lets the update ignore values other stations changed meanwhile.
  p.OneRowTable = true;
  TClientDataSet um("UM", &p);
  um.Open();
  conn.ExecuteDirect("update UM set A = 'z', C = 5");  // another station
  um.Edit();
  um.FieldByName("B").SetAsInteger(7);
  um.Post();
  EXPECT_EQ(um.ApplyUpdates(-1), 0);
  // A and C keep the other station's values. Only B, the column this change set, was written.
  EXPECT_EQ(Db("select A, B, C from UM"), "z,7,5;");
  // An emptied table is still an error, not a silent loss.
  conn.ExecuteDirect("delete from UM");
  um.Edit();
  um.FieldByName("B").SetAsInteger(8);
  um.Post();
  // With no row left, the update finds nothing to change and throws.
  EXPECT_THROW(um.ApplyUpdates(-1), EDatabaseError);
}

TEST_F(ClientDataSetTest, IndexesOrderLikeTheDatabase) {
  conn.ExecuteDirect("insert into T values ('01', 4, 'Álvaro', 1)");
  conn.ExecuteDirect("insert into T values ('01', 5, 'beto', 1)");
  // The index sorts on NOME and then NUM, descending, ignoring case. The database equivalent is
  // upper(NOME) desc, NUM desc.
  cds.AddIndex("NOMEDESC", "NOME;NUM", {.descending = true, .caseInsensitive = true});
  cds.SetIndexName("NOMEDESC");
  cds.Open();
  std::string ours;
  for (cds.First(); !cds.Eof(); cds.Next()) ours += cds.FieldByName("NUM").AsString() + ";";
  EXPECT_EQ(ours, [&] {
    std::string s;
    for (auto& part : {Db("select NUM from T order by upper(NOME) desc, NUM desc")}) s += part;
    return s;
  }());
  // A case-insensitive locate over two fields matches "Bia" by "BIA".
  EXPECT_TRUE(cds.Locate("ESTACAO;NOME", {"01", "BIA"}, {.caseInsensitive = true}));
  EXPECT_EQ(cds.FieldByName("NUM").AsInteger(), 2);
  EXPECT_FALSE(cds.Locate("NOME", {"ninguém"}));
  cds.SetIndexFieldNames("ESTACAO;NUM");
  EXPECT_TRUE(cds.FindKey({"01", 4}));
  EXPECT_EQ(cds.FieldByName("NOME").AsString(), "Álvaro");
  // No NUM reaches 10 among keys 1 to 5, so the cursor rests on the last record, NUM 5 at record
  // 5.
  cds.FindNearest({"01", 10});
  EXPECT_TRUE(cds.FieldByName("NUM").AsInteger() == 5 && cds.RecNo() == 5);
  // The bookmark brings the cursor back to that same record after moving away.
  TBookmark mark = cds.GetBookmark();
  cds.First();
  cds.GotoBookmark(mark);
  EXPECT_EQ(cds.FieldByName("NUM").AsInteger(), 5);
}

// The order of an index against the database's own ORDER BY of the same rows, for text, whole
// and exact-decimal columns, and the seeks that depend on it.
TEST_F(ClientDataSetTest, EachFieldOrdersByItsTypeAndTextAsTheDatabaseOrdersIt) {
  // The texts mix numerals, case, accents, punctuation, a trailing blank and the empty string, so
  // text order is tested where collations differ.
  conn.ExecuteDirect("create table K (NUM integer not null primary key, K varchar(10), N integer, V numeric(15,2))");
  const std::vector<std::string> textos = {"01", "1", "10", "1A", "2", "9", "B", "b", "Á", "á", "a", "ab",
                                           "ab!", "ab ", "10.0", "-1", "1e2", ""};
  int num = 0;
  for (const auto& t : textos) {
    ++num;
    // N = (num*37)%11 - 5 lies in -5..5; for num 9, 333%11 = 3 gives -2. V = ((num*53)%17 - 8) at
    // scale 1; for num 1, 53%17 = 2 gives -0.6.
    conn.ExecuteDirect("insert into K values (?, ?, ?, ?)",
                       {num, t, (num * 37) % 11 - 5, Value(Decimal{(num * 53) % 17 - 8, 1})});
  }
  ++num;
  // Row 19 ends in a tab character and has null N and V, which tests how nulls are ordered.
  conn.ExecuteDirect("insert into K values (?, 'ab' || ascii_char(9), null, null)", {num});
  TSQLDataSet q("SQLDS_K", &conn);
  q.CommandText = "select NUM, K, N, V from K";
  TDataSetProvider p("DSetP_K", &q, "K", {"NUM"});
  TClientDataSet k("K", &p);
  k.AddIndex("TEXTO", "K;NUM");
  k.AddIndex("TEXTOCI", "K;NUM", {.caseInsensitive = true});
  k.AddIndex("INTEIRO", "N;NUM");
  k.AddIndex("DECIMAL", "V;NUM", {.descending = true});
  k.Open();
  // Each index is paired with the ORDER BY it must reproduce. Nulls come first ascending and last
  // descending.
  const std::pair<const char*, const char*> casos[] = {
      {"TEXTO", "K, NUM"},
      {"TEXTOCI", "upper(K), NUM"},
      {"INTEIRO", "N nulls first, NUM"},
      {"DECIMAL", "V desc nulls last, NUM desc"},
  };
  for (const auto& [indice, ordem] : casos) {
    k.SetIndexName(indice);
    std::string ours;
    for (k.First(); !k.Eof(); k.Next()) ours += k.FieldByName("NUM").AsString() + ";";
    EXPECT_EQ(ours, Db(std::string("select NUM from K order by ") + ordem)) << indice;
  }
  k.SetIndexName("TEXTO");
  // "1", "01" and "10.0" are separate keys, since these texts are compared as text, not as
  // numbers.
  for (const std::string t : {"1", "01", "10.0", "a", "ab", "Á"}) {
    ASSERT_TRUE(k.FindKey({t})) << t;
    EXPECT_EQ(k.FieldByName("K").AsString(), t);
  }
  // "1.0" is not found, because no text equals it even though it has the same numeric value as
  // "1".
  EXPECT_FALSE(k.FindKey({"1.0"}));
  // The cursor lands on "1e2", the key the TEXTO order places next after "1B".
  k.FindNearest({"1B"});
  EXPECT_EQ(k.FieldByName("K").AsString(), "1e2");
  k.SetIndexName("INTEIRO");
  // The text "-2" is taken as the integer -2, which belongs to row num 9.
  ASSERT_TRUE(k.FindKey({"-2"}));
  EXPECT_EQ(k.FieldByName("N").AsInteger(), -2);
}

TEST_F(ClientDataSetTest, RefreshTimeGrowsWithTheRowsNotTheirSquare) {
  conn.ExecuteDirect("create table R (N integer not null primary key, T varchar(20))");
  conn.ExecuteDirect(
      "execute block as declare n integer = 0; begin while (n < 40000) do begin n = n + 1; "
      "insert into R values (:n, 'linha ' || :n); end end");
  // The work a refresh does, on the process's own clock: a busy machine makes it wait for a
  // processor or the disk, not work more. Each size is timed in turns with the other, the least
  // of five kept.
  auto cpu = [] {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  };
  struct Medida {
    std::unique_ptr<TSQLDataSet> q;
    std::unique_ptr<TDataSetProvider> p;
    std::unique_ptr<TClientDataSet> r;
    int64_t atual = 0;
    // The minimum starts far above any plausible time, so the first measurement always replaces
    // it.
    double menor = 1e9;
  };
  auto abre = [&](int linhas) {
    Medida m;
    const std::string sufixo = std::to_string(linhas);
    m.q = std::make_unique<TSQLDataSet>("SQLDS_R" + sufixo, &conn);
    // Descending order plus a move to the middle puts the current record far from both ends. The
    // refresh must then re-find it by N.
    m.q->CommandText = "select N, T from R where N <= " + std::to_string(linhas) + " order by N desc";
    m.p = std::make_unique<TDataSetProvider>("DSetP_R" + sufixo, m.q.get(), "R", std::vector<std::string>{"N"});
    m.r = std::make_unique<TClientDataSet>("R" + sufixo, m.p.get());
    m.r->Open();
    // For example, 5000 rows in descending order from record 1 (N 5000), moved by 2500, give N
    // 2500.
    m.r->MoveBy(linhas / 2);
    m.atual = m.r->FieldByName("N").AsInteger();
    return m;
  };
  auto mede = [&](Medida& m) {
    const double inicio = cpu();
    m.r->Refresh();
    m.menor = std::min(m.menor, cpu() - inicio);
  };
  Medida pequeno = abre(5000), grande = abre(40000);
  for (int i = 0; i < 5; ++i) {
    mede(pequeno);
    mede(grande);
  }
  // Both datasets must still sit on the N they had before any refresh.
  for (Medida* m : {&pequeno, &grande}) EXPECT_EQ(m->r->FieldByName("N").AsInteger(), m->atual);
  // Eight times the rows: about eight times the time when linear, sixty-four when quadratic.
  EXPECT_LT(grande.menor / pequeno.menor, 20.0) << pequeno.menor << " s, " << grande.menor << " s";
}

TEST_F(ClientDataSetTest, AFailedRefreshKeepsTheRowsItHad) {
  cds.Open();
  cds.Next();
  // Only the select is broken. The provider's table name and key stay valid.
  query.CommandText = "select ESTACAO, NUM, NOME, VALOR from NAO_EXISTE";
  EXPECT_THROW(cds.Refresh(), EDatabaseError);
  EXPECT_TRUE(cds.Active());
  EXPECT_EQ(cds.RecordCount(), 3);
  EXPECT_EQ(cds.FieldByName("NOME").AsString(), "Bia");
  cds.Edit();
  cds.FieldByName("NOME").SetAsString("Bia 2");
  cds.Post();
  // The write succeeds even though the select names a missing table, so applying does not depend
  // on that select running.
  EXPECT_EQ(cds.ApplyUpdates(0), 0);
  EXPECT_EQ(Db("select NOME from T where NUM = 2"), "Bia 2;");
}

TEST_F(ClientDataSetTest, ALostConnectionKeepsTheLogAndNamesTheDataset) {
  cds.Open();
  cds.Edit();
  cds.FieldByName("NOME").SetAsString("x");
  cds.Post();
  // The message is expected to name the SQL dataset, SQLDS_T, not only the client dataset.
  query.SQLConnection = nullptr;  // stands for a connection that is gone
  try {
    cds.ApplyUpdates(0);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("SQLDS_T"), std::string::npos) << e.what();
  }
  EXPECT_EQ(cds.ChangeCount(), 1);
}

// Through a real server: an attachment ended under the dataset, then the server stopped and
// started again.
class ClientDataSetServerTest : public ::testing::Test {
 protected:
  // Both connections point at the started server's host. The fixture uses admin for checks so that
  // they survive when conn's attachment is ended.
  void SetUp() override {
    unsetenv("VELDORIN_DB_EMBEDDED");
    for (auto* c : {&conn, &admin})
      c->Params = {"DriverName=Interbase", "Database=" + server.Host() + ":C:\\veldorin\\interfac\\veldorin.bd",
                   "User_Name=sysdba", "Password=quillwort"};
    conn.ExecuteDirect("create table T (NUM integer not null primary key, NOME varchar(10))");
    conn.ExecuteDirect("insert into T values (1, 'ana')");
    query.CommandText = "select NUM, NOME from T order by NUM";
  }
  std::string Db(const std::string& sql) {
    auto c = admin.Query(sql);
    // Db returns the first column of the first row, or "" when no row comes back.
    return c->Next() ? (*c)[0].AsString() : "";
  }
  void Rename(const std::string& nome) {
    cds.Edit();
    cds.FieldByName("NOME").SetAsString(nome);
    cds.Post();
  }
  test::TestInstallation install;
  test::FirebirdServer server{install};
  TSQLConnection conn, admin;
  TSQLDataSet query{"SQLDS_T", &conn};
  TDataSetProvider provider{"DSetP_T", &query, "T", {"NUM"}};
  TClientDataSet cds{"T", &provider};
};

TEST_F(ClientDataSetServerTest, PendingChangesAreAppliedOnceMoreAfterTheConnectionComesBack) {
  cds.Open();
  Rename("bia");
  // The delete ends every remote attachment except admin's own, which cuts conn from under the
  // dataset.
  admin.ExecuteDirect("delete from mon$attachments where mon$attachment_id <> current_connection and "
                      "mon$remote_protocol is not null");
  // The apply succeeds after conn's attachment has been ended.
  EXPECT_EQ(cds.ApplyUpdates(0), 0);
  EXPECT_EQ(Db("select NOME from T"), "bia");
  cds.Refresh();

  server.Stop();
  Rename("carla");
  try {
    cds.ApplyUpdates(-1);
    ADD_FAILURE() << "applied with the server stopped";
  } catch (const EDatabaseError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("Não foi possível conectar ao servidor de banco de dados."), std::string::npos) << m;
    // The message must start with the client dataset's name followed by ": ".
    EXPECT_EQ(m.rfind("T: ", 0), 0u) << m;
  }
  EXPECT_EQ(cds.ChangeCount(), 1);
  EXPECT_EQ(cds.FieldByName("NOME").AsString(), "carla");
  server.Start();
  // Once the server is back, the same logged change is written.
  EXPECT_EQ(cds.ApplyUpdates(-1), 0);
  cds.Refresh();
  EXPECT_EQ(Db("select NOME from T"), "carla");
}

TEST_F(ClientDataSetTest, DataSourcesHearChangesAndControlsWriteBeforeThePost) {
  // The link stands in for an editing control that writes its pending text into the field when the
  // record is about to be posted.
  struct Link : TDataLink {
    std::vector<TDataEvent> events;
    std::string pending;
    void DataEvent(TDataEvent e, TField*) override {
      events.push_back(e);
      // The write runs only when deUpdateRecord arrives with text pending, and pending is cleared,
      // so it happens once.
      if (e == TDataEvent::deUpdateRecord && !pending.empty()) {
        DataSet()->FieldByName("NOME").SetAsString(pending);
        pending.clear();
      }
    }
  };
  TDataSource ds(&cds);
  Link link;
  link.SetDataSource(&ds);
  cds.Open();
  cds.Edit();
  link.pending = "digitado";
  cds.Post();
  EXPECT_EQ(cds.FieldByName("NOME").AsString(), "digitado");
  EXPECT_NE(std::find(link.events.begin(), link.events.end(), TDataEvent::deUpdateState), link.events.end());
  size_t before = link.events.size();
  cds.DisableControls();
  cds.Next();
  cds.Next();
  // While controls are disabled, scrolling sends no events to the link.
  EXPECT_EQ(link.events.size(), before);
  cds.EnableControls();
  // Enabling controls again sends a single deDataSetChange as the last event.
  EXPECT_EQ(link.events.back(), TDataEvent::deDataSetChange);
}

}  // namespace
}  // namespace veldorin::db
