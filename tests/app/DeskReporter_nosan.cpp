// The desk with its crash reporter running: an exception at start-up reaches the reporter, which
// writes the report to the log beside the program, shows the message in its classic dialog, and
// the program ends with the code of its main block; with mail configured, the report the user
// lets go arrives at a real SMTP server (aiosmtpd on loopback) with the call stack that names the
// failing routine.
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
#include "crash/engine/EDispatcher.h"
#include "crash/component/ExceptionLog.h"
#include "crash/core/ECore.h"
#include "crash/windows/EClassicDialog.h"
#include "crash/report/ELogFile.h"
#include "platform/win/Cp1252.h"
#include "tests/crash/delivery/MailPeers.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestInstallation.h"

namespace veldorin::app {
namespace {

namespace fs = std::filesystem;

// Answers the reporter's classic dialog once the program's application object exists, with
// "Don't Send" (1001) or "Send Error Report" (1000), keeping the message the dialog showed.
class TClassicDialogAnswer final {
 public:
  explicit TClassicDialogAnswer(int button = 1001) : button_(button), watcher_([this] { Watch(); }) {}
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
      QTest::mouseClick(static_cast<QPushButton*>(dialog->Control(button_)), Qt::LeftButton);
    }
    QTimer::singleShot(20, qApp, [this] { Poll(); });
  }

  const int button_;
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
  const std::string mensagem = "Valor inválido em " + (install.Folder() / "VELDORIN.INI").string() +
                               ", configuração \"COR DE FUNDO DAS TELAS\": 'azul' não é um número inteiro válido";
  EXPECT_EQ(answer.Message(), mensagem);

  ASSERT_TRUE(fs::exists(log));
  const crash::TLogFile file(log.string(), true);
  ASSERT_EQ(file.GetCount(), 1);
  EXPECT_EQ(file.GetFieldValue("2.5", 0), "EConvertError");
  EXPECT_EQ(file.GetFieldValue("2.6", 0), mensagem + ".");
  EXPECT_NE(file.Entries()[0].find("LeConfiguracoes"), std::string::npos);
  fs::remove(log);
}

TEST(DeskReporter, WithMailConfiguredTheReportTheUserLetsGoArrivesAtTheMailServer) {
  const fs::path log = fs::path(crash::GetApplicationFileName()).replace_extension(".elf");
  fs::remove(log);
  test::TempDir dir;
  auto peer = test::StartSmtpPeer(dir.path());
  crash::TExceptionLog reporter;
  crash::TZorvakModuleOptions& options = crash::CurrentZorvakLogOptions();
  options.SetMailDeliveryKind(2);
  options.SetSMTPHost("127.0.0.1");
  options.SetSMTPPort(static_cast<std::uint16_t>(peer->port()));
  options.SetMailRecipients("suporte@farmacia.test");
  options.SetMailSubject("Erro na mesa de requisições");
  // The user lets the report go in the classic dialog.
  TClassicDialogAnswer answer(1000);
  test::TestInstallation install(test::Settings{{"COR DE FUNDO DAS TELAS", "azul"}});
  static char name[] = "veldorin";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(ProgramaPrincipal(1, argv), 1);
  EXPECT_EQ(answer.Answered(), 1);

  ASSERT_TRUE(test::WaitForFile(dir / "1.eml"));
  const auto facts = test::ReadFacts(dir / "1.txt");
  EXPECT_EQ(test::Fact(facts, "subject"), "Erro na mesa de requisições");
  EXPECT_EQ(test::FactValues(facts, "rcpt"), std::vector<std::string>{"suporte@farmacia.test"});
  const auto attachments = test::FactValues(facts, "attachment");
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_TRUE(attachments[0].starts_with("BugReport.zip\t"));
  // The archive holds the report as the log keeps it, call stack and all.
  const fs::path zip = dir / "BugReport.zip";
  const std::string save = "/usr/bin/python3 -c 'import email,email.policy,sys;"
                           "m=email.message_from_binary_file(open(sys.argv[1],\"rb\"),policy=email.policy.default);"
                           "open(sys.argv[2],\"wb\").write(next(m.iter_attachments()).get_payload(decode=True))' ";
  ASSERT_EQ(test::RunCommand(save + test::ShellQuote((dir / "1.eml").string()) + " " +
                             test::ShellQuote(zip.string())).exitCode, 0);
  const std::string mailed = test::RunCommand("unzip -p " + test::ShellQuote(zip.string()) + " '*.elf'").out;
  EXPECT_NE(mailed.find("LeConfiguracoes"), std::string::npos);
  // The log keeps its text in the Windows code page.
  EXPECT_NE(mailed.find(win::Utf8ToCp1252("'azul' não é um número inteiro válido.")), std::string::npos);
  ASSERT_TRUE(fs::exists(log));
  EXPECT_EQ(crash::TLogFile(log.string(), true).GetCount(), 1);
  fs::remove(log);
}

}  // namespace
}  // namespace veldorin::app
