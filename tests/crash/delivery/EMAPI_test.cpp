// The mail-client and mailto roads with stub xdg-email and xdg-open programs on the PATH that
// record their arguments (NUL-separated) and end with the exit code the test asks for.
#include "crash/delivery/EMAPI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "crash/core/EInternalError.h"
#include "crash/delivery/EMailProgram.h"
#include "crash/delivery/EShellMail.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

// Each test gets stub xdg-email and xdg-open scripts in `bin`, placed first on PATH. The stubs
// write their arguments to `dir`/<program>.args. STUB_SLEEP and STUB_EXIT, which default to 0, set
// how long a stub runs and its exit code.
class MailClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearInternalWarning();
    for (const char* program : {"xdg-email", "xdg-open"}) {
      const auto stub = bin / program;
      // "$0" is recorded first, and Args drops it. Each argument ends with a NUL, so empty
      // arguments survive.
      test::WriteBytes(stub, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > " +
                                 ShellQuote((dir / program).string() + ".args") +
                                 "\nsleep ${STUB_SLEEP:-0}\nexit ${STUB_EXIT:-0}\n");
      // owner_all includes the execute bit the stub needs to be run from PATH.
      fs::permissions(stub, fs::perms::owner_all);
    }
    oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The stubs go ahead of the old PATH so that they are found before any real program of the
    // same name.
    setenv("PATH", (bin.path().string() + ":" + oldPath).c_str(), 1);
    unsetenv("STUB_EXIT");
    unsetenv("STUB_SLEEP");
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    unsetenv("STUB_EXIT");
    unsetenv("STUB_SLEEP");
  }
  // The arguments the stub got, without its own name.
  std::vector<std::string> Args(const std::string& program) const {
    const std::string raw = test::ReadBytes(dir / (program + ".args"));
    std::vector<std::string> args;
    std::size_t start = 0;
    // Every piece ends with a NUL, so the loop takes each one and leaves no partial tail.
    for (std::size_t at; (at = raw.find('\0', start)) != std::string::npos; start = at + 1)
      args.push_back(raw.substr(start, at - start));
    if (!args.empty()) args.erase(args.begin());
    return args;
  }

  test::TempDir dir, bin;
  std::string oldPath;
};

TEST_F(MailClientTest, TheComposerGetsSubjectBodyAndAttachmentsWhole) {
  test::WriteBytes(dir / "Relatório de erro.zip", "zip");
  test::WriteBytes(dir / "Screenshot.png", "png");
  // The empty entry and the file that does not exist are dropped from the attachments.
  const std::vector<std::string> list = {(dir / "Relatório de erro.zip").string(), "",
                                         (dir / "não existe.txt").string()};
  const std::vector<std::string> array = {(dir / "Screenshot.png").string()};
  const std::string body = "Olá,\r\nsegue o relatório da exceção.\r\n-- \r\nFarmácia";
  ASSERT_TRUE(SendMAPIMessage("suporte@example.test; outro@example.test",
                              "Erro na requisição\r\nnº 12", body, &list, array));
  // The CRLF in the subject becomes one blank, while the body passes unchanged. The array's
  // attachments come before the list's, and the recipients are split at "; ".
  EXPECT_EQ(Args("xdg-email"),
            (std::vector<std::string>{"--utf8", "--subject", "Erro na requisição nº 12", "--body",
                                      body, "--attach", (dir / "Screenshot.png").string(),
                                      "--attach", (dir / "Relatório de erro.zip").string(),
                                      "suporte@example.test", "outro@example.test"}));
  EXPECT_EQ(LastInternalWarning().Code, TWarningCode::None);

  // The internal-error report's call: the attachments as one text.
  ASSERT_TRUE(SendMAPIMail("suporte@example.test", "Probably internal bug", "",
                           (dir / "Screenshot.png").string() + ";" + (dir / "x").string()));
  EXPECT_EQ(Args("xdg-email"),
            (std::vector<std::string>{"--utf8", "--subject", "Probably internal bug", "--body", "",
                                      "--attach", (dir / "Screenshot.png").string(),
                                      "suporte@example.test"}));
}

TEST_F(MailClientTest, FailuresOfTheMailClientAreWarnings) {
  struct Case {
    const char* what;
    const char* exitCode;
    const char* sleep;
    bool onPath;
    bool sent;
    std::string warning;
  };
  // Exit code 3 and a failed exec of a program missing from PATH each give a MAPI warning with its
  // own text and a false result. A stub that is still sleeping after the wait counts as sent, with
  // no warning.
  const std::vector<Case> cases = {
      {"no mail client configured", "3", "0", true, false,
       "Cannot send the MAPI message. (\"xdg-email\" ended with exit code 3)"},
      {"program missing", "0", "0", false, false,
       "Cannot open the MAPI dll. (\"xdg-email\": No such file or directory)"},
      {"composer still open after the wait", "0", "5", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearInternalWarning();
    setenv("STUB_EXIT", c.exitCode, 1);
    setenv("STUB_SLEEP", c.sleep, 1);
    // `dir` holds only .args files, so with it as PATH no xdg-email can be found.
    setenv("PATH", c.onPath ? (bin.path().string() + ":" + oldPath).c_str() : dir.path().c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendMAPIMessage("a@example.test", "s", "b", nullptr, {}, 300), c.sent);
    // Even with a 5-second stub the call must return within 2 seconds, so it does not wait for the
    // program to end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    const TInternalWarning w = LastInternalWarning();
    EXPECT_EQ(w.Code, c.warning.empty() ? TWarningCode::None : TWarningCode::MAPI);
    EXPECT_EQ(w.Text, c.warning);
  }
}

TEST_F(MailClientTest, TheMailtoHandlerGetsAnURLThatDecodesToTheMail) {
  const std::string subject = "Relatório: ação & 100% ?";
  const std::string body = "Linha 1\r\nLinha \"2\" + mais";
  ASSERT_TRUE(SendShellMailTo("suporte@example.test", subject, body, "Relatório completo", "/var/log/desk.elf"));
  const std::vector<std::string> args = Args("xdg-open");
  ASSERT_EQ(args.size(), 1u);
  // The handler gets one argument, a mailto URL with the subject percent-encoded from UTF-8.
  EXPECT_TRUE(args[0].starts_with("mailto:suporte@example.test?Subject=Relat%C3%B3rio%3A%20a")) << args[0];
  const auto decoded = test::RunCommand(
      "/usr/bin/python3 -c " +
          ShellQuote("import sys, urllib.parse as u\n"
                     "q = u.parse_qs(u.urlsplit(sys.stdin.read()).query, keep_blank_values=True)\n"
                     "sys.stdout.write(q['Subject'][0] + '|' + q['Body'][0])"),
      args[0]);
  // The report is appended to the body after three CRLFs.
  EXPECT_EQ(decoded.out, subject + "|" + body + "\r\n\r\n\r\nRelatório completo");

  // A report too long for one argument is cut between characters, and its last line says so and
  // where the whole report is.
  struct TCutCase {
    const char* Name;
    const char* WholeReportFile;
    const char* LastLine;
  };
  const TCutCase cuts[] = {
      {"kept in the log", "/home/ana/Relatórios/desk.elf",
       "[The report was cut here: a mail link holds at most 100000 characters. The whole report is in "
       "\"/home/ana/Relatórios/desk.elf\".]"},
      {"in no file", "",
       "[The report was cut here: a mail link holds at most 100000 characters. The whole report was not kept in a "
       "file.]"},
  };
  std::string huge;
  while (huge.size() < 300000) huge += "ação ";
  for (const TCutCase& c : cuts) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(SendShellMailTo("a@example.test", "s", "b", huge, c.WholeReportFile));
    const std::string url = Args("xdg-open").at(0);
    // kMailtoURLLimit caps the whole URL.
    EXPECT_LE(url.size(), kMailtoURLLimit);
    // With errors='strict', Python fails on a cut inside a UTF-8 sequence. The head must keep over
    // 20000 characters of the body and report, and the last paragraph must be the notice.
    const auto cut = test::RunCommand(
        "/usr/bin/python3 -c " +
            ShellQuote("import sys, urllib.parse as u\n"
                       "b = u.parse_qs(u.urlsplit(sys.stdin.read()).query, errors='strict')['Body'][0]\n"
                       "head, _, last = b.rpartition('\\r\\n\\r\\n')\n"
                       "print(len(head) > 20000 and head.startswith('b\\r\\n\\r\\n\\r\\nação ação'))\n"
                       "sys.stdout.write(last)"),
        url);
    EXPECT_EQ(cut.out, std::string("True\n") + c.LastLine);
  }
  // A body that fits goes whole, without the line.
  ASSERT_TRUE(SendShellMailTo("a@example.test", "s", "b", "curto", "/var/log/desk.elf"));
  // "curto" fits, so the notice, whose text contains "cut", is absent.
  EXPECT_EQ(Args("xdg-open").at(0).find("cut"), std::string::npos);

  ClearInternalWarning();
  // A failing xdg-open gives false and a ShellMail warning naming its exit code.
  setenv("STUB_EXIT", "4", 1);
  EXPECT_FALSE(SendShellMailTo("a@example.test", "s", "b", "", ""));
  EXPECT_EQ(LastInternalWarning().Code, TWarningCode::ShellMail);
  EXPECT_EQ(LastInternalWarning().Text, "\"xdg-open\" ended with exit code 4");
}

// A mail program that outlives the wait is reaped in the background and told of when it ends
// (the composer's copies go then); one that ends within the wait is not.
TEST(MailProgram, AProgramThatOutlivesTheWaitIsToldOfWhenItEnds) {
  std::atomic<int> told{0};
  // `quick` ends well inside its wait, so its callback must never run.
  const TMailProgramRun quick = RunMailProgram({"true"}, 2000, [&] { ++told; });
  EXPECT_EQ(quick.State, TMailProgramRun::TState::Exited);
  const TMailProgramRun slow = RunMailProgram({"sleep", "0.3"}, 20, [&] { ++told; });
  EXPECT_EQ(slow.State, TMailProgramRun::TState::StillRunning);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (told.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // After the first call the test waits a little longer, so a second, unexpected call would also
  // be counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(told.load(), 1);
}

TEST(MailtoText, EscapesAllButLettersDigitsAndHyphen) {
  // The underscore, CR and LF are escaped with upper-case hex.
  EXPECT_EQ(URLEncodeMailText("a b-c_9\r\n"), "a%20b-c%5F9%0D%0A");
  EXPECT_EQ(URLEncodeMailText("ç"), "%C3%A7");
  // A byte that is not valid UTF-8 is read as Windows-1252 and written out as the UTF-8 of "ç".
  EXPECT_EQ(URLEncodeMailText("\xe7"), "%C3%A7");  // a Windows-1252 text
}

}  // namespace
}  // namespace veldorin::crash
