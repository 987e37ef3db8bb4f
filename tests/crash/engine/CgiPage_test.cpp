// A CGI program whose request handler raises, run by a real web server (lighttpd's CGI module on
// loopback): curl sees the options' error page with an error status instead of a dialog, and the
// program's log keeps the report. The page the program had written before it raised travels with
// the report, as the web server (`php -S`) that receives the report shows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "crash/report/ELogFile.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/crash/delivery/MailPeers.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// lighttpd serving `www` on loopback, its CGI module running every ".cgi" file there.
fs::path LighttpdConf(const TempDir& dir, const fs::path& www, int port) {
  const fs::path conf = dir / "lighttpd.conf";
  std::ofstream(conf) << "server.document-root = \"" << www.string() << "\"\n"
                      << "server.bind = \"127.0.0.1\"\n"
                      << "server.port = " << port << "\n"
                      << "server.modules = (\"mod_cgi\")\n"
                      << "server.errorlog = \"" << (dir / "error.log").string() << "\"\n"
                      << "cgi.assign = (\".cgi\" => \"\")\n";
  return conf;
}

TEST(CgiErrorPage, ARaisingCgiProgramAnswersWithTheTemplatePageAndAnErrorStatus) {
  if (RunCommand("command -v lighttpd >/dev/null").exitCode != 0) GTEST_SKIP() << "lighttpd is not installed";
  TempDir dir;
  const fs::path www = dir / "www";
  fs::create_directories(www);
  fs::copy_file(CGI_DEMO, www / "falha.cgi");
  const int port = test::FreeLoopbackPort();
  test::PeerProcess server({"lighttpd", "-D", "-f", LighttpdConf(dir, www, port).string()}, false);
  ASSERT_TRUE(test::WaitForListening(port));

  const test::CommandResult answer =
      RunCommand("curl -s -i --max-time 60 http://127.0.0.1:" + std::to_string(port) + "/falha.cgi");
  SCOPED_TRACE(answer.out);
  EXPECT_TRUE(std::regex_search(answer.out, std::regex("^HTTP/1\\.1 500 ")));
  EXPECT_TRUE(std::regex_search(answer.out, std::regex("\\r\\nContent-Type: text/html; charset=utf-8\\r\\n")));
  const auto body = answer.out.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  const std::string page = answer.out.substr(body + 4);
  // The template's page, titled with the customized text, the message HTML-encoded in place of
  // the lower-case placeholder, and the page's ID after it.
  EXPECT_TRUE(std::regex_match(
      page, std::regex("<title>Error occurred</title><html><body><h1>Mesa de requisições</h1><p>"
                       "Falha &lt;na&gt; requisição &amp; &quot;estoque&quot;</p></body></html>"
                       "<!-- ZorvakLog ID: [0-9A-F]{8} -->")))
      << page;
  EXPECT_EQ(answer.out.find("not reached"), std::string::npos);
  // The report is logged beside the program as usual.
  const fs::path log = www / "falha.elf";
  ASSERT_TRUE(fs::exists(log)) << RunCommand("ls " + ShellQuote(www.string())).out;
  EXPECT_EQ(TLogFile(log.string(), true).Entries().size(), 1u);
}

// Under a real web server, which ends a CGI program once its answer is complete (lighttpd sends
// SIGTERM), the report still reaches the receiving site (`php -S`) and the send's temporary
// folders go; the error page still reaches the browser at once.
TEST(CgiErrorPage, TheReportIsSentAndItsFilesGoWhateverTheServerDoesOnceThePageIsComplete) {
  if (RunCommand("command -v lighttpd >/dev/null && command -v php >/dev/null").exitCode != 0)
    GTEST_SKIP() << "lighttpd or php is not installed";
  TempDir dir;
  const fs::path site = dir / "site";
  fs::copy(test::SourceDir() / "tests/crash/engine/web", site, fs::copy_options::recursive);
  const int sitePort = test::FreeLoopbackPort();
  test::PeerProcess receiver({"/bin/sh", "-c",
                              "exec php -S 127.0.0.1:" + std::to_string(sitePort) + " -t " +
                                  ShellQuote(site.string()) + " 2>/dev/null"},
                             false);
  ASSERT_TRUE(test::WaitForListening(sitePort));
  const fs::path www = dir / "www", tmp = dir / "tmp";
  fs::create_directories(www);
  fs::create_directories(tmp);
  fs::copy_file(CGI_DEMO, www / "falha.bin");
  // The server gives a CGI program only its own environment: a script sets ours and becomes the
  // program, which the server then ends as its own.
  std::ofstream(www / "falha.cgi") << "#!/bin/sh\nexport TMPDIR=" << ShellQuote(tmp.string() + "/")
                                   << " ZV_WEB_URL=" << ShellQuote("http://127.0.0.1:" + std::to_string(sitePort) + "/receive.php")
                                   << "\nexec " << ShellQuote((www / "falha.bin").string()) << "\n";
  fs::permissions(www / "falha.cgi", fs::perms::owner_all);
  const int port = test::FreeLoopbackPort();
  test::PeerProcess server({"lighttpd", "-D", "-f", LighttpdConf(dir, www, port).string()}, false);
  ASSERT_TRUE(test::WaitForListening(port));

  const test::CommandResult answer =
      RunCommand("curl -s -i --max-time 60 http://127.0.0.1:" + std::to_string(port) + "/falha.cgi");
  SCOPED_TRACE(answer.out);
  // The page reached the browser whole (the program's own start of a page before it).
  EXPECT_TRUE(std::regex_search(answer.out, std::regex("<!-- ZorvakLog ID: [0-9A-F]{8} -->$")));
  const fs::path zip = site / "received" / "BugReport.zip";
  ASSERT_TRUE(test::WaitForFile(zip, 60000)) << RunCommand("cat " + ShellQuote((dir / "error.log").string())).out;
  EXPECT_EQ(RunCommand("unzip -t " + ShellQuote(zip.string()) + " >/dev/null").exitCode, 0);
  // The send's folder goes once the report is out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::is_empty(tmp) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::is_empty(tmp)) << RunCommand("ls -la " + ShellQuote(tmp.string())).out;
}

// The program wrote the start of its page through stdio (still in its buffer), the C++ stream and
// a direct write, then raised: the report's archive holds exactly that page, and the answer is
// that page followed by the reporter's error page, which is not part of the copy.
TEST(CgiErrorPage, TheReportCarriesThePageTheProgramHadWritten) {
  if (RunCommand("command -v php >/dev/null").exitCode != 0) GTEST_SKIP() << "php is not installed";
  TempDir dir;
  const fs::path site = dir / "site";
  fs::copy(test::SourceDir() / "tests/crash/engine/web", site, fs::copy_options::recursive);
  const int port = test::FreeLoopbackPort();
  test::PeerProcess server({"/bin/sh", "-c",
                            "exec php -S 127.0.0.1:" + std::to_string(port) + " -t " + ShellQuote(site.string()) +
                                " 2>/dev/null"},
                           false);
  ASSERT_TRUE(test::WaitForListening(port));
  fs::create_directories(dir / "tmp");
  fs::copy_file(CGI_DEMO, dir / "falha.cgi");
  const test::CommandResult answer =
      RunCommand("cd " + ShellQuote(dir.path().string()) + " && REQUEST_METHOD=GET TMPDIR=" +
                 ShellQuote((dir / "tmp").string() + "/") + " ZV_WEB_URL=" +
                 ShellQuote("http://127.0.0.1:" + std::to_string(port) + "/receive.php") + " timeout 20 ./falha.cgi");
  SCOPED_TRACE(answer.out);
  const std::string written =
      "<html><body><h1>Requisição 42</h1><table><tr><td>Dipirona</td></tr>"
      "<tr><td>Amoxicilina & \"500 mg\"</td></tr>";
  EXPECT_TRUE(answer.out.starts_with(written + "Status: 500 Error\r\n"));
  // The report goes from a process of its own, which may still be sending.
  const fs::path zip = site / "received" / "BugReport.zip";
  ASSERT_TRUE(test::WaitForFile(zip, 60000));
  const test::CommandResult page =
      RunCommand("/usr/bin/python3 -c " +
                 ShellQuote("import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read('LastHTMLPage.html'))") +
                 " " + ShellQuote(zip.string()));
  ASSERT_EQ(page.exitCode, 0) << page.out;
  EXPECT_EQ(page.out, written);
}

}  // namespace
}  // namespace veldorin::crash
