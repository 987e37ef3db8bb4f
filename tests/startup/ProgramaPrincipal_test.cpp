/*
 * Tests ProgramaPrincipal, the program's main block, on a TestInstallation, either called directly
 * through RunMainBlock or as the built binary. Without the settings file, the message shows once
 * and the call returns 0 before DM4 is set. A non-numeric colour returns 1 after its message is
 * shown. The binary, copied into the installation and started from another folder, must print a
 * "-> file" line for each of the three databases.
 */
#include "startup/main/ProgramaPrincipal.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/TDM4.h"
#include "tests/support/Command.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestInstallation.h"

namespace veldorin::startup {
namespace {

int RunMainBlock() {
  // argv entries are non-const char*, so the name sits in a static writable array, and argv ends
  // with nullptr as main's argv does.
  static char name[] = "veldorin";
  char* argv[] = {name, nullptr};
  return ProgramaPrincipal(1, argv);
}

TEST(ProgramaPrincipal, WithoutTheSettingsFileTheMessageShowsOnceAndTheProgramEnds) {
  test::TestInstallation install;
  std::filesystem::remove(install.Folder() / "VELDORIN.INI");
  test::ScriptedDialogs dialogs;
  dialogs.Expect("Arquivo VELDORIN.INI não encontrado. Execute o programa Plovenar.exe para criá-lo.");
  // Reset first so the check afterwards shows DM4 was never assigned during this run.
  data::DM4 = nullptr;
  EXPECT_EQ(RunMainBlock(), 0);
  EXPECT_EQ(data::DM4, nullptr);  // it ended inside the first data module's creation
}

TEST(ProgramaPrincipal, ANonNumericColourReachesTheExceptionHandling) {
  test::TestInstallation install(test::Settings{{"COR DE FUNDO DAS TELAS", "azul"}});
  test::ScriptedDialogs dialogs;
  dialogs.Expect("'azul' is not a valid integer value");
  EXPECT_EQ(RunMainBlock(), 1);
}

// The real program, started from its own folder, reaches every database of the installation.
TEST(ProgramaPrincipal, TheProgramStartsOnAnInstallationAndOpensItsConnections) {
  test::TestInstallation install;
  auto exe = std::filesystem::path(std::getenv("VELDORIN_BINARY_DIR")) / "startup/veldorin";
  std::filesystem::copy_file(exe, install.Folder() / "veldorin");
  // cd / makes the working folder differ from the program's folder, the offscreen platform lets Qt
  // run without a display, and stderr is discarded so only stdout is searched.
  auto r = test::RunCommand("cd / && QT_QPA_PLATFORM=offscreen VELDORIN_DB_EMBEDDED=1 " +
                            test::ShellQuote((install.Folder() / "veldorin").string()) + " 2>/dev/null");
  EXPECT_EQ(r.exitCode, 0);
  for (auto file : {install.MainDatabase(), install.InterfaceDatabase(), install.BackupDatabase()})
    EXPECT_NE(r.out.find("-> " + file.string()), std::string::npos) << r.out;
}

}  // namespace
}  // namespace veldorin::startup
