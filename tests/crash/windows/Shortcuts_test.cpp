// The Alt shortcuts of each reporter window, in every text set the program ships: the built-in
// texts and each texts file in app/. Two controls of one window on the same letter make Alt+letter
// only move the focus between them, so a following Enter may press the wrong one (the end of
// the program instead of the send box).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeySequence>
#include <filesystem>
#include <map>
#include <vector>

#include "crash/windows/EClassicDialog.h"
#include "crash/windows/EExceptionDialog.h"
#include "crash/windows/ERequestDialog.h"
#include "tests/crash/windows/UiApp.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"
#include "tools/TextsFile.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;

// The shipped sets: "" for the built-in texts, else a texts file.
std::vector<fs::path> TextSets() {
  std::vector<fs::path> sets{fs::path()};
  for (const auto& entry : fs::directory_iterator(test::SourceDir() / "app"))
    if (entry.path().filename().string().starts_with("Textos") && entry.path().extension() == ".txt")
      sets.push_back(entry.path());
  return sets;
}

// Each shortcut letter of the window's buttons and boxes that may show, with the texts on it.
std::map<QString, QStringList> Shortcuts(const QWidget& window) {
  std::map<QString, QStringList> letters;
  for (const QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
    if (b->isHidden()) continue;
    const QKeySequence key = QKeySequence::mnemonic(b->text());
    if (!key.isEmpty()) letters[key.toString()] << b->text();
  }
  return letters;
}

std::string Clashes(const std::map<QString, QStringList>& letters) {
  std::string out;
  for (const auto& [key, texts] : letters)
    if (texts.size() > 1) out += key.toStdString() + ": " + texts.join(" | ").toStdString() + "\n";
  return out;
}

TEST(Shortcuts, EveryWindowsShortcutsAreDistinctInEveryShippedTextSet) {
  test::UiApp();
  test::TempDir dir;
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  const std::vector<fs::path> sets = TextSets();
  ASSERT_GE(sets.size(), 2u) << "the desk's texts file";
  for (const fs::path& set : sets) {
    // Terminate and Restart are the two faces of one button.
    for (std::uint8_t finalAction : {1, 2}) {
      TZorvakModuleOptions options("veldorin");
      std::string error;
      if (!set.empty()) {
        ASSERT_TRUE(tools::ReadTextsFile(set.string(), options, error)) << error;
      }
      // Every control that can show: sending, screenshot, copy box, Details, custom button,
      // Terminate, the steps box.
      options.SetMailDeliveryKind(2);
      options.SetDeliverySwitches(0x51);
      options.SetLogSwitches(0x32);
      options.SetDialogOptions(static_cast<std::uint16_t>(options.DialogOptions() | 1u | 2u | 4u | 8u | 0x80u |
                                                          0x100u | 0x200u));
      options.SetFinalAction(finalAction);
      options.SetTerminateThreshold(0);
      TDialogInput input;
      input.Options = &options;
      input.Message = "Falha";
      input.ProcessedCount = 1;
      const std::string name = (set.empty() ? std::string("built-in texts") : set.filename().string()) +
                               ", final action " + std::to_string(finalAction);
      TDialogState state;
      state.Send = true;
      TExceptionDialogWindow detailed(input, state, false);
      const auto detailedKeys = Shortcuts(detailed);
      EXPECT_EQ(Clashes(detailedKeys), "") << name << ", detailed dialog";
      EXPECT_GE(detailedKeys.size(), 7u) << name;  // OK, Terminate, Details, custom, three boxes
      TClassicDialogWindow classic(input, state);
      const auto classicKeys = Shortcuts(classic);
      EXPECT_EQ(Clashes(classicKeys), "") << name << ", classic dialog";
      EXPECT_GE(classicKeys.size(), 3u) << name;
      TRequestDialogWindow request(input, state);
      EXPECT_EQ(Clashes(Shortcuts(request)), "") << name << ", request dialog";
    }
  }
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace veldorin::crash
