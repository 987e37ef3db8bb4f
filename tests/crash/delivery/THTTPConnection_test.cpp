/*
 * These tests drive THTTPConnection against a real `php -S` peer on loopback and check redirects,
 * field encoding, cookies, basic login, uploads, proxying, progress texts and error reporting.
 * Each test gets a fresh PhpPeer and RecordingProgress from the fixture. Connect builds the
 * connection through THTTPConnectionBase::Create, so all requests of one test share that
 * connection, its cookies and its progress sink. Answers of echo.php are JSON, which Echoed
 * flattens into "section.name" keys for comparison.
 */
#include "crash/delivery/THTTPConnection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "crash/core/EBase64.h"
#include "crash/delivery/EURL.h"
#include "crash/delivery/THTTPResponse.h"
#include "tests/crash/delivery/WebPeers.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;

// What the progress window would show: every text and the bar's position after it.
class RecordingProgress : public ISendProgress {
 public:
  void SetProgressRawText(const std::string& text) override { steps.push_back(text); }
  void ResetProgress() override { position = 0; }
  // Positions never go back: a smaller value keeps the old one, and the kept position is appended
  // to the latest text. A text must therefore be set before the first position arrives.
  void SetProgressPosition(int p) override {
    if (p >= position) position = p;
    steps.back() += " @" + std::to_string(position);
  }
  // Goes through SetProgressPosition so relative moves are recorded the same way as absolute ones.
  void AddProgress(int delta) override { SetProgressPosition(position + delta); }
  std::vector<std::string> steps;
  // Starts at -1, so the first position reported, even 0, is accepted.
  int position = -1;
};

// The JSON that echo.php answers, flattened.
std::map<std::string, std::string> Echoed(const std::string& body) {
  // ReadJsonFlat works on files, so the body is written to a temporary folder first.
  test::TempDir dir;
  test::WriteBytes(dir / "body.json", body);
  return test::ReadJsonFlat(dir / "body.json");
}

class ConnectionTest : public ::testing::Test {
 protected:
  // An empty proxy means a direct connection; every connection of a test reports to the same
  // `progress`.
  std::unique_ptr<THTTPConnection> Connect(const std::string& url, const std::string& proxy = "") {
    return THTTPConnectionBase::Create<THTTPConnection>(url, proxy, progress);
  }
  test::PhpPeer php;
  RecordingProgress progress;
};

TEST_F(ConnectionTest, RedirectChainsAreFollowedUpToTen) {
  auto c = Connect(BuildURL("http://127.0.0.1/", "", "", static_cast<uint16_t>(php.Port())));
  struct Case {
    std::string query;
    bool ok;
  } cases[] = {
      {"n=3", true}, {"n=3&abs=1", true}, {"n=3&refresh=1", true}, {"n=10", true}, {"n=11", false}, {"n=11&abs=1", false},
  };
  // Relative, absolute and refresh redirects are followed until 10; the eleventh fails in both the
  // relative and the absolute form.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.query);
    c->SetRequest("redirect.php?" + k.query, THTTPConnectionBase::kPostForm);
    // The form field must not survive the redirects: the final page reports method GET.
    c->AddField("dropped", "on redirect");
    THTTPResponse r;
    EXPECT_EQ(c->Request(r, false), k.ok);
    if (k.ok) {
      EXPECT_EQ(r.StatusCode, 200);
      EXPECT_EQ(r.Body, "Arrived after the redirects, method GET");
      EXPECT_EQ(r.FileName, "redirect.php");
      // Response() keeps the same answer that Request wrote into `r`.
      EXPECT_EQ(c->Response().Body, r.Body);
    } else {
      EXPECT_EQ(r.ErrorCode, 12160);
      EXPECT_NE(r.ErrorText.find("More than 10 redirections"), std::string::npos) << r.ErrorText;
    }
  }
}

TEST_F(ConnectionTest, MethodsCarryFieldsFilesCookiesAndLogin) {
  test::TempDir dir;
  test::WriteBytes(dir / "BugReport.zip", std::string(5000, 'z'));
  // The program's URL form: user, password and the port after the path.
  auto c = Connect(BuildURL("http://127.0.0.1/", "ana", "p@ss", static_cast<uint16_t>(php.Port())));

  THTTPResponse r;
  c->SetRequest("echo.php?setcookie=s1", THTTPConnectionBase::kGet);
  c->AddField("a b", "x&y=z ç");
  ASSERT_TRUE(c->Request(r, false)) << r.ErrorText;
  auto got = Echoed(r.Body);
  EXPECT_EQ(got["method"], "GET");
  // The field is sent URL-encoded in the query, so '&', '=' and the non-ASCII letter come back
  // whole.
  EXPECT_EQ(got["get.a_b"], "x&y=z ç");  // PHP turns the blank of a name into '_'
  EXPECT_EQ(got["get.setcookie"], "s1");
  // The user and password of the URL become a Basic Authorization header.
  EXPECT_EQ(got["authorization"], "Basic " + Base64EncodeStr("ana:p@ss"));

  c->SetRequest("echo.php", THTTPConnectionBase::kPostForm);
  c->AddField("texto", "linha\r\n2 & 3 = 100%");
  // A second AddField with the same name replaces the first value rather than adding another.
  c->AddField("texto", "replaced\r\nvalue");
  ASSERT_TRUE(c->Request(r, false));
  got = Echoed(r.Body);
  EXPECT_EQ(got["method"], "POST");
  EXPECT_EQ(got["post.texto"], "replaced\r\nvalue");
  // The cookie that the first request asked the peer to set is sent back on later requests of the
  // same connection.
  EXPECT_EQ(got["cookie"], "zv_session=s1");

  c->SetRequest("echo.php", THTTPConnectionBase::kPostMultipart);
  c->AddField("bugid", "12");
  c->AddFile("data", (dir / "BugReport.zip").string());
  // A file that does not exist still yields a part, but one with an empty file name.
  c->AddFile("other", (dir / "missing.zip").string());
  ASSERT_TRUE(c->Request(r, true));
  got = Echoed(r.Body);
  EXPECT_EQ(got["post.bugid"], "12");
  EXPECT_EQ(got["files.data.filename"], "BugReport.zip");
  EXPECT_EQ(got["files.data.md5"], test::Md5Of(std::string(5000, 'z')));
  EXPECT_EQ(got["files.other.filename"], "");
  EXPECT_EQ(got["cookie"], "zv_session=s1");
}

TEST_F(ConnectionTest, StatusReportsMoveTheProgressWindow) {
  auto c = Connect("http://127.0.0.1:" + std::to_string(php.Port()) + "/");
  c->Status(2, 0);
  c->SetRequest("status.php", THTTPConnectionBase::kPostForm);
  c->AddField("x", std::string(10000, 'x'));
  THTTPResponse r;
  ASSERT_TRUE(c->Request(r, true));
  c->Close();
  // At least the three opening texts and the three closing ones checked below.
  ASSERT_GE(progress.steps.size(), 6u);
  EXPECT_EQ(progress.steps[0], "Connecting with server... @5");
  EXPECT_EQ(progress.steps[1], "Login... @10");
  // The body goes out in 4096-byte pieces: 0..50 % of the sending share, then the answer.
  EXPECT_EQ(progress.steps[2], "Sending message... @" + std::to_string(std::lround(41 / 100.0 * 65 + 35)));
  EXPECT_EQ(progress.steps[progress.steps.size() - 3], "Message sent. @100");
  EXPECT_EQ(progress.steps[progress.steps.size() - 2], "Disconnecting... @100");
  EXPECT_EQ(progress.steps.back(), "Disconnected. @100");
  EXPECT_FALSE(c->IsOpen());
}

TEST_F(ConnectionTest, FailuresComeBackInTheResponse) {
  // A free port with no listener, so the connection is refused.
  const int closed = test::FreeLoopbackPort();
  auto c = Connect("http://127.0.0.1:" + std::to_string(closed) + "/");
  c->SetRequest("x.php", THTTPConnectionBase::kGet);
  THTTPResponse r;
  // The failure is returned as false with code and text in the response, not thrown.
  EXPECT_FALSE(c->Request(r, false));
  EXPECT_EQ(r.ErrorCode, 12029);
  EXPECT_EQ(r.ErrorText, "The attempt to connect to the server failed.");

  // A connection without a host cannot be made.
  try {
    // Create throws at once for a URL whose host is empty; the message ends with that empty host.
    Connect("http:///path/");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create an HTTP connection with the host: ");
  }
}

TEST_F(ConnectionTest, AProxyWithoutHostIsNoProxy) {
  // A proxy string with a port but no host leaves the connection direct.
  auto direct = Connect("http://127.0.0.1:" + std::to_string(php.Port()) + "/", ":8080");
  EXPECT_FALSE(direct->UseProxy());
  test::PhpPeer proxy;
  auto viaProxy = Connect("http://tracker.example.invalid/mantis/",
                          BuildURL("http://127.0.0.1/", "pu", "pp", static_cast<uint16_t>(proxy.Port())));
  EXPECT_TRUE(viaProxy->UseProxy());
  viaProxy->SetRequest("login.php", THTTPConnectionBase::kGet);
  THTTPResponse r;
  ASSERT_TRUE(viaProxy->Request(r, false)) << r.ErrorText;
  EXPECT_EQ(r.Body, "Passed through the proxy");
  // The peer acting as proxy records what it received in proxy.json: the full target URI and the
  // Proxy-Authorization built from the proxy URL's credentials.
  auto got = test::ReadJsonFlat(proxy.Root() / "proxy.json");
  EXPECT_EQ(got["uri"], "http://tracker.example.invalid/mantis/login.php");
  EXPECT_EQ(got["proxy_authorization"], "Basic " + Base64EncodeStr("pu:pp"));
}

TEST(ResponseTest, AssignCopiesEveryFieldAndRefusesNothing) {
  THTTPResponse a;
  a.StatusCode = 302;
  a.StatusText = "Found";
  a.Headers = "H";
  a.Body = "B";
  a.FileName = "f.php";
  a.ErrorCode = 12029;
  a.ErrorText = "E";
  THTTPResponse b;
  // Assign copies all seven fields.
  b.Assign(&a);
  EXPECT_EQ(std::tie(b.StatusCode, b.StatusText, b.Headers, b.Body, b.FileName, b.ErrorCode, b.ErrorText),
            std::tie(a.StatusCode, a.StatusText, a.Headers, a.Body, a.FileName, a.ErrorCode, a.ErrorText));
  try {
    b.Assign(nullptr);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a THTTPResponse class to a NIL value.");
  }
  b.Clear();
  // Clear zeroes the codes and empties the strings.
  EXPECT_EQ(std::tie(b.StatusCode, b.Body, b.ErrorCode), std::make_tuple(0, std::string(), 0));
}

}  // namespace
}  // namespace veldorin::crash
