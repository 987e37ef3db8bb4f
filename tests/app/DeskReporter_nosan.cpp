// The desk with its crash reporter running: an exception at start-up reaches the reporter, which
// writes the report to the log beside the program, shows the message in its classic dialog, and
// the program ends with the code of its main block.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/ProgramaPrincipal.h"
#include "crash/capture/ExceptionLog.h"
#include "crash/core/ECore.h"
#include "crash/delivery/ui/EClassicDialog.h"
#include "crash/report/ELogFile.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestInstallation.h"

namespace veldorin::app {
namespace {

namespace fs = std::filesystem;

// Answers the reporter's classic dialog with "Don't Send" once the program's application object
// exists, keeping the message the dialog showed.
class TClassicDialogAnswer final {
 public:
  TClassicDialogAnswer() : watcher_([this] { Watch(); }) {}
  ~TClassicDialogAnswer() {
    stop_ = true;
    watcher_.join();
  }
  std::string Message() {
    std::lock_guard guard(lock_);
    return message_;
  }
  int Answered() const { return answered_; }

 private:
  void Watch() {
    while (!stop_ && !QCoreApplication::instance()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [this] { Poll(); }, Qt::QueuedConnection);
  }
  // GUI thread.
  void Poll() {
    if (auto* dialog = dynamic_cast<crash::TClassicDialogWindow*>(QApplication::activeModalWidget())) {
      {
        std::lock_guard guard(lock_);
        message_ = static_cast<QPlainTextEdit*>(dialog->Control(103))->toPlainText().toStdString();
      }
      ++answered_;
      QTest::mouseClick(static_cast<QPushButton*>(dialog->Control(1001)), Qt::LeftButton);
    }
    QTimer::singleShot(20, qApp, [this] { Poll(); });
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::mutex lock_;
  std::string message_;
  std::thread watcher_;
};

TEST(DeskReporter, ABrokenSettingAtStartUpIsReportedLoggedAndEndsTheProgram) {
  const fs::path log = fs::path(crash::GetApplicationFileName()).replace_extension(".elf");
  fs::remove(log);
  crash::TExceptionLog reporter;
  test::TestInstallation install(test::Settings{{"COR DE FUNDO DAS TELAS", "azul"}});
  test::ScriptedDialogs dialogs;
  TClassicDialogAnswer answer;
  static char name[] = "veldorin";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(ProgramaPrincipal(1, argv), 1);
  EXPECT_EQ(answer.Answered(), 1);
  EXPECT_EQ(answer.Message(), "'azul' is not a valid integer value");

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
