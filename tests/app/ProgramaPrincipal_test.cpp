#include "app/ProgramaPrincipal.h"

#include <gtest/gtest.h>


#include "data/TDM4.h"
#include "data/TDM5.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestInstallation.h"

namespace veldorin::app {
namespace {

int RunMainBlock() {
  static char name[] = "veldorin";
  char* argv[] = {name, nullptr};
  return ProgramaPrincipal(1, argv);
}

TEST(ProgramaPrincipal, WithoutTheSettingsFileTheMessageShowsOnceAndTheProgramEnds) {
  test::TestInstallation install;
  std::filesystem::remove(install.Folder() / "VELDORIN.INI");
  test::ScriptedDialogs dialogs;
  dialogs.Expect("Arquivo VELDORIN.INI não encontrado. Execute o programa Plovenar.exe para criá-lo.");
  data::DM4 = nullptr;
  EXPECT_EQ(RunMainBlock(), 0);
  EXPECT_EQ(data::DM4, nullptr);  // it ended inside the first data module's creation
}

TEST(ProgramaPrincipal, ANonNumericColourReachesTheExceptionHandling) {
  test::TestInstallation install(test::Settings{{"COR DE FUNDO DAS TELAS", "azul"}});
  test::ScriptedDialogs dialogs;
  dialogs.Expect("Valor inválido em " + (install.Folder() / "VELDORIN.INI").string() +
                 ", configuração \"COR DE FUNDO DAS TELAS\": 'azul' não é um número inteiro válido");
  EXPECT_EQ(RunMainBlock(), 1);
}

// The main block creates the requisition form; a company number that fails its check digits
// ends the program with its message and a failure code before anything else of the screen runs.
TEST(ProgramaPrincipal, TheMainFormChecksTheCompanyAndEndsTheProgram) {
  test::TestInstallation install;
  {
    data::TDM5 dm5;
    dm5.Create();
    dm5.SQLConnection5.ExecuteDirect("UPDATE DADOSGER SET CNPJ = '12345678000196'");
  }
  test::ScriptedDialogs dialogs;
  dialogs.Expect("Não conseguir acessar a tabela TIPODOC no SNGPC2.");
  dialogs.Expect("CNPJ da empresa inválido. Favor corrigir.\r\nCNPJ: 12345678000196");
  EXPECT_EQ(RunMainBlock(), 1);
}

// Started without one of its databases, or without the server's address, the desk says once, in
// Portuguese, which database it tried and where, and ends with its code: no driver error, no
// screen without a login.
TEST(ProgramaPrincipal, WithoutADatabaseOneMessageNamesItAndTheProgramEnds) {
  struct Caso {
    const char* nome;
    std::string mensagem;
  };
  const std::string fim = "\r\nO programa será encerrado.";
  const std::string sem_arquivo = "\r\nO arquivo do banco de dados não existe ou não pode ser aberto nesse servidor.";
  const Caso casos[] = {
      {"main", "Não foi possível abrir o banco de dados principal.\r\nServidor: 127.0.0.1\r\nArquivo: "
               "C:\\veldorin\\dados\\veldorin.bd" + sem_arquivo + fim},
      {"interface", "Não foi possível abrir o banco de dados da área de trabalho.\r\nServidor: 127.0.0.1\r\nArquivo: "
                    "C:\\veldorin\\interfac\\veldorin.bd" + sem_arquivo + fim},
      {"no address", "Não foi possível abrir o banco de dados principal.\r\nServidor: (não informado)\r\nArquivo: "
                     "C:\\veldorin\\dados\\veldorin.bd\r\nO endereço do servidor não foi informado: preencha \"IP DO "
                     "SERVIDOR CENTRAL\" em VELDORIN.INI." + fim},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    test::TestInstallation install(std::string(c.nome) == "no address"
                                       ? test::Settings{{"IP DO SERVIDOR CENTRAL", ""}}
                                       : test::Settings{});
    if (std::string(c.nome) == "main") std::filesystem::remove(install.MainDatabase());
    if (std::string(c.nome) == "interface") std::filesystem::remove(install.InterfaceDatabase());
    test::ScriptedDialogs dialogs;
    dialogs.Expect(c.mensagem);
    EXPECT_EQ(RunMainBlock(), 1);
    EXPECT_EQ(dialogs.Shown().size(), 1u);
  }
}

}  // namespace
}  // namespace veldorin::app
