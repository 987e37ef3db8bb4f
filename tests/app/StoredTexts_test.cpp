// The desk's stored options, read back from the program file as the reporter reads them: the
// clerk's windows speak Portuguese, the report keeps its own labels for the people who read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "crash/core/EOptions.h"
#include "crash/core/ETexts.h"
#include "crash/report/EElfFile.h"
#include "crash/report/EModuleData.h"
#include "tests/support/Command.h"
#include "tools/TextsFile.h"

namespace veldorin::app {
namespace {

TEST(DeskStoredOptions, CarryTheClerksPortugueseTextsAndTheReportsOwnLabels) {
  const auto resource = crash::ReadElfSection(VELDORIN_DESK_PROGRAM, "ZVDATA");
  ASSERT_TRUE(resource.has_value());
  crash::TZorvakModuleOptions stored("veldorin");
  crash::TModuleDataLoad how;
  how.ReadOptions = [&](std::span<const std::uint8_t> stream, std::uint16_t version) -> std::optional<std::size_t> {
    std::istringstream in(std::string(stream.begin(), stream.end()));
    stored.SetDataVersion(version);
    if (!stored.LoadFromStream(in)) return std::nullopt;
    return static_cast<std::size_t>(in.tellg());
  };
  ASSERT_TRUE(crash::LoadFromResource(*resource, how).Valid);

  crash::TZorvakModuleOptions expected("veldorin");
  std::string error;
  ASSERT_TRUE(tools::ReadTextsFile((test::SourceDir() / "app/TextosRelator.txt").string(), expected, error)) << error;
  const auto& defaults = crash::DefaultCustomizedTexts();
  for (int i = 0; i < static_cast<int>(crash::kCustomizedTextCount); ++i)
    EXPECT_EQ(stored.GetCustomizedText(i), expected.GetCustomizedText(i)) << "text " << i;

  // What the clerk meets: the dialogs, the request for the steps, the sending and its results,
  // the e-mail check.
  for (int i : {0, 2, 3, 4, 5, 7, 9, 11, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                110, 111, 112, 113, 114, 115, 116, 117, 121, 122, 123, 124, 144, 145, 146, 147, 156, 157})
    EXPECT_NE(stored.GetCustomizedText(i), defaults[static_cast<std::size_t>(i)]) << "text " << i << " left in English";
  EXPECT_EQ(stored.GetCustomizedText(35), "&Enviar relatório de erro");
  EXPECT_EQ(stored.GetCustomizedText(36), "&Não enviar");
  // The report's labels, its tables' columns and thread headers stay as the report defines them.
  for (int i = 37; i <= 109; ++i) EXPECT_EQ(stored.GetCustomizedText(i), defaults[static_cast<std::size_t>(i)]) << i;
  for (int i = 126; i <= 143; ++i) EXPECT_EQ(stored.GetCustomizedText(i), defaults[static_cast<std::size_t>(i)]) << i;
  for (int i : {6, 8, 10, 12, 14, 16}) EXPECT_EQ(stored.GetCustomizedText(i), defaults[static_cast<std::size_t>(i)]) << i;
}

TEST(DeskStoredOptions, ATextsFileWithABrokenLineIsRefused) {
  for (const char* line : {"abc", "158=fora", "-1=x", "12x=y"}) {
    const auto path = std::filesystem::temp_directory_path() / "veldorin-texts-test.txt";
    {
      std::ofstream out(path);
      out << "# comentário\n3=Ocorreu um erro\n" << line << "\n";
    }
    crash::TZorvakModuleOptions options("veldorin");
    std::string error;
    EXPECT_FALSE(tools::ReadTextsFile(path.string(), options, error)) << line;
    EXPECT_NE(error.find(":3:"), std::string::npos) << error;
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace veldorin::app
