/*
 * Tests the five data modules of the main block. Each test builds a TestInstallation, with any
 * settings it names, before creating the modules, because the modules read those settings when
 * Create runs. The tests check that each connection's Database parameter is a host from the
 * settings, a colon and a fixed path, and that nothing is connected after Create. Later tests
 * check the client library taken from CaminhoGDS.txt and that each connection reaches its file,
 * embedded and through a server. The last two cover an empty server address and a flag that TDM2
 * clears.
 */
#include <gtest/gtest.h>

#include "data/Conexoes.h"
#include "data/TDM.h"
#include "data/TDM2.h"
#include "data/TDM3.h"
#include "data/TDM4.h"
#include "data/TDM5.h"
#include "tests/support/TestInstallation.h"

namespace veldorin::data {
namespace {

using test::TestInstallation;

// Asks the database which file it actually opened, so the test compares real files rather than
// connection strings. Running this query is the connection's first use.
std::string DatabaseFile(db::TSQLConnection& c) {
  auto cur = c.Query("select mon$database_name from mon$database");
  EXPECT_TRUE(cur->Next());
  return (*cur)[0].AsString();
}

// The five modules in the main block's order.
struct Modules {
  TDM5 dm5;
  TDM4 dm4;
  TDM dm;
  TDM2 dm2;
  TDM3 dm3;
  Modules() {
    dm5.Create();
    dm4.Create();
    dm.Create();
    dm2.Create();
    dm3.Create();
  }
};

TEST(DataModules, NamesAreHostColonFixedPathAndNothingOpensAtCreation) {
  TestInstallation install(test::Settings{{"IP DO SERVIDOR CENTRAL", "10.1.2.3"},
                            {"IP DO BACKUP DO BD LOCAL (BKPPED)", "10.1.2.3"}});
  Modules m;
  EXPECT_EQ(m.dm.SQLConnection1.Param("Database"), "10.1.2.3:C:\\veldorin\\dados\\veldorin.bd");
  EXPECT_EQ(m.dm2.SQLConnection1.Param("Database"), "10.1.2.3:C:\\veldorin\\interfac\\veldorin.bd");
  EXPECT_EQ(m.dm3.SQLConnection1.Param("Database"), "10.1.2.3:C:\\veldorin\\BKPPED\\veldorin.bd");
  EXPECT_EQ(m.dm4.SQLConnection4.Param("Database"), "10.1.2.3:C:\\veldorin\\dados\\veldorin.bd");
  EXPECT_EQ(m.dm5.SQLConnection5.Param("Database"), "10.1.2.3:C:\\veldorin\\dados\\veldorin.bd");
  // The work-area sequence host is empty at start-up.
  EXPECT_EQ(m.dm.sqlconECFATS.Param("Database"), ":C:\\veldorin\\dados\\veldorin.bd");
  // These two connections take no host from the settings, so their values stay as fixed strings.
  EXPECT_EQ(m.dm.SQLConnectionTutorial.Param("Database"), "C:\\VELDORIN\\TUTORIAL.BD");
  EXPECT_EQ(m.dm3.Pelorinth.Param("Database"), "c:\\veldorin\\dados\\veldorin.bd");
  // Checks where the Database entry sits in the parameter list, not only its value.
  EXPECT_EQ(m.dm2.SQLConnection1.Params[1], "Database=10.1.2.3:C:\\veldorin\\interfac\\veldorin.bd");
  EXPECT_EQ(m.dm2.SQLConnection1.Param("ServerCharSet"), "win1252");
  EXPECT_EQ(m.dm.SQLConnection1.Param("ServerCharSet"), "");
  for (auto* c : {&m.dm.SQLConnection1, &m.dm2.SQLConnection1, &m.dm3.SQLConnection1,
                  &m.dm4.SQLConnection4, &m.dm5.SQLConnection5})
    EXPECT_FALSE(c->Connected());
}

TEST(DataModules, TheBackupHostComesFromItsOwnSetting) {
  TestInstallation install(test::Settings{{"IP DO SERVIDOR CENTRAL", "central"},
                            {"IP DO BACKUP DO BD LOCAL (BKPPED)", "backup"}});
  Modules m;
  EXPECT_EQ(m.dm3.SQLConnection1.Param("Database"), "backup:C:\\veldorin\\BKPPED\\veldorin.bd");
  EXPECT_EQ(m.dm.SQLConnection1.Param("Database"), "central:C:\\veldorin\\dados\\veldorin.bd");
}

TEST(DataModules, ClientLibraryFolderFromCaminhoGds) {
  struct Case { std::string file; std::string vendor_lib; };
  // Traced cases: only the first line counts, and a trailing backslash is not doubled. An empty
  // first line falls back to gds32.dll. A 120-character line is cut to 100 characters before
  // "\GDS32.DLL" is added.
  for (const auto& [file, lib] : {Case{"C:\\Firebird\r\n", "C:\\Firebird\\GDS32.DLL"},
                                 Case{"C:\\Firebird\\\r\nsegunda linha\r\n", "C:\\Firebird\\GDS32.DLL"},
                                 Case{"\r\nC:\\Firebird\r\n", "gds32.dll"},
                                 Case{std::string(120, 'x'), std::string(100, 'x') + "\\GDS32.DLL"}}) {
    // A fresh installation for each case, so a previous case's CaminhoGDS.txt cannot carry over.
    TestInstallation install;
    test::WriteBytes(install.Folder() / "CaminhoGDS.txt", file);
    Modules m;
    EXPECT_EQ(m.dm.SQLConnection1.VendorLib, lib) << file;
    EXPECT_EQ(m.dm2.SQLConnection1.VendorLib, lib) << file;
  }
  // With no CaminhoGDS.txt at all, the library is plain gds32.dll.
  TestInstallation none;
  Modules m;
  EXPECT_EQ(m.dm.SQLConnection1.VendorLib, "gds32.dll");
}

TEST(DataModules, EachConnectionReachesItsFileEmbedded) {
  TestInstallation install;
  Modules m;
  EXPECT_EQ(DatabaseFile(m.dm.SQLConnection1), install.MainDatabase().string());
  EXPECT_EQ(DatabaseFile(m.dm2.SQLConnection1), install.InterfaceDatabase().string());
  EXPECT_EQ(DatabaseFile(m.dm3.SQLConnection1), install.BackupDatabase().string());
  EXPECT_EQ(DatabaseFile(m.dm4.SQLConnection4), install.MainDatabase().string());
  EXPECT_EQ(DatabaseFile(m.dm5.SQLConnection5), install.MainDatabase().string());
}

TEST(DataModules, EachConnectionReachesItsFileThroughTheServer) {
  TestInstallation install;
  test::FirebirdServer server(install);
  install.WriteSettings(test::Settings{{"IP DO SERVIDOR CENTRAL", server.Host()},
                         {"IP DO BACKUP DO BD LOCAL (BKPPED)", server.Host()}});
  // Cleared before Modules is built, so these connections go through the server at server.Host()
  // instead of opening the files directly.
  unsetenv("VELDORIN_DB_EMBEDDED");
  Modules m;
  EXPECT_EQ(DatabaseFile(m.dm.SQLConnection1), install.MainDatabase().string());
  EXPECT_EQ(DatabaseFile(m.dm2.SQLConnection1), install.InterfaceDatabase().string());
  EXPECT_EQ(DatabaseFile(m.dm3.SQLConnection1), install.BackupDatabase().string());
  EXPECT_EQ(DatabaseFile(m.dm4.SQLConnection4), install.MainDatabase().string());
  EXPECT_EQ(DatabaseFile(m.dm5.SQLConnection5), install.MainDatabase().string());
}

TEST(DataModules, AnEmptyServerAddressIsRefusedOnFirstUse) {
  TestInstallation install(test::Settings{{"IP DO SERVIDOR CENTRAL", ""}});
  Modules m;
  try {
    // Expected to throw. If it returns instead, ADD_FAILURE marks the test as failed.
    DatabaseFile(m.dm2.SQLConnection1);
    ADD_FAILURE();
  } catch (const db::EDatabaseError& e) {
    // The error names the Database value the connection tried to open.
    EXPECT_NE(std::string(e.what()).find(":C:\\veldorin\\interfac\\veldorin.bd"), std::string::npos);
  }
}

TEST(DataModules, CreatingTDM2ClearsTheNotPrintedWarningFlag) {
  TestInstallation install;
  // Set to true first, so a passing check shows that creating TDM2 reset it.
  AvisoNaoImpressoMostrado = true;
  TDM5 dm5;
  dm5.Create();
  TDM2 dm2;
  dm2.Create();
  EXPECT_FALSE(AvisoNaoImpressoMostrado);
}

}  // namespace
}  // namespace veldorin::data
