// The desk with its crash reporter running: an exception at start-up reaches the reporter, which
// writes the report to the log beside the program, shows the message, and the program ends with
// the code of its main block.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/ProgramaPrincipal.h"
#include "crash/capture/ExceptionLog.h"
#include "crash/core/ECore.h"
#include "crash/report/ELogFile.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestInstallation.h"

namespace veldorin::app {
namespace {

namespace fs = std::filesystem;

TEST(DeskReporter, ABrokenSettingAtStartUpIsReportedLoggedAndEndsTheProgram) {
  const fs::path log = fs::path(crash::GetApplicationFileName()).replace_extension(".elf");
  fs::remove(log);
  crash::TExceptionLog reporter;
  test::TestInstallation install(test::Settings{{"COR DE FUNDO DAS TELAS", "azul"}});
  test::ScriptedDialogs dialogs;
  dialogs.Expect("'azul' is not a valid integer value");
  static char name[] = "veldorin";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(ProgramaPrincipal(1, argv), 1);

  ASSERT_TRUE(fs::exists(log));
  const crash::TLogFile file(log.string(), true);
  ASSERT_EQ(file.GetCount(), 1);
  EXPECT_EQ(file.GetFieldValue("2.5", 0), "veldorin::win::EConvertError");
  EXPECT_EQ(file.GetFieldValue("2.6", 0), "'azul' is not a valid integer value.");
  EXPECT_NE(file.Entries()[0].find("LeConfiguracoes"), std::string::npos);
  fs::remove(log);
}

}  // namespace
}  // namespace veldorin::app
