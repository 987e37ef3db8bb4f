// The pieces of the send road and of the error page that stand alone: the page built from the
// template, the CGI header, the attachment zip (read back by unzip), the dated copies kept in the
// log folder, the progress helpers as a window sees them, and a web try repeated as a Retry does
// (to `php -S` on loopback).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "crash/sending/ESendBugReport.h"
#include "crash/sending/ESendWebReport.h"
#include "crash/engine/EWebErrorPage.h"
#include "crash/engine/EZorvakLogEvents.h"
#include "crash/core/EInternalError.h"
#include "tests/crash/delivery/MailPeers.h"
#include "tests/support/Command.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

const std::regex kPageId("<!-- ZorvakLog ID: [0-9A-F]{8} -->$");

struct TPageCase {
  const char* Template;
  const char* Page;  // without the ID comment
};

TEST(WebErrorPage, TheTemplateTakesTheMessageWhereverItsPlaceholderIsAndHowEverItIsWritten) {
  const TPageCase cases[] = {
      {"<html><head><title>T</title></head><body><%HTML_TAG%></body></html>",
       "<html><head><title>T</title></head><body>M&amp;M</body></html>"},
      {"<title>T</title><p><%html_tag%></p><p><%Html_Tag%></p>", "<title>T</title><p>M&amp;M</p><p>M&amp;M</p>"},
      // No title: one with customized text 3 goes in front.
      {"<body><%HTML_TAG%></body>", "<title>Error occurred</title><body>M&amp;M</body>"},
      {"<TITLE>x</TITLE><%HTML_TAG%>", "<TITLE>x</TITLE>M&amp;M"},
      // Blank (control characters count as blanks): the default template.
      {" \r\n\t ", "<html><head><title>Error</title></head><body>M&amp;M</body></html>"},
      // No placeholder: the page is the template as it stands.
      {"<title>T</title>fixo", "<title>T</title>fixo"},
  };
  for (const TPageCase& c : cases) {
    SCOPED_TRACE(c.Template);
    TZorvakModuleOptions options("x");
    options.SetHTMLPageTemplate(c.Template);
    const std::string page = ShowWebErrorPage(options, "M&M", false);
    ASSERT_TRUE(std::regex_search(page, kPageId)) << page;
    EXPECT_EQ(page.substr(0, page.size() - LastWebPageId().size()), c.Page);
    EXPECT_TRUE(page.ends_with(LastWebPageId()));
  }
}

TEST(WebErrorPage, TheMessageIsWrittenAsHTML) {
  EXPECT_EQ(HTMLEncode("a<b> & \"c\" 'd'"), "a&lt;b&gt; &amp; &quot;c&quot; &#39;d&#39;");
  EXPECT_EQ(HTMLEncode("x  y\r\nz\nw"), "x&nbsp; y<br>z<br>w");
  TZorvakModuleOptions options("x");
  const std::string withButton = ShowWebErrorPage(options, "m", true);
  EXPECT_NE(withButton.find("m<br><input type=button value=\"Ok\" OnClick=\"history.go(-1)\""), std::string::npos);
}

TEST(WebErrorPage, TheCgiHeaderHasFourLinesThenABlankOneAndCountsBytes) {
  const std::string page = "<p>requisição</p>";  // 17 characters, 19 bytes
  EXPECT_EQ(WebErrorPageHeader(page),
            "Status: 500 Error\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 19\r\nContent:\r\n\r\n");
}

TEST(WebErrorPage, WriteTextFileMakesTheFolderAndSaysWhetherItWrote) {
  TempDir dir;
  EXPECT_TRUE(WriteTextFile("página", (dir / "a/b/p.html").string()));
  EXPECT_EQ(test::ReadBytes(dir / "a/b/p.html"), "página");
  fs::create_directories(dir / "pasta");
  EXPECT_FALSE(WriteTextFile("x", (dir / "pasta").string()));
}

TEST(AttachmentZip, EveryExistingFileGoesInUnderItsOwnNameAndMissingOnesAreDropped) {
  TempDir dir;
  std::ofstream(dir / "relatorio.elf") << "relatório\r\n";
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "sub/tela.png") << "png";
  const std::string zip = (dir / "BugReport.zip").string();
  ASSERT_TRUE(ZipAttachedFiles(zip, "", {(dir / "relatorio.elf").string(), (dir / "falta.txt").string(),
                                         (dir / "sub/tela.png").string()}));
  const test::CommandResult listing = RunCommand("unzip -Z1 " + ShellQuote(zip));
  EXPECT_EQ(listing.out, "relatorio.elf\ntela.png\n");
  EXPECT_EQ(RunCommand("unzip -t " + ShellQuote(zip) + " >/dev/null").exitCode, 0);
  // Nothing to pack: no archive.
  const std::string none = (dir / "none.zip").string();
  EXPECT_TRUE(ZipAttachedFiles(none, "", {}));
  EXPECT_FALSE(fs::exists(none));
}

// Runs `body` in a child process; as root the child first becomes "nobody", so that a file of
// another user with mode 600 is as unreadable to it as to a desk's user. The child's exit code.
int RunAsAnotherUser(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be read gets no entry and is named; the report and every other file go.
TEST(AttachmentZip, AFileThatCannotBeReadIsLeftOutAndNamedAndTheRestGoes) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);  // the other user writes the zip here
  struct Case {
    const char* name;
    bool entry;  // in the zip
    bool named;  // in the list of files left out
  };
  const Case cases[] = {
      {"relatorio.elf", true, false},
      {"travado.log", false, true},    // another open holds a write lock on it
      {"privado.txt", false, true},    // mode 600 of another user
      {"sumiu.txt", false, false},     // gone before the zip: dropped, as a missing file is
      {"crescendo.log", true, false},  // another program keeps writing it
      {"tela.png", true, false},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) {
    files.push_back((dir / c.name).string());
    if (std::string(c.name) != "sumiu.txt") test::WriteBytes(dir / c.name, std::string("conteúdo de ") + c.name);
    if (c.entry) fs::permissions(dir / c.name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  fs::permissions(dir / "privado.txt", fs::perms::owner_read | fs::perms::owner_write);
  if (::getuid() != 0) fs::permissions(dir / "privado.txt", fs::perms::none);
  const int locked = ::open((dir / "travado.log").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(locked, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(locked, F_OFD_SETLK, &lock), 0);
  test::PeerProcess writer({"/bin/sh", "-c", "while :; do echo linha >> " + ShellQuote((dir / "crescendo.log").string()) + "; done"},
                           false);
  const std::string zip = (dir / "BugReport.zip").string();
  const fs::path unreadFile = dir / "unread.txt";
  const int code = RunAsAnotherUser([&] {
    std::vector<std::string> unread;
    if (!ZipAttachedFiles(zip, "", files, &unread)) return 1;
    std::ofstream out(unreadFile);
    for (const std::string& f : unread) out << fs::path(f).filename().string() << "\n";
    return out ? 0 : 2;
  });
  ::close(locked);
  ASSERT_EQ(code, 0);
  std::string entries, named;
  for (const Case& c : cases) {
    if (c.entry) entries += std::string(c.name) + "\n";
    if (c.named) named += std::string(c.name) + "\n";
  }
  EXPECT_EQ(test::ReadBytes(unreadFile), named);
  // Info-ZIP reads the archive whole, and each entry holds what the file held.
  EXPECT_EQ(RunCommand("unzip -Z1 " + ShellQuote(zip)).out, entries);
  EXPECT_EQ(RunCommand("unzip -t " + ShellQuote(zip) + " >/dev/null").exitCode, 0);
  EXPECT_EQ(RunCommand("unzip -p " + ShellQuote(zip) + " relatorio.elf").out, "conteúdo de relatorio.elf");
  EXPECT_TRUE(RunCommand("unzip -p " + ShellQuote(zip) + " crescendo.log").out.starts_with("conteúdo de crescendo.log"));
}

// A log folder holding the dated copies of `computer` for December 1st to `days`.
fs::path LogFolderWithCopies(const TempDir& dir, const char* computer, int days) {
  const fs::path folder = dir / "logs";
  fs::create_directories(folder);
  for (int day = 1; day <= days; ++day) {
    char name[64];
    std::snprintf(name, sizeof name, "BugReport__%s__202612%02d120000.zip", computer, day);
    std::ofstream(folder / name) << day;
  }
  return folder;
}

// The names in a folder, sorted.
std::vector<std::string> SortedNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AttachmentZip, TheLogFolderKeepsTheTenNewestDatedCopiesAndNoOtherZipIsTouched) {
  TempDir dir;
  const fs::path folder = LogFolderWithCopies(dir, "PC", 11);
  // The oldest is read-only; another program's archive lies beside them.
  fs::permissions(folder / "BugReport__PC__20261201120000.zip", fs::perms::owner_read);
  std::ofstream(folder / "Aaa.zip") << "keep";
  std::ofstream(dir / "BugReport.zip") << "new";
  KeepZipCopy((dir / "BugReport.zip").string(), folder.string(), "BugReport__PC__20261212120000.zip");
  const std::vector<std::string> names = SortedNames(folder);
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names.front(), "Aaa.zip");
  EXPECT_EQ(names[1], "BugReport__PC__20261203120000.zip");
  EXPECT_EQ(names.back(), "BugReport__PC__20261212120000.zip");
  EXPECT_EQ(test::ReadBytes(folder / names.back()), "new");
  EXPECT_FALSE(fs::exists(dir / "BugReport.zip"));
}

// In a log folder shared by several desks the copies go by their date, not by the computer's
// name: a fresh copy of a desk whose name sorts first stays, the oldest copy of another goes.
TEST(AttachmentZip, CopiesOfSeveralComputersGoByTheirDate) {
  TempDir dir;
  const fs::path folder = LogFolderWithCopies(dir, "ZETA", 10);
  // A copy without a date tag counts by when it was written: long ago.
  std::ofstream(folder / "BugReport__OLD.zip") << "old";
  fs::last_write_time(folder / "BugReport__OLD.zip", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  std::ofstream(dir / "BugReport.zip") << "new";
  KeepZipCopy((dir / "BugReport.zip").string(), folder.string(), "BugReport__ALFA__20261212120000.zip");
  const std::vector<std::string> names = SortedNames(folder);
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "BugReport__ALFA__20261212120000.zip");
  EXPECT_EQ(names[1], "BugReport__ZETA__20261202120000.zip");
  EXPECT_EQ(names.back(), "BugReport__ZETA__20261210120000.zip");
}

// What a progress window is told.
class TRecordingWindow final : public ISendProgress {
 public:
  explicit TRecordingWindow(std::vector<std::string>& said) : said_(said) {}
  ~TRecordingWindow() override { said_.push_back("closed"); }
  void SetProgressRawText(const std::string& text) override { said_.push_back("text " + text); }
  void ResetProgress() override { said_.push_back("reset"); }
  void SetProgressPosition(int position) override { said_.push_back("bar " + std::to_string(position)); }
  void AddProgress(int delta) override { said_.push_back("add " + std::to_string(delta)); }

 private:
  std::vector<std::string>& said_;
};

TEST(SendProgress, TextsCarryTheStepAndTheBarNeverMovesBackButThroughAReset) {
  std::vector<std::string> said;
  SetSendProgressWindow([&said](const TZorvakModuleOptions&, bool) { return std::make_unique<TRecordingWindow>(said); });
  {
    TSendProgress progress("Message");
    progress.SetProgressText("sem janela");  // no window yet: nothing happens
    progress.Show(TZorvakModuleOptions("x"), false);
    progress.SetStep(2, 3);
    progress.SetProgressText("Sending message...");
    progress.SetProgressPosition(40);
    progress.SetProgressPosition(30);
    progress.AddProgress(15);
    progress.SetProgressPosition(250);
    progress.ResetProgress();
    progress.SetProgressPosition(10);
    progress.CloseProgress();
    progress.SetProgressRawText("depois");
  }
  SetSendProgressWindow(nullptr);
  EXPECT_EQ(said, (std::vector<std::string>{"text Message 2/3: Sending message...", "bar 40", "bar 55", "bar 100",
                                            "reset", "bar 10", "closed"}));
}

// A Retry is the same try once more: each post carries the custom-web-fields event's fields once.
// The fields are sent as a PHP list, so a field posted twice arrives as two values.
TEST(WebTry, ARetryPostsTheCustomFieldsOnceAgainNotTwice) {
  TempDir site;
  test::WriteBytes(site / "receive.php",
                   "<?php file_put_contents(__DIR__ . '/fields.json', json_encode($_POST)); echo 'ok';");
  const int port = test::FreeLoopbackPort();
  test::PeerProcess php({"/bin/sh", "-c",
                         "exec php -S 127.0.0.1:" + std::to_string(port) + " -t " + ShellQuote(site.path().string()) +
                             " 2>/dev/null"},
                        false);
  ASSERT_TRUE(test::WaitForListening(port));
  TempDir dir;
  const std::string file = (dir / "BugReport.zip").string();
  test::WriteBytes(file, "zip");
  TZorvakModuleOptions options("x");
  options.SetWebDeliveryKind(1);
  options.SetWebString(0, "http://127.0.0.1:" + std::to_string(port) + "/receive.php");
  auto& events = GlobalZorvakLogEvents();
  const auto saved = events.OnCustomWebFieldsRequest;
  events.OnCustomWebFieldsRequest = [](const TZorvakExceptionRecord&, std::vector<std::string>& fields) {
    fields.push_back("loja[]=12");
  };
  TZorvakExceptionRecord record;
  const std::vector<std::string> files{file};
  const std::vector<std::string> shared{"mesa[]=3"};
  TSendProgress progress("Message");
  const TWebSendRequest request{record, options, files, shared, progress};
  for (const char* attempt : {"first try", "retry"}) {
    SCOPED_TRACE(attempt);
    TWebTryOutcome outcome;
    ASSERT_TRUE(SendWebTry(request, outcome));
    const std::string posted = test::ReadBytes(site / "fields.json");
    EXPECT_EQ(posted, "{\"mesa\":[\"3\"],\"loja\":[\"12\"]}");
    fs::remove(site / "fields.json");
  }
  events.OnCustomWebFieldsRequest = saved;
}

// A tracker that refuses says why: the status of its answer, or its own words, never an error
// code 0 with an empty message. The fake Bugzilla of the delivery tests under `php -S`.
TEST(WebTry, ATrackerFailureSaysWhatFailed) {
  TempDir site;
  fs::copy(test::SourceDir() / "tests/crash/delivery/web", site.path(), fs::copy_options::recursive);
  test::WriteBytes(site / "state.json", R"({"user": "ana", "password": "certa", "projects": ["Mesa"], "bugs": [], "posts": []})");
  const int port = test::FreeLoopbackPort();
  test::PeerProcess php({"/bin/sh", "-c",
                         "exec php -S 127.0.0.1:" + std::to_string(port) + " -t " + ShellQuote(site.path().string()) +
                             " " + ShellQuote((site / "router.php").string()) + " 2>/dev/null"},
                        false);
  ASSERT_TRUE(test::WaitForListening(port));
  const struct {
    const char* what;
    std::string url;
    std::string told;
  } cases[] = {
      {"wrong password", "http://ana:errada@127.0.0.1:" + std::to_string(port) + "/bugzilla/",
       "Tracker's message: \"Invalid Username Or Password\""},
      {"no tracker there", "http://ana:certa@127.0.0.1:" + std::to_string(port) + "/nada/", "HTTP status: 404 Not Found"},
  };
  TZorvakExceptionRecord record;
  const std::vector<std::string> files, fields;
  TSendProgress progress("Message");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TZorvakModuleOptions options("x");
    options.SetWebDeliveryKind(4);
    options.SetWebString(0, c.url);
    options.SetTrackerString(2, "Mesa");
    const TWebSendRequest request{record, options, files, fields, progress};
    TWebTryOutcome outcome;
    ClearInternalWarning();
    EXPECT_FALSE(SendWebTry(request, outcome));
    const TInternalWarning warning = LastInternalWarning();
    EXPECT_EQ(warning.Code, TWarningCode::Tracker);
    EXPECT_TRUE(warning.Text.ends_with("\r\n\r\n" + c.told)) << warning.Text;
    EXPECT_EQ(warning.Text.find("Error Code: 0"), std::string::npos) << warning.Text;
  }
}

}  // namespace
}  // namespace veldorin::crash
