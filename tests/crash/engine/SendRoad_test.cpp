// The send road in a real child program: an exception raised by a click in a real window is
// reported, logged and mailed through aiosmtpd on loopback; the archive that arrives is opened by
// unzip and Python's zipfile. Faults on the road (the server goes away in the middle of the
// message) leave the log whole and the reporter free for the next exception.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "crash/report/ELogFile.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/crash/delivery/MailPeers.h"
#include "tests/crash/engine/DemoRun.h"
#include "tests/crash/windows/Xvfb.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

using TSendRun = test::TDemoRun;

// Runs the demo's "send" scenario from a private copy, with its temporary folder in the copy's
// folder and the settings given as environment.
TSendRun RunSendDemo(const TempDir& dir, std::map<std::string, std::string> env,
                     const std::string& scenario = "send") {
  fs::create_directories(dir / "tmp");
  env.try_emplace("TMPDIR", (dir / "tmp").string() + "/");
  return test::RunDemoCopy(dir, REPORTER_DEMO, scenario, env, 120);
}

std::string Oracle() { return "/usr/bin/python3 " + ShellQuote((test::SourceDir() / "tests/crash/engine/report_zip.py").string()); }

// `php -S` over a private copy of the receiving page; what it receives lands in Root()/received.
class TReceivingSite final {
 public:
  TReceivingSite() : port_(test::FreeLoopbackPort()) {
    fs::copy(test::SourceDir() / "tests/crash/engine/web", root_.path(), fs::copy_options::recursive);
    server_ = std::make_unique<test::PeerProcess>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "exec php -S 127.0.0.1:" + std::to_string(port_) + " -t " +
                                     ShellQuote(root_.path().string()) + " 2>/dev/null"},
        false);
    if (!test::WaitForListening(port_)) throw std::runtime_error("php -S did not start");
  }
  std::string Url(const std::string& page = "receive.php") const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + page;
  }
  fs::path Received(const std::string& name) const { return root_ / "received" / name; }
  // A file beside the pages, which they may read.
  void Put(const std::string& name) const { test::WriteBytes(root_ / name, ""); }

 private:
  TempDir root_;
  int port_;
  std::unique_ptr<test::PeerProcess> server_;
};

bool Says(const TSendRun& run, const std::string& text) { return run.Errors.find(text) != std::string::npos; }

// A file attached beside the report that another open holds with a write lock stays behind,
// named in the warning; the report and the other files go by mail and by the web alike.
TEST(SendRoadAttachments, AFileThatCannotBeReadStaysBehindAndTheReportGoes) {
  TempDir dir;
  const fs::path out = dir / "mail";
  fs::create_directories(out);
  auto peer = test::StartSmtpPeer(out);
  TReceivingSite site;
  const fs::path locked = dir / "travado.log", other = dir / "anexo.txt";
  test::WriteBytes(locked, "held by another program");
  test::WriteBytes(other, "anexo");
  const int fd = ::open(locked.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  const TSendRun run = RunSendDemo(dir, {{"ZV_SMTP_PORT", std::to_string(peer->port())},
                                         {"ZV_WEB_URL", site.Url()},
                                         {"ZV_ATTACHED_FILES", locked.string() + ";" + other.string()}});
  ::close(fd);
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  EXPECT_TRUE(Says(run, "Cannot read the attached file \"" + locked.string() + "\": the report goes without it."));
  EXPECT_TRUE(Says(run, "message box: The message was sent successfully."));
  ASSERT_TRUE(test::WaitForFile(out / "1.eml"));
  ASSERT_TRUE(fs::exists(site.Received("BugReport.zip")));
  const std::string entries = RunCommand("unzip -Z1 " + ShellQuote(site.Received("BugReport.zip").string())).out;
  EXPECT_NE(entries.find("anexo.txt\n"), std::string::npos) << entries;
  EXPECT_NE(entries.find("reporter_demo.elf\n"), std::string::npos) << entries;
  EXPECT_EQ(entries.find("travado.log"), std::string::npos) << entries;
}

struct TZipCase {
  const char* Name;
  const char* Password;
  const char* Background;
  const char* KeepCopies;
  bool PlantLink;  // what waits at the temporary folder's "Screenshot.png": a link, else a file
};

// The screen may show what the report must not carry: with the box unchecked the archive that
// arrives holds no picture, and none is left behind.
TEST(SendRoadScreenshot, AnUncheckedBoxSendsNoPicture) {
  TempDir dir;
  const fs::path out = dir / "mail";
  fs::create_directories(out);
  auto peer = test::StartSmtpPeer(out);
  const TSendRun run = RunSendDemo(dir, {{"ZV_SMTP_PORT", std::to_string(peer->port())}, {"ZV_SCREENSHOT_BOX", "0"}});
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  ASSERT_TRUE(test::WaitForFile(out / "1.eml"));
  const fs::path zip = dir / "arrived.zip";
  ASSERT_EQ(RunCommand(Oracle() + " mail " + ShellQuote((out / "1.eml").string()) + " " + ShellQuote(zip.string())).exitCode, 0);
  const test::CommandResult listing = RunCommand(Oracle() + " list " + ShellQuote(zip.string()) + " ''");
  ASSERT_EQ(listing.exitCode, 0) << listing.out;
  EXPECT_NE(listing.out.find("reporter_demo.elf "), std::string::npos) << listing.out;
  EXPECT_EQ(listing.out.find("Screenshot.png"), std::string::npos) << listing.out;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    EXPECT_NE(entry.path().extension(), ".png") << entry.path();
}

void PrintTo(const TZipCase& c, std::ostream* out) { *out << c.Name; }

class SendRoadMail : public ::testing::TestWithParam<TZipCase> {};

// One run mails the report to aiosmtpd and uploads it to `php -S`; both receive the same archive.
TEST_P(SendRoadMail, TheReportArrivesAsOneArchiveWithReportXMLAndScreenshot) {
  const TZipCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / "mail";
  fs::create_directories(out);
  auto peer = test::StartSmtpPeer(out);
  TReceivingSite site;
  // Someone else's picture, or a link to a file of the clerk's, at the screenshot's old name in
  // the shared temporary folder: neither is sent, overwritten or followed.
  const fs::path planted = dir / "tmp" / "Screenshot.png", victim = dir / "victim.txt";
  fs::create_directories(dir / "tmp");
  test::WriteBytes(victim, "the clerk's own file");
  if (c.PlantLink)
    fs::create_symlink(victim, planted);
  else
    test::WriteBytes(planted, "a picture planted by another user");
  const TSendRun run = RunSendDemo(dir, {{"ZV_SMTP_PORT", std::to_string(peer->port())},
                                         {"ZV_WEB_URL", site.Url()},
                                         {"ZV_ZIP_PASSWORD", c.Password},
                                         {"ZV_BACKGROUND", c.Background},
                                         {"ZV_KEEP_COPIES", c.KeepCopies}});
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
  ASSERT_TRUE(fs::exists(site.Received("BugReport.zip")));
  EXPECT_EQ(ReadBytes(site.Received("BugReport.zip")), ReadBytes(zip));
  // When asked, the log folder (the program's) keeps a dated copy of what was sent.
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().extension() == ".zip" && entry.path().filename().string().starts_with("BugReport"))
      copies.push_back(entry.path());
  if (*c.KeepCopies) {
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::regex_match(copies[0].filename().string(), std::regex("BugReport__.+__[0-9]{14}\\.zip")))
        << copies[0];
    EXPECT_EQ(ReadBytes(copies[0]), ReadBytes(zip));
  } else {
    EXPECT_TRUE(copies.empty());
  }
  const std::string password = c.Password;
  const std::string unzipPassword = password.empty() ? "" : " -P " + ShellQuote(password);
  EXPECT_EQ(RunCommand("unzip -t" + unzipPassword + " " + ShellQuote(zip.string()) + " >/dev/null").exitCode, 0);
  const test::CommandResult listing =
      RunCommand(Oracle() + " list " + ShellQuote(zip.string()) + " " + ShellQuote(password));
  ASSERT_EQ(listing.exitCode, 0) << listing.out;
  EXPECT_NE(listing.out.find("Screenshot.png "), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("reporter_demo.xml "), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("reporter_demo.elf "), std::string::npos) << listing.out;
  const fs::path picture = dir / "Screenshot.png";
  RunCommand("unzip -p" + unzipPassword + " " + ShellQuote(zip.string()) + " Screenshot.png > " +
             ShellQuote(picture.string()));
  EXPECT_EQ(RunCommand("pngcheck -q " + ShellQuote(picture.string())).exitCode, 0);
  EXPECT_EQ(ReadBytes(victim), "the clerk's own file");
  EXPECT_EQ(fs::is_symlink(planted), c.PlantLink);
  if (!c.PlantLink) {
    EXPECT_EQ(ReadBytes(planted), "a picture planted by another user");
  }
  // The screenshot was the report's own: in a folder of its own, for the owner only.
  std::smatch shot;
  ASSERT_TRUE(std::regex_search(run.Errors, shot, std::regex("screenshot: (.+) file ([0-7]+) folder ([0-7]+)\n")));
  EXPECT_EQ(fs::path(shot[1].str()).parent_path().parent_path(), dir / "tmp");
  EXPECT_EQ(fs::path(shot[1].str()).filename(), "Screenshot.png");
  EXPECT_EQ(shot[2].str(), "100600");
  EXPECT_EQ(shot[3].str(), "40700");
  const fs::path xml = dir / "reporter_demo.xml";
  RunCommand("unzip -p" + unzipPassword + " " + ShellQuote(zip.string()) + " reporter_demo.xml > " +
             ShellQuote(xml.string()));
  EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(xml.string())).exitCode, 0);
  // The report in the archive is the one the log keeps.
  const std::string logged = TLogFile::FromText(run.Entries[0] + "\r\n\r\n\r\n").GetFieldValue("2.6", 0);
  EXPECT_NE(listing.out.find("Falha no botão de teste"), std::string::npos);
  EXPECT_NE(listing.out.find(logged), std::string::npos) << logged;
  // The road leaves no temporary file behind (Qt keeps its runtime folder there).
  for (const auto& entry : fs::directory_iterator(dir / "tmp"))
    EXPECT_TRUE(entry.path().filename() == "runtime-root" || entry.path() == planted) << entry.path();
}

const TZipCase kZipCases[] = {
    {"plain", "", "", "", false},
    {"password_kept_copy", "s3nha-çá", "", "1", true},
    {"background", "fechado", "1", "", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, SendRoadMail, ::testing::ValuesIn(kZipCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A small tmpfs, filled up, as the temporary folder; unmounted at the end.
class TFullTemp final {
 public:
  explicit TFullTemp(const fs::path& at) : at_(at) {
    fs::create_directories(at_);
    mounted_ = RunCommand("mount -t tmpfs -o size=64k tmpfs " + ShellQuote(at_.string()) + " 2>/dev/null").exitCode == 0;
    if (mounted_) RunCommand("dd if=/dev/zero of=" + ShellQuote((at_ / "fill").string()) + " bs=4k 2>/dev/null");
  }
  ~TFullTemp() {
    if (mounted_) RunCommand("umount " + ShellQuote(at_.string()));
  }
  TFullTemp(const TFullTemp&) = delete;
  TFullTemp& operator=(const TFullTemp&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

struct TFaultCase {
  const char* Name;
  const char* Background;
  bool DropFirstMail;  // the server goes away in the middle of the first report's data
  bool WebRefused;     // the web road points at a port where nothing listens
  bool DiskFull;       // the temporary folder has no room
};

void PrintTo(const TFaultCase& c, std::ostream* out) { *out << c.Name; }

class SendRoadFaults : public ::testing::TestWithParam<TFaultCase> {};

// Two exceptions, one after the other. Every failed road is told to the user, the log keeps both
// reports, and the second exception is reported and sent as usual: the reporter is free again.
TEST_P(SendRoadFaults, AFailedRoadIsToldAndLeavesTheLogWholeAndTheReporterFree) {
  const TFaultCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / "mail";
  fs::create_directories(out);
  std::unique_ptr<TFullTemp> full;
  if (c.DiskFull) {
    full = std::make_unique<TFullTemp>(dir / "tmp");
    if (!full->Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  auto peer = test::StartSmtpPeer(out);
  std::map<std::string, std::string> env = {{"ZV_SMTP_PORT", std::to_string(peer->port())},
                                            {"ZV_BACKGROUND", c.Background}};
  env["ZV_RECIPIENTS"] = c.DropFirstMail ? "drop@veldorin.test|suporte@veldorin.test"
                                         : "suporte@veldorin.test|suporte@veldorin.test";
  if (c.WebRefused) env["ZV_WEB_URL"] = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/receive.php";
  const TSendRun run = RunSendDemo(dir, env);
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  EXPECT_TRUE(Says(run, "program goes on"));
  EXPECT_EQ(run.Entries.size(), 2u);
  const std::string failed = "message box: Sorry, sending the message didn't work.";
  const std::string sent = "message box: The message was sent successfully.";
  std::vector<std::string> told;
  for (std::size_t at = run.Errors.find("message box: "); at != std::string::npos;
       at = run.Errors.find("message box: ", at + 1))
    told.push_back(run.Errors.substr(at, run.Errors.find('\n', at) - at));
  const bool secondFails = c.WebRefused || c.DiskFull;
  std::vector<std::string> expected{failed, secondFails ? failed : sent};
  // Background sends run side by side: their results may come in either order.
  if (*c.Background) {
    std::sort(told.begin(), told.end());
    std::sort(expected.begin(), expected.end());
  }
  EXPECT_EQ(told, expected);
  // Mail that could go went; the mail road does not run without the report's files.
  const int mails = c.DiskFull ? 0 : c.DropFirstMail ? 1 : 2;
  if (mails > 0) {
    ASSERT_TRUE(test::WaitForFile(out / (std::to_string(mails) + ".eml")));
  }
  EXPECT_FALSE(fs::exists(out / (std::to_string(mails + 1) + ".eml")));
}

const TFaultCase kFaultCases[] = {
    {"mail_dropped", "", true, false, false},
    {"mail_dropped_background", "1", true, false, false},
    {"web_refused", "", false, true, false},
    {"web_refused_background", "1", false, true, false},
    {"temp_full", "", false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, SendRoadFaults, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct THostileCase {
  const char* Name;
  const char* Peer;        // the behaviour of hostile_peer.py
  const char* Road;        // "mail", or the web mode ("1" HTTP upload, "3" FTP, "6" the tracker)
  const char* Background;
  const char* Told;        // what the warning says
};

void PrintTo(const THostileCase& c, std::ostream* out) { *out << c.Name; }

class SendRoadHostilePeer : public ::testing::TestWithParam<THostileCase> {};

// A peer that trickles, floods or never answers ends each send within its bound with the road's
// error; memory stays small, the second exception gets its dialog (the lock is free again) and
// the program ends normally. The bounds are shortened to 2 s for the test.
TEST_P(SendRoadHostilePeer, EndsEachSendWithinItsBoundAndLeavesTheReporterFree) {
  const THostileCase& c = GetParam();
  TempDir dir;
  test::PeerProcess peer({"/usr/bin/python3", (test::SourceDir() / "tests/crash/delivery/hostile_peer.py").string(),
                          c.Peer},
                         true);
  std::map<std::string, std::string> env = {{"VELDORIN_TEST_SEND_TIMEOUT_MS", "2000"},
                                            {"ZV_BACKGROUND", c.Background},
                                            {"ZV_RECIPIENTS", "suporte@veldorin.test|suporte@veldorin.test"}};
  const std::string road = c.Road;
  if (road == "mail") {
    env["ZV_SMTP_PORT"] = std::to_string(peer.port());
  } else {
    env["ZV_WEB_MODE"] = road;
    const std::string scheme = road == "3" ? "ftp" : "http";
    env["ZV_WEB_URL"] = scheme + "://127.0.0.1:" + std::to_string(peer.port()) + (road == "6" ? "/mantis" : "/receive.php");
    env["ZV_WEB_USER"] = "zv";
  }
  const auto start = std::chrono::steady_clock::now();
  const TSendRun run = RunSendDemo(dir, env);
  const auto took = std::chrono::steady_clock::now() - start;
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  EXPECT_TRUE(Says(run, "program goes on"));
  // Two reports of 2 s bounds each, and the program's start and end.
  EXPECT_LT(took, std::chrono::seconds(30));
  std::size_t dialogs = 0, failures = 0;
  for (std::size_t at = run.Errors.find("dialog: "); at != std::string::npos; at = run.Errors.find("dialog: ", at + 1))
    ++dialogs;
  const std::string failed = "message box: Sorry, sending the message didn't work.";
  for (std::size_t at = run.Errors.find(failed); at != std::string::npos; at = run.Errors.find(failed, at + 1))
    ++failures;
  EXPECT_EQ(dialogs, 2u);
  EXPECT_EQ(failures, 2u);
  EXPECT_TRUE(Says(run, c.Told)) << c.Told;
  EXPECT_EQ(run.Errors.find('\0'), std::string::npos);
  std::smatch peak;
  ASSERT_TRUE(std::regex_search(run.Errors, peak, std::regex("peak memory: ([0-9]+) kB")));
  EXPECT_LT(std::stol(peak[1]), 100L * 1024);
}

const THostileCase kHostileCases[] = {
    {"smtp_trickle", "smtp-trickle", "mail", "", "[SMTP] Socket timeout."},
    {"smtp_trickle_background", "smtp-trickle", "mail", "1", "[SMTP] Socket timeout."},
    {"smtp_flood", "smtp-flood", "mail", "", "[SMTP] Error into \"recv\": \"A reply line is longer than 512 bytes.\""},
    {"smtp_nul", "smtp-nul", "mail", "", "554 fora\\x00de\\x00servico"},
    {"http_trickle", "http-trickle", "1", "", "HTTP error code: 12002 (The request has timed out.)"},
    {"http_endless", "http-endless", "1", "", "HTTP error code: 12152 (The answer of 127.0.0.1 is longer than"},
    {"http_endless_tracker", "http-endless", "6", "", "Error Code: 12152\r\nError Message: \"The answer of 127.0.0.1"},
    {"http_silent_background", "http-silent", "1", "1", "HTTP error code: 12002 (The request has timed out.)"},
    {"ftp_silent", "http-silent", "3", "", "FTP error code: 12002 (The request has timed out.)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SendRoadHostilePeer, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The desktop's mail programs as stubs that record their arguments (NUL-separated) and end with
// the exit code asked for.
class TMailStubs final {
 public:
  TMailStubs(const std::string& emailExit) {
    for (const char* program : {"xdg-email", "xdg-open"}) {
      const fs::path stub = bin_ / program;
      std::ofstream(stub) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > " << ShellQuote((bin_ / program).string() + ".args")
                          << "\nexit " << (std::string(program) == "xdg-email" ? emailExit : "0") << "\n";
      fs::permissions(stub, fs::perms::owner_all);
    }
  }
  std::string Path() const { return bin_.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""); }
  std::vector<std::string> Args(const std::string& program) const {
    const fs::path file = bin_ / (program + ".args");
    const std::string raw = fs::exists(file) ? ReadBytes(file) : "";
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t at; (at = raw.find('\0', start)) != std::string::npos; start = at + 1)
      args.push_back(raw.substr(start, at - start));
    return args;
  }

 private:
  TempDir bin_;
};

// The mail client's composer gets the archive, which outlives the send because the user sends
// it later, and goes at the program's next start; when no composer opens, the "mailto:" handler
// gets the report text instead. Either way the user is told the mail program has the message.
TEST(SendRoadMailClient, TheComposerGetsALastingArchiveOrTheMailtoHandlerTheReport) {
  for (const bool composerOpens : {true, false}) {
    SCOPED_TRACE(composerOpens ? "composer" : "mailto");
    TempDir dir;
    TMailStubs stubs(composerOpens ? "0" : "3");
    const TSendRun run = RunSendDemo(dir, {{"ZV_MAIL_MODE", "1"}, {"PATH", stubs.Path()}});
    SCOPED_TRACE(run.Errors);
    ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
    EXPECT_TRUE(Says(run, "message box: The message was handed to the mail program."));
    EXPECT_FALSE(Says(run, "sent successfully"));
    const std::vector<std::string> email = stubs.Args("xdg-email");
    ASSERT_GE(email.size(), 8u);
    EXPECT_EQ(email[5], "--attach");
    EXPECT_EQ(email.back(), "suporte@veldorin.test");
    const std::vector<std::string> mailto = stubs.Args("xdg-open");
    if (composerOpens) {
      EXPECT_TRUE(fs::path(email[6]).filename() == "BugReport.zip");
      EXPECT_EQ(RunCommand("unzip -t " + ShellQuote(email[6]) + " >/dev/null").exitCode, 0);
      EXPECT_TRUE(mailto.empty());
      // The next start removes the copy; a desk that still runs keeps its own.
      const fs::path running = dir / "tmp" / ("ZorvakMail." + std::to_string(::getpid()) + ".abcdef");
      fs::create_directories(running);
      const TSendRun next = RunSendDemo(dir, {}, "caught");
      EXPECT_FALSE(fs::exists(fs::path(email[6]).parent_path())) << email[6];
      EXPECT_TRUE(fs::exists(running));
    } else {
      EXPECT_FALSE(fs::exists(email[6]));
      ASSERT_EQ(mailto.size(), 1u);
      EXPECT_TRUE(mailto[0].starts_with("mailto:suporte@veldorin.test?Subject=Relat%C3%B3rio%20de%20erro&Body=")) << mailto[0];
      EXPECT_NE(mailto[0].find("Falha%20no%20bot%C3%A3o%20de%20teste"), std::string::npos);
    }
  }
}

// The fake tracker pages over `php -S`, seeded with a tracker that knows the project.
class TTrackerSite final {
 public:
  TTrackerSite() : port_(test::FreeLoopbackPort()) {
    fs::copy(test::SourceDir() / "tests/crash/delivery/web", root_.path(), fs::copy_options::recursive);
    std::ofstream(root_ / "state.json") << "{\"user\": \"zv\", \"password\": \"s3nha\", \"projects\": "
                                           "[\"Outro\", \"Veldorin\"], \"search_project\": \"Veldorin\", "
                                           "\"refuse_attachment\": false, \"bugs\": [], \"posts\": []}";
    server_ = std::make_unique<test::PeerProcess>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "exec php -S 127.0.0.1:" + std::to_string(port_) + " -t " +
                                     ShellQuote(root_.path().string()) + " " +
                                     ShellQuote((root_ / "router.php").string()) + " 2>/dev/null"},
        false);
    if (!test::WaitForListening(port_)) throw std::runtime_error("php -S did not start");
  }
  std::string Url(const std::string& tracker) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + tracker;
  }
  // A value of the tracker's state by its JSON path ("bugs.0.title").
  std::string State(const std::string& path) const {
    return Python("v=s\ntry:\n for k in sys.argv[2].split('.'): v=v[int(k)] if isinstance(v,list) else v[k]\n"
                  "except (IndexError,KeyError): v=''\nprint(v,end='')",
                  path);
  }
  // Sets a value of the tracker's state by its JSON path ("bugs.0.status").
  void SetState(const std::string& path, const std::string& value) const {
    Python("*keys,last=sys.argv[2].split('.')\nv=s\nfor k in keys: v=v[int(k)] if isinstance(v,list) else v[k]\n"
           "v[last]=sys.argv[3]\njson.dump(s,open(sys.argv[1],'w'))",
           ShellQuote(path) + " " + ShellQuote(value));
  }
  // The name of the file posted as `field` to `page`, as the tracker kept it.
  std::string PostedFile(const std::string& page, const std::string& field) const {
    return Python("print(''.join(p['files'][sys.argv[3]]['filename'] for p in s['posts'] if p['page']==sys.argv[2] "
                  "and sys.argv[3] in p['files']),end='')",
                  page + " " + ShellQuote(field));
  }

 private:
  std::string Python(const std::string& code, const std::string& args) const {
    return RunCommand("/usr/bin/python3 -c " + ShellQuote("import json,sys\ns=json.load(open(sys.argv[1]))\n" + code) +
                      " " + ShellQuote((root_ / "state.json").string()) + " " + args)
        .out;
  }

  TempDir root_;
  int port_;
  std::unique_ptr<test::PeerProcess> server_;
};

// The tracker road files a new bug for the report, titled with the exception's class and error
// id, with the archive attached.
TEST(SendRoadTracker, ANewErrorIsFiledAsANewBugWithTheArchive) {
  TempDir dir;
  TTrackerSite site;
  const TSendRun run = RunSendDemo(dir, {{"ZV_WEB_URL", site.Url("mantis")},
                                         {"ZV_WEB_MODE", "6"},
                                         {"ZV_WEB_USER", "zv"},
                                         {"ZV_WEB_PASSWORD", "s3nha"}});
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  EXPECT_TRUE(Says(run, "message box: The message was sent successfully."));
  ASSERT_EQ(run.Entries.size(), 1u);
  const std::string errorId = TLogFile::FromText(run.Entries[0] + "\r\n\r\n\r\n").GetFieldValue("2.7", 0);
  EXPECT_TRUE(std::regex_match(site.State("bugs.0.title"),
                               std::regex("\\[v.* - 1\\]: Exception \\(" + errorId + "\\)")))
      << site.State("bugs.0.title");
  EXPECT_EQ(site.State("bugs.0.project"), "Veldorin");
  EXPECT_EQ(site.State("bugs.1.title"), "");
  EXPECT_EQ(site.PostedFile("bug_report.php", "file"), "BugReport.zip");
}

struct TProgressCase {
  const char* Name;
  const char* Background;
  const char* Place;  // where the window stands
  bool XDisplay;      // on an X server of the test's own with a window manager, else offscreen
};

void PrintTo(const TProgressCase& c, std::ostream* out) { *out << c.Name; }

class SendRoadProgressWindow : public ::testing::TestWithParam<TProgressCase> {};

// While a slow receiver takes the report, the send-progress window is up: centred for a send the
// user waits for, in the corner for a background one; its status follows the send, and it is gone
// before the result is told.
TEST_P(SendRoadProgressWindow, ShowsWhileTheReportGoesAndClosesAtTheEnd) {
  const TProgressCase& c = GetParam();
  TempDir dir;
  TReceivingSite site;
  std::map<std::string, std::string> env = {{"ZV_WEB_URL", site.Url("slow.php")}, {"ZV_BACKGROUND", c.Background}};
  std::unique_ptr<TXvfb> x;
  std::unique_ptr<TWindowManager> manager;
  // On X the window is also looked for from outside the program, as a user's desktop sees it.
  std::atomic<bool> running{true}, seenFromOutside{false};
  std::thread looker;
  if (c.XDisplay) {
    x = std::make_unique<TXvfb>();
    ASSERT_FALSE(x->Display().empty());
    manager = std::make_unique<TWindowManager>(x->Display());
    ASSERT_TRUE(manager->Running()) << "openbox did not start: " << manager->Output();
    env["QT_QPA_PLATFORM"] = "xcb";
    env["DISPLAY"] = x->Display();
    // The receiver holds its answer, and so the window, until it is seen.
    site.Put("look");
    looker = std::thread([&] {
      while (running && !seenFromOutside) {
        if (!RunCommand("DISPLAY=" + x->Display() + " xdotool search --onlyvisible --name '^Send\\.$' 2>/dev/null")
                 .out.empty()) {
          seenFromOutside = true;
          site.Put("seen");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  const TSendRun run = RunSendDemo(dir, env);
  running = false;
  if (looker.joinable()) looker.join();
  if (c.XDisplay) {
    EXPECT_TRUE(seenFromOutside);
  }
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  const std::string shown = std::string("progress window: Send. ") + c.Place + "\n";
  const std::size_t up = run.Errors.find(shown);
  ASSERT_NE(up, std::string::npos);
  EXPECT_EQ(run.Errors.find("progress window: Send.", up + 1), std::string::npos) << "one window for one try";
  const std::size_t sending = run.Errors.find("progress status: Message 1/1: Sending message...", up);
  const std::size_t gone = run.Errors.find("progress window: gone", up);
  EXPECT_NE(sending, std::string::npos);
  EXPECT_NE(gone, std::string::npos);
  EXPECT_LT(sending, gone);
  // The whole archive went up before the receiver answered.
  const std::size_t full = run.Errors.find("progress bar: 100\n", up);
  EXPECT_LT(full, gone);
  EXPECT_TRUE(Says(run, "message box: The message was sent successfully."));
  EXPECT_FALSE(Says(run, "message box over the progress window"));
  EXPECT_TRUE(fs::exists(site.Received("BugReport.zip")));
}

const TProgressCase kProgressCases[] = {{"at_once", "", "centred", false},
                                        {"in_background", "1", "corner", false},
                                        {"at_once_on_x", "", "centred", true},
                                        {"in_background_on_x", "1", "corner", true}};

INSTANTIATE_TEST_SUITE_P(Cases, SendRoadProgressWindow, ::testing::ValuesIn(kProgressCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TNoConnectionCase {
  const char* Name;
  const char* Background;
};

void PrintTo(const TNoConnectionCase& c, std::ostream* out) { *out << c.Name; }

class SendRoadNoConnection : public ::testing::TestWithParam<TNoConnectionCase> {};

// A tracker connection that cannot be made ends the try as the tracker's warning: nothing leaves
// the send road, the user is told the send failed and the program goes on. The warning names the
// address of the exception being sent, as the report does, on the send thread too.
TEST_P(SendRoadNoConnection, ATrackerConnectionThatCannotBeMadeStaysInTheRoad) {
  TempDir dir;
  const TSendRun run = RunSendDemo(dir, {{"ZV_WEB_URL", "http:///mantis"},
                                         {"ZV_WEB_MODE", "6"},
                                         {"ZV_WEB_USER", "zv"},
                                         {"ZV_BACKGROUND", GetParam().Background}});
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  EXPECT_TRUE(Says(run, "[WARNING] - Code: ewTracker"));
  EXPECT_TRUE(Says(run, "Error Message: \"Cannot create an HTTP connection with the host: "));
  EXPECT_TRUE(Says(run, "message box: Sorry, sending the message didn't work."));
  EXPECT_FALSE(Says(run, "sent successfully"));
  EXPECT_TRUE(Says(run, "program goes on"));
  ASSERT_EQ(run.Entries.size(), 1u);
  std::smatch warned;
  ASSERT_TRUE(std::regex_search(run.Errors, warned, std::regex("\\[WARNING\\] - Code: ewTracker - Address: ([0-9A-F]+) ")));
  const std::string reported = TLogFile::FromText(run.Entries[0] + "\r\n\r\n\r\n").GetFieldValue("2.2", 0);
  EXPECT_EQ(warned[1].str(), reported);
  EXPECT_NE(reported.find_first_not_of('0'), std::string::npos) << reported;
}

const TNoConnectionCase kNoConnectionCases[] = {{"at_once", ""}, {"in_background", "1"}};

INSTANTIATE_TEST_SUITE_P(Cases, SendRoadNoConnection, ::testing::ValuesIn(kNoConnectionCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TClosedBugCase {
  const char* Name;
  const char* ProgressWindow;  // delivery switch 0
};

void PrintTo(const TClosedBugCase& c, std::ostream* out) { *out << c.Name; }

class SendRoadClosedBug : public ::testing::TestWithParam<TClosedBugCase> {};

// The tracker refuses a report of a bug it has closed: nothing is posted, and the user is told so,
// with a progress window or without one, never that the message was sent.
TEST_P(SendRoadClosedBug, TheUserIsToldTheBugIsClosedNotThatTheMessageWasSent) {
  TTrackerSite site;
  const std::map<std::string, std::string> env = {{"ZV_WEB_URL", site.Url("mantis")},
                                                  {"ZV_WEB_MODE", "6"},
                                                  {"ZV_WEB_USER", "zv"},
                                                  {"ZV_WEB_PASSWORD", "s3nha"},
                                                  {"ZV_PROGRESS_WINDOW", GetParam().ProgressWindow}};
  // The same program in the same place makes the same error id; its log goes, so the second
  // report is no repeat of a logged one.
  TempDir dir;
  const TSendRun filed = RunSendDemo(dir, env);
  ASSERT_TRUE(Says(filed, "message box: The message was sent successfully.")) << filed.Errors;
  ASSERT_NE(site.State("bugs.0.title"), "");
  site.SetState("bugs.0.status", "90");
  fs::remove(fs::path(dir / fs::path(REPORTER_DEMO).filename()).replace_extension(".elf"));
  const TSendRun run = RunSendDemo(dir, env);
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Status;
  EXPECT_TRUE(Says(run, "message box: These BUG is just closed.\r\nContact the program support to obtain an update."));
  EXPECT_FALSE(Says(run, "sent successfully"));
  EXPECT_EQ(site.State("bugs.1.title"), "");
  EXPECT_EQ(site.State("bugs.0.status"), "90");
}

const TClosedBugCase kClosedBugCases[] = {{"with_progress_window", "1"}, {"without_progress_window", "0"}};

INSTANTIATE_TEST_SUITE_P(Cases, SendRoadClosedBug, ::testing::ValuesIn(kClosedBugCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TErrorCountCase {
  const char* Name;
  const char* Mode;
  int Clicks;       // the clicks that were handled before the program ended
  std::size_t Logged;
  int ExitCode;
};

void PrintTo(const TErrorCountCase& c, std::ostream* out) { *out << c.Name; }

class ErrorCountAction : public ::testing::TestWithParam<TErrorCountCase> {};

// Three errors within a minute end the program when the error-count action is on; the third
// report is in the log before it ends.
TEST_P(ErrorCountAction, TooManyErrorsInAMinuteEndTheProgramOnlyWhenAsked) {
  const TErrorCountCase& c = GetParam();
  TempDir dir;
  const TSendRun run = RunSendDemo(dir, {{"ZV_ERROR_MODE", c.Mode}}, "errors");
  SCOPED_TRACE(run.Errors);
  ASSERT_TRUE(WIFEXITED(run.Status)) << run.Status;
  EXPECT_EQ(WEXITSTATUS(run.Status), c.ExitCode);
  EXPECT_EQ(run.Entries.size(), c.Logged);
  EXPECT_TRUE(Says(run, "click " + std::to_string(c.Clicks) + " done"));
  EXPECT_FALSE(Says(run, "click " + std::to_string(c.Clicks + 1) + " done"));
}

INSTANTIATE_TEST_SUITE_P(Modes, ErrorCountAction,
                         ::testing::Values(TErrorCountCase{"off", "0", 5, 5, 0}, TErrorCountCase{"terminate", "1", 2, 3, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace veldorin::crash
