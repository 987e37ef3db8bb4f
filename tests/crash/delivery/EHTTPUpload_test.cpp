/*
 * Tests HTTPUploadFiles and FTPUploadFile against peer processes on the loopback. A PHP peer
 * writes each request it gets to a JSON file, which ReadJsonFlat reads into dotted keys. A TLS
 * front signed by a test authority serves the HTTPS cases, and an FTP peer has a home folder the
 * test inspects. The cases cover fields, files and their MD5 sums, progress calls, proxies,
 * certificate checks, and the code and text returned on each failure.
 */
#include "crash/delivery/EHTTPUpload.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <regex>

#include "crash/core/EBase64.h"
#include "crash/delivery/EFTPUpload.h"
#include "crash/delivery/EHTTPProxy.h"
#include "crash/delivery/EWinInet.h"
#include "tests/crash/delivery/WebPeers.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using test::ReadJsonFlat;

// The same seed always gives the same bytes. Each is a truncated mt19937 output, so NULs and bytes
// above 0x7F occur.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

struct ProgressLog {
  std::vector<std::tuple<int, int64_t, int64_t>> calls;
  // The callback captures `this`, so the log must outlive the upload that calls it.
  TUploadProgress Callback() {
    return [this](int kind, int64_t total, int64_t done) { calls.emplace_back(kind, total, done); };
  }
};

// The module-wide proxy is cleared around every test.
class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearProxy(); }
  void TearDown() override { ClearProxy(); }
  static void ClearProxy() {
    // An empty proxy host turns the proxy off, as the last part of the proxy test shows.
    SetHTTPProxy("", 8080);
    SetHTTPProxyLogin("", "");
  }
  test::TempDir files;
};

TEST_F(UploadTest, FieldsAndFilesArriveWithTheirMd5) {
  test::PhpPeer php;
  // 300000 bytes make the body span several hundred 1024-byte progress steps.
  const std::string report = RandomBytes(300000, 1), zip = RandomBytes(5000, 2);
  test::WriteBytes(files / "BugReport.txt", report);
  test::WriteBytes(files / "BugReport.zip", zip);
  // Each field is split at its first '=', so "Igual=a=b" arrives as "a=b". An empty value, CRLF
  // and non-ASCII text must also arrive unchanged.
  const std::vector<std::string> fields = {"Versao=1.2.3", "Texto=linha 1\r\nlinha 2 çã", "Vazio=", "Igual=a=b"};
  ProgressLog progress;
  std::string error;
  // The password holds a colon to show it goes into Basic authorization as is. The missing file
  // sits between two real ones.
  const int32_t code = HTTPUploadFiles(
      "127.0.0.1", "upload.php", "ana", "s3nha:x", static_cast<uint16_t>(php.Port()), false, progress.Callback(),
      fields, {"BugReport[1].txt", "missing.png", "BugReport.zip"},
      {(files / "BugReport.txt").string(), (files / "missing.png").string(), (files / "BugReport.zip").string()},
      error);
  ASSERT_EQ(code, 0) << error;
  EXPECT_EQ(error, "");

  auto got = ReadJsonFlat(php.Root() / "request.json");
  EXPECT_EQ(got["method"], "POST");
  EXPECT_EQ(got["fields.Versao"], "1.2.3");
  EXPECT_EQ(got["fields.Texto"], "linha 1\r\nlinha 2 çã");
  EXPECT_EQ(got["fields.Vazio"], "");
  EXPECT_EQ(got["fields.Igual"], "a=b");
  // Index i counts every file, the missing one included.
  EXPECT_EQ(got["files.zv_upload_file_0.filename"], "BugReport[1].txt");
  EXPECT_EQ(got["files.zv_upload_file_0.md5"], test::Md5Of(report));
  EXPECT_EQ(got["files.zv_upload_file_0.size"], "300000");
  // The missing file gets no entry, yet the zip still lands under index 2.
  EXPECT_EQ(got.count("files.zv_upload_file_1.filename"), 0u);
  EXPECT_EQ(got["files.zv_upload_file_2.md5"], test::Md5Of(zip));
  EXPECT_EQ(got["authorization"], "Basic " + Base64EncodeStr("ana:s3nha:x"));
  EXPECT_EQ(got["user_agent"], "ZorvakLog");
  // The boundary is 27 hyphens followed by 12 upper-case hex digits.
  EXPECT_TRUE(std::regex_match(got["content_type"],
                               std::regex("multipart/form-data; boundary=-{27}[0-9A-F]{12}")))
      << got["content_type"];

  // Connecting, connected, then the body in 1024-byte pieces up to its whole length.
  ASSERT_GE(progress.calls.size(), 3u);
  EXPECT_EQ(std::get<0>(progress.calls[0]), 0);
  EXPECT_EQ(std::get<0>(progress.calls[1]), 1);
  int64_t last = 0;
  for (std::size_t i = 2; i < progress.calls.size(); ++i) {
    const auto [kind, total, done] = progress.calls[i];
    EXPECT_EQ(kind, 2);
    // Each step adds 1024 bytes until the last one, which is capped at the total. A total of
    // 305500 would end at 304128 and then 305500.
    EXPECT_EQ(done, std::min<int64_t>(last + 1024, total));
    last = done;
  }
  EXPECT_EQ(last, std::get<1>(progress.calls.back()));
  // The two files alone are 305000 bytes, and the multipart headers and fields add to that.
  EXPECT_GT(last, 305000);
}

TEST_F(UploadTest, WithEveryFileMissingTheFieldsStillArrive) {
  test::PhpPeer php;
  std::string error;
  // A path with a leading slash is accepted. An empty user sends no authorization header.
  EXPECT_EQ(HTTPUploadFiles("127.0.0.1", "/upload.php", "", "", static_cast<uint16_t>(php.Port()), false, nullptr,
                            {"Only=field"}, {"gone.zip"}, {(files / "gone.zip").string()}, error),
            0)
      << error;
  auto got = ReadJsonFlat(php.Root() / "request.json");
  EXPECT_EQ(got["fields.Only"], "field");
  EXPECT_EQ(got["authorization"], "");
  EXPECT_EQ(got.count("files.zv_upload_file_0.filename"), 0u);
}

TEST_F(UploadTest, FailuresGiveTheStatusOrTheErrorText) {
  test::PhpPeer php;
  const auto port = static_cast<uint16_t>(php.Port());
  // The test relies on nothing listening on this port, so the connection is refused.
  const auto closed = static_cast<uint16_t>(test::FreeLoopbackPort());
  struct Case {
    std::string path;
    uint16_t port;
    int32_t code;
    std::string text;
  } cases[] = {
      {"status.php?code=500", port, 500, "Internal Server Error"},
      {"status.php?code=404", port, 404, "Not Found"},
      {"no-such-page.php", port, 404, "Not Found"},
      {"redirect.php?n=1", port, 302, "Found"},
      {"upload.php", closed, 12029, "The attempt to connect to the server failed."},
  };
  test::WriteBytes(files / "a.txt", "abc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(HTTPUploadFiles("127.0.0.1", c.path, "", "", c.port, false, nullptr, {"A=1"}, {"a.txt"},
                              {(files / "a.txt").string()}, error),
              c.code);
    EXPECT_EQ(error, c.text);
  }
}

// Texts that say what happened: a peer that answers without a status line (the SMTP port given
// as the web address, aiosmtpd here) gave an invalid answer, not an unknown scheme; a blank in
// the address's path is encoded, not refused.
TEST_F(UploadTest, APeerWithoutAStatusLineAndABlankInThePathAreToldForWhatTheyAre) {
  test::PhpPeer php;
  test::TempDir mail;
  const int smtpPort = test::FreeLoopbackPort();
  // The SMTP peer greets with no HTTP status line, which gives code 12152 and the parse-error
  // text.
  const test::PeerProcess smtp({"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(smtpPort)},
                               smtpPort, mail / "aiosmtpd.log");
  struct Case {
    std::string path;
    uint16_t port;
    int32_t code;
    std::string text;
  } cases[] = {
      {"upload.php", static_cast<uint16_t>(smtpPort), 12152, "The server response could not be parsed."},
      {"pasta com espaço/upload.php", static_cast<uint16_t>(php.Port()), 404, "Not Found"},
  };
  test::WriteBytes(files / "a.txt", "abc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(HTTPUploadFiles("127.0.0.1", c.path, "", "", c.port, false, nullptr, {"A=1"}, {"a.txt"},
                              {(files / "a.txt").string()}, error),
              c.code);
    EXPECT_EQ(error, c.text);
  }
  // The page under a folder with a blank in its name is reached.
  std::filesystem::create_directories(php.Root() / "pasta com espaço");
  std::filesystem::copy_file(php.Root() / "upload.php", php.Root() / "pasta com espaço" / "upload.php");
  std::string error;
  EXPECT_EQ(HTTPUploadFiles("127.0.0.1", "pasta com espaço/upload.php", "", "", static_cast<uint16_t>(php.Port()),
                            false, nullptr, {"A=1"}, {"a.txt"}, {(files / "a.txt").string()}, error),
            0)
      << error;
  // A leading slash is added, and each blank and each UTF-8 byte of "ç" is percent-encoded.
  EXPECT_EQ(ReadJsonFlat(php.Root() / "pasta com espaço" / "request.json")["uri"],
            "/pasta%20com%20espa%C3%A7o/upload.php");
}

TEST_F(UploadTest, ANamedProxyCarriesTheRequestAndItsLogin) {
  test::PhpPeer proxy;
  // The proxy is a second PHP peer, which writes proxy.json for each request it receives.
  SetHTTPProxy("127.0.0.1", static_cast<uint16_t>(proxy.Port()));
  SetHTTPProxyLogin("pu", "pp");
  std::string error;
  // The proxy answers for the host itself: no name is looked up and nothing leaves this machine.
  EXPECT_EQ(HTTPUploadFiles("tracker.example.invalid", "dir/upload.php", "", "", 8081, false, nullptr, {"A=1"}, {},
                            {}, error),
            0)
      << error;
  auto got = ReadJsonFlat(proxy.Root() / "proxy.json");
  // Through a proxy the request line carries the absolute URL with the host and port.
  EXPECT_EQ(got["uri"], "http://tracker.example.invalid:8081/dir/upload.php");
  EXPECT_EQ(got["proxy_authorization"], "Basic " + Base64EncodeStr("pu:pp"));

  // A proxy without a host is no proxy.
  fs::remove(proxy.Root() / "proxy.json");
  // Only the host is cleared, and the port is left set, to show that the host alone decides.
  SetHTTPProxy("", static_cast<uint16_t>(proxy.Port()));
  test::PhpPeer direct;
  EXPECT_EQ(HTTPUploadFiles("127.0.0.1", "upload.php", "", "", static_cast<uint16_t>(direct.Port()), false, nullptr,
                            {"B=2"}, {}, {}, error),
            0)
      << error;
  EXPECT_EQ(ReadJsonFlat(direct.Root() / "request.json")["fields.B"], "2");
  // No proxy.json means the proxy peer saw nothing.
  EXPECT_FALSE(fs::exists(proxy.Root() / "proxy.json"));
}

// HTTPS through a TLS front whose certificate a test authority signed.
class HttpsUploadTest : public UploadTest {
 protected:
  void SetUp() override {
    UploadTest::SetUp();
    ca.Issue("good", "IP:127.0.0.1");
    ca.Issue("wrongname", "DNS:wrong.example.invalid");
  }
  void TearDown() override {
    unsetenv("VELDORIN_CA_FILE");
    UploadTest::TearDown();
  }
  test::TestCA ca;
  test::PhpPeer php;
};

TEST_F(HttpsUploadTest, TrustedCertificatesPassAndOthersAreRefused) {
  const std::string zip = RandomBytes(70000, 3);
  test::WriteBytes(files / "BugReport.zip", zip);
  struct Case {
    std::string cert;
    bool trusted;
    int32_t code;
    std::string text;
  } cases[] = {
      {"good", true, 0, ""},
      {"wrongname", true, 12038, "SSL certificate host name field is incorrect."},
      {"good", false, 12045,
       "The function is unfamiliar with the Certificate Authority that generated the server's certificate."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cert + (c.trusted ? " trusted" : " untrusted"));
    // VELDORIN_CA_FILE makes the uploader trust the test authority; without it the "good"
    // certificate is from an unknown authority.
    if (c.trusted)
      setenv("VELDORIN_CA_FILE", ca.CaFile().c_str(), 1);
    else
      unsetenv("VELDORIN_CA_FILE");
    // The old record is removed so that a refused case can show that nothing reached PHP.
    fs::remove(php.Root() / "request.json");
    // A new TLS front per case serves that case's certificate and forwards to the PHP peer.
    test::TlsPeer tls(ca.Cert(c.cert), ca.Key(c.cert), php.Port());
    std::string error;
    EXPECT_EQ(HTTPUploadFiles("127.0.0.1", "upload.php", "", "", static_cast<uint16_t>(tls.Port()), true, nullptr,
                              {"Secure=yes"}, {"BugReport.zip"}, {(files / "BugReport.zip").string()}, error),
              c.code);
    EXPECT_EQ(error, c.text);
    if (c.code == 0) {
      auto got = ReadJsonFlat(php.Root() / "request.json");
      EXPECT_EQ(got["files.zv_upload_file_0.md5"], test::Md5Of(zip));
      EXPECT_EQ(got["fields.Secure"], "yes");
    } else {
      EXPECT_FALSE(fs::exists(php.Root() / "request.json"));
    }
  }
}

TEST(FtpUploadTest, FilesArriveWholeInTheFolder) {
  test::FtpPeer ftp("zv", "s3nha");
  fs::create_directory(ftp.Home() / "incoming");
  test::TempDir files;
  const std::string report = RandomBytes(150000, 4), zip = RandomBytes(3000, 5);
  test::WriteBytes(files / "BugReport.txt", report);
  test::WriteBytes(files / "BugReport.zip", zip);
  ProgressLog progress;
  std::string error;
  // The remote name is the part after the last backslash, so "dir\\Report 1.txt" lands as "Report
  // 1.txt" in "incoming".
  ASSERT_EQ(FTPUploadFile("127.0.0.1", "incoming", "zv", "s3nha", static_cast<uint16_t>(ftp.Port()),
                          progress.Callback(), {"dir\\Report 1.txt", "none.bin", "BugReport.zip"},
                          {(files / "BugReport.txt").string(), (files / "none.bin").string(),
                           (files / "BugReport.zip").string()},
                          error),
            0)
      << error;
  EXPECT_EQ(test::ReadBytes(ftp.Home() / "incoming/Report 1.txt"), report);
  EXPECT_EQ(test::Md5Of(test::ReadBytes(ftp.Home() / "incoming/BugReport.zip")), test::Md5Of(zip));
  EXPECT_FALSE(fs::exists(ftp.Home() / "incoming/none.bin"));
  ASSERT_FALSE(progress.calls.empty());
  // The final total is 150000 + 3000; the missing file adds nothing.
  EXPECT_EQ(progress.calls.back(), std::make_tuple(2, int64_t{153000}, int64_t{153000}));
}

TEST(FtpUploadTest, RefusalsGiveTheServersReply) {
  test::FtpPeer ftp("zv", "s3nha");
  test::TempDir files;
  test::WriteBytes(files / "a.zip", "zip");
  struct Case {
    std::string password, folder;
    int32_t code;
    // Only the first four characters of the error are checked: the server's reply code and a
    // blank.
    std::string textStart;
  } cases[] = {
      {"wrong", "", 12015, "530 "},
      {"s3nha", "no/such/folder", 12003, "550 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password + " " + c.folder);
    std::string error;
    EXPECT_EQ(FTPUploadFile("127.0.0.1", c.folder, "zv", c.password, static_cast<uint16_t>(ftp.Port()), nullptr,
                            {"a.zip"}, {(files / "a.zip").string()}, error),
              c.code);
    EXPECT_EQ(error.substr(0, 4), c.textStart) << error;
  }
  std::string error;
  const auto closed = static_cast<uint16_t>(test::FreeLoopbackPort());
  EXPECT_EQ(FTPUploadFile("127.0.0.1", "", "zv", "s3nha", closed, nullptr, {"a.zip"}, {(files / "a.zip").string()},
                          error),
            12029);
  EXPECT_EQ(error, "The attempt to connect to the server failed.");
}

}  // namespace
}  // namespace veldorin::crash
