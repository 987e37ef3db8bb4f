// The send road in a real child program: an exception raised by a click in a real window is
// reported, logged and mailed through aiosmtpd on loopback; the archive that arrives is opened by
// unzip and Python's zipfile. Faults on the road (the server goes away in the middle of the
// message) leave the log whole and the reporter free for the next exception.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "crash/report/ELogFile.h"
#include "tests/crash/delivery/MailPeers.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

struct TSendRun {
  int Status = 0;
  std::string Errors;
  std::vector<std::string> Entries;
};

// Runs the demo's "send" scenario from a private copy, with its temporary folder in the copy's
// folder and the settings given as environment.
TSendRun RunSendDemo(const TempDir& dir, const std::map<std::string, std::string>& env) {
  const fs::path program = dir / "reporter_demo";
  fs::copy_file(REPORTER_DEMO, program, fs::copy_options::overwrite_existing);
  fs::create_directories(dir / "tmp");
  std::string vars = "QT_QPA_PLATFORM=offscreen TMPDIR=" + ShellQuote((dir / "tmp").string() + "/");
  for (const auto& [name, value] : env) vars += " " + name + "=" + ShellQuote(value);
  const fs::path errors = dir / "stderr.txt";
  const std::string command = "cd " + ShellQuote(dir.path().string()) + " && " + vars + " timeout 120 " +
                              ShellQuote(program.string()) + " send 2>" + ShellQuote(errors.string()) +
                              " >/dev/null";
  TSendRun run;
  run.Status = std::system(command.c_str());
  run.Errors = fs::exists(errors) ? ReadBytes(errors) : "";
  const fs::path log = dir / "reporter_demo.elf";
  if (fs::exists(log)) run.Entries = TLogFile(log.string(), true).Entries();
  return run;
}

std::string Oracle() { return "/usr/bin/python3 " + ShellQuote((test::SourceDir() / "tests/crash/capture/report_zip.py").string()); }

bool Says(const TSendRun& run, const std::string& text) { return run.Errors.find(text) != std::string::npos; }

struct TZipCase {
  const char* Name;
  const char* Password;
  const char* Background;
};

class SendRoadMail : public ::testing::TestWithParam<TZipCase> {};

TEST_P(SendRoadMail, TheReportArrivesAsOneArchiveWithReportXMLAndScreenshot) {
  const TZipCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / "mail";
  fs::create_directories(out);
  auto peer = test::StartSmtpPeer(out);
  const TSendRun run = RunSendDemo(dir, {{"ZV_SMTP_PORT", std::to_string(peer->port())},
                                         {"ZV_ZIP_PASSWORD", c.Password},
                                         {"ZV_BACKGROUND", c.Background}});
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  EXPECT_TRUE(Says(run, "message box: The message was sent successfully."));
  EXPECT_TRUE(Says(run, "program goes on"));
  ASSERT_EQ(run.Entries.size(), 1u);
  ASSERT_TRUE(test::WaitForFile(out / "1.eml"));
  const auto facts = test::ReadFacts(out / "1.txt");
  EXPECT_EQ(test::Fact(facts, "defects"), "0");
  EXPECT_EQ(test::FactValues(facts, "rcpt"), std::vector<std::string>{"suporte@veldorin.test"});

  const fs::path zip = dir / "arrived.zip";
  ASSERT_EQ(RunCommand(Oracle() + " mail " + ShellQuote((out / "1.eml").string()) + " " + ShellQuote(zip.string())).exitCode, 0);
  const std::string password = c.Password;
  const std::string unzipPassword = password.empty() ? "" : " -P " + ShellQuote(password);
  EXPECT_EQ(RunCommand("unzip -t" + unzipPassword + " " + ShellQuote(zip.string()) + " >/dev/null").exitCode, 0);
  const test::CommandResult listing =
      RunCommand(Oracle() + " list " + ShellQuote(zip.string()) + " " + ShellQuote(password));
  ASSERT_EQ(listing.exitCode, 0) << listing.out;
  EXPECT_NE(listing.out.find("Screenshot.png "), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("reporter_demo.xml "), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("reporter_demo.elf "), std::string::npos) << listing.out;
  // The report in the archive is the one the log keeps.
  const std::string logged = TLogFile::FromText(run.Entries[0] + "\r\n\r\n\r\n").GetFieldValue("2.6", 0);
  EXPECT_NE(listing.out.find("Falha no botão de teste"), std::string::npos);
  EXPECT_NE(listing.out.find(logged), std::string::npos) << logged;
  // The road leaves no temporary file behind (Qt keeps its runtime folder there).
  for (const auto& entry : fs::directory_iterator(dir / "tmp"))
    EXPECT_EQ(entry.path().filename(), "runtime-root");
}

const TZipCase kZipCases[] = {
    {"plain", "", ""},
    {"password", "s3nha-çá", ""},
    {"background", "fechado", "1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SendRoadMail, ::testing::ValuesIn(kZipCases),
                         [](const auto& info) { return std::string(info.param.Name); });

class SendRoadFaults : public ::testing::TestWithParam<const char*> {};

// The server drops the first report in the middle of its data; the user is told, the log keeps
// it, and the second exception is reported and mailed as usual.
TEST_P(SendRoadFaults, AServerGoneMidMessageLeavesTheLogWholeAndTheReporterFree) {
  TempDir dir;
  const fs::path out = dir / "mail";
  fs::create_directories(out);
  auto peer = test::StartSmtpPeer(out);
  const TSendRun run = RunSendDemo(dir, {{"ZV_SMTP_PORT", std::to_string(peer->port())},
                                         {"ZV_RECIPIENTS", "drop@veldorin.test|suporte@veldorin.test"},
                                         {"ZV_BACKGROUND", GetParam()}});
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  EXPECT_TRUE(Says(run, "message box: Sorry, sending the message didn't work."));
  EXPECT_TRUE(Says(run, "message box: The message was sent successfully."));
  EXPECT_LT(run.Errors.find("didn't work"), run.Errors.find("sent successfully"));
  EXPECT_TRUE(Says(run, "program goes on"));
  EXPECT_EQ(run.Entries.size(), 2u);
  ASSERT_TRUE(test::WaitForFile(out / "1.eml"));
  EXPECT_FALSE(fs::exists(out / "2.eml"));
  EXPECT_EQ(test::FactValues(test::ReadFacts(out / "1.txt"), "rcpt"),
            std::vector<std::string>{"suporte@veldorin.test"});
}

INSTANTIATE_TEST_SUITE_P(Modes, SendRoadFaults, ::testing::Values("", "1"),
                         [](const auto& info) { return std::string(*info.param ? "background" : "inline"); });

}  // namespace
}  // namespace veldorin::crash
