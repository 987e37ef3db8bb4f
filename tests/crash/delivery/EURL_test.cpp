#include "crash/delivery/EURL.h"

#include <gtest/gtest.h>

#include "tests/support/Command.h"

namespace veldorin::crash {
namespace {

std::string Parts(const std::string& url) {
  TURLParts p;
  if (!SplitURL(url, p)) return "false";
  return p.scheme + "|" + p.user + "|" + p.password + "|" + p.host + "|" + std::to_string(p.port) + "|" + p.path;
}

TEST(URLTest, BuildURLSplitsBackIntoItsParts) {
  const std::string url = BuildURL("http://tracker.local/dir", "user", "secret", 8080);
  EXPECT_EQ(url, "http://user:secret@tracker.local/dir:8080");
  EXPECT_EQ(Parts(url), "http|user|secret|tracker.local|8080|dir");
  EXPECT_EQ(BuildURL("host/x", "", "", 0), "host/x");
  EXPECT_EQ(BuildURL("host/x", "", "pw", 0), ":pw@host/x");
}

TEST(URLTest, TheProgramsFormAndTheUsualOne) {
  const struct {
    const char* url;
    const char* parts;
  } cases[] = {
      {"http://user:secret@tracker.local/dir:8080", "http|user|secret|tracker.local|8080|dir"},
      {"  https://tracker.local:8443/a/b/  ", "https|||tracker.local|8443|a/b"},
      {"http://user:secret@tracker.local:8080/dir", "http|user|secret|tracker.local|8080|dir"},
      {"http://tracker.local:81/dir:8080", "http|||tracker.local|8080|dir"},  // the written option wins
      {"ftp://127.0.0.1", "ftp|||127.0.0.1|0|"},
      {"http://[::1]:8080/x", "http|||::1|8080|x"},
      {"tracker.local/mantis", "|||tracker.local|0|mantis"},
      {"http://host/dir:80a", "false"},
      {"http://host:8o/dir", "false"},
      {"http://host/dir:99999", "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parts(c.url), c.parts) << c.url;
}

// Python's urllib reads the usual form the same way.
TEST(URLTest, TheUsualFormAgreesWithUrllib) {
  const char* urls[] = {"http://ana:pw@example.test:8080/a/b", "https://example.test/x", "http://h-1.example:21/",
                        "ftp://u:p@10.0.0.1:2121/in/coming"};
  for (const char* url : urls) {
    const auto r = test::RunCommand(
        "/usr/bin/python3 -c \"import sys,urllib.parse as u;s=u.urlsplit(sys.argv[1]);"
        "print('|'.join([s.scheme,s.username or '',s.password or '',s.hostname,str(s.port or 0),s.path.strip('/')]),"
        "end='')\" " +
        test::ShellQuote(url));
    EXPECT_EQ(Parts(url), r.out) << url;
  }
}

TEST(URLTest, FormEncodingKeepsOnlyLettersAndDigits) {
  EXPECT_EQ(URLEncode("aZ09 -_.~ç&="), "aZ09%20%2D%5F%2E%7E%C3%A7%26%3D");
  EXPECT_EQ(URLEncode(""), "");
}

// Every byte, encoded with each road's kept set, as Python's quote encodes it. quote always keeps
// "_.-~"; the roads that do not keep one of them get its escape instead.
TEST(URLTest, EveryByteWithEachKeptSetAsUrllibQuotes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const struct {
    const char* road;
    std::string_view kept;
  } roads[] = {{"form field", kFormFieldKept}, {"mail link", kMailtoKept}, {"MIME parameter", kMIMEParameterKept}};
  for (const auto& r : roads) {
    const auto python = test::RunCommand(
        "/usr/bin/python3 -c \"import sys,urllib.parse as u;k=sys.argv[1];"
        "q=u.quote_from_bytes(sys.stdin.buffer.read(),safe=k);"
        "print(q.translate({ord(c):'%%%02X'%ord(c) for c in '_.-~' if c not in k}),end='')\" " +
            test::ShellQuote(std::string(r.kept)),
        all);
    ASSERT_EQ(python.exitCode, 0) << r.road;
    EXPECT_EQ(URLEncode(all, r.kept), python.out) << r.road;
  }
}

}  // namespace
}  // namespace veldorin::crash
