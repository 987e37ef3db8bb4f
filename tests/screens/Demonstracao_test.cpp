// The demo installation script: the names it stores are what the program would have stored under
// the demo's own settings, and a second run makes only the databases that are missing, never
// replacing one that holds work.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "screens/FormataNome.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::screens::test {
namespace {

namespace fs = std::filesystem;
using veldorin::test::ReadBytes;
using veldorin::test::RunCommand;
using veldorin::test::ShellQuote;

class DemonstracaoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script installs the built program; a stand-in is enough here.
    const fs::path programa = pasta_ / "build/app/veldorin";
    fs::create_directories(programa.parent_path());
    veldorin::test::WriteBytes(programa, "#!/bin/sh\n");
    fs::permissions(programa, fs::perms::owner_all);
  }
  int Executa() {
    return RunCommand(ShellQuote((veldorin::test::SourceDir() / "scripts/make-demo.sh").string()) + " " +
                      ShellQuote((pasta_ / "build").string()) + " " + ShellQuote(Demo().string()) + " >&2")
        .exitCode;
  }
  fs::path Demo() { return pasta_ / "demo"; }
  fs::path Banco(const std::string& pasta) { return Demo() / "drives/c/veldorin" / pasta / "veldorin.bd"; }
  // The texts a query returns, through the demo's own Firebird root.
  std::vector<std::string> Textos(const std::string& pasta, const std::string& sql) {
    const fs::path root = Demo() / "firebird";
    const auto lista = RunCommand("FIREBIRD=" + ShellQuote(root.string()) + " FIREBIRD_LOCK=" +
                                      ShellQuote((root / "lock").string()) + " isql-fb -q -ch UTF8 " +
                                      ShellQuote(Banco(pasta).string()),
                                  "SET HEADING OFF;\n" + sql + ";\n");
    std::vector<std::string> textos;
    size_t inicio = 0;
    while ((inicio = lista.out.find('[', inicio)) != std::string::npos) {
      const size_t fim = lista.out.find(']', inicio);
      if (fim == std::string::npos) break;
      textos.push_back(lista.out.substr(inicio + 1, fim - inicio - 1));
      inicio = fim + 1;
    }
    return textos;
  }

  veldorin::test::TempDir pasta_;
};

// One installation for both checks: making the databases is the slow part.
TEST_F(DemonstracaoTest, NamesFollowTheDemosSettingAndASecondRunMakesOnlyTheMissingDatabase) {
  ASSERT_EQ(Executa(), 0);
  // The stations' work areas, where the close writes "Saida.txt".
  for (const char* area : {"Interfac", "Interfac01", "Interfac02", "Interfac03", "Interfac04"})
    EXPECT_TRUE(fs::is_directory(Demo() / area)) << area;
  struct Consulta {
    const char* banco;
    const char* sql;
  };
  const Consulta consultas[] = {
      {"dados", "SELECT '[' || NOME || ']' FROM CLIENTES WHERE TIPO = 5"},
      {"dados", "SELECT '[' || NOME || ']' FROM PEDIDOS"},
      {"dados", "SELECT '[' || PACIENTE || ']' FROM PEDIDOS"},
      {"interfac", "SELECT '[' || NOME || ']' FROM PEDIDOS"},
      {"interfac", "SELECT '[' || PACIENTE || ']' FROM PEDIDOS"},
  };
  size_t vistos = 0;
  for (const auto& c : consultas) {
    SCOPED_TRACE(c.sql);
    const auto textos = Textos(c.banco, c.sql);
    EXPECT_FALSE(textos.empty());
    for (const auto& t : textos) EXPECT_EQ(FormataNome(t), t);
    vistos += textos.size();
  }
  EXPECT_GE(vistos, 12u);
  // The example of the search: the sector typed as shown, formatted, is the stored one.
  EXPECT_EQ(Textos("dados", "SELECT '[' || NOME || ']' FROM PEDIDOS WHERE NOME LIKE '" + FormataNome("UBS CENTRO") +
                                "%'"),
            std::vector<std::string>{"Ubs Centro"});

  // Without the main database, a second run makes it and leaves the other two as they were.
  const std::string interfac = ReadBytes(Banco("interfac")), bkpped = ReadBytes(Banco("BKPPED"));
  const std::string ini = ReadBytes(Demo() / "VELDORIN.INI") + "X=1\r\n";  // a setting changed in the demo
  veldorin::test::WriteBytes(Demo() / "VELDORIN.INI", ini);
  fs::remove(Banco("dados"));
  ASSERT_EQ(Executa(), 0);
  EXPECT_TRUE(fs::exists(Banco("dados")));
  EXPECT_TRUE(ReadBytes(Banco("interfac")) == interfac) << "the interface database was replaced";
  EXPECT_TRUE(ReadBytes(Banco("BKPPED")) == bkpped) << "the backup database was replaced";
  EXPECT_TRUE(ReadBytes(Demo() / "VELDORIN.INI") == ini) << "the settings were rewritten";
}

}  // namespace
}  // namespace veldorin::screens::test
