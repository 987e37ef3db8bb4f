// The MX lookup against a real dnsmasq on loopback, and its reply parser on dnsmasq's own reply
// damaged in the ways a hostile or broken server could.
#include "crash/delivery/EMXLookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "crash/delivery/ESockets.h"
#include "tests/crash/delivery/MailPeers.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {

void PrintTo(const TMXRecord& r, std::ostream* os) { *os << r.Preference << " " << r.Exchange; }

namespace {

constexpr std::uint16_t kId = 0x5A17;

class MXLookupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    port = test::FreeLoopbackPort(SOCK_DGRAM);
    dns = test::StartDnsmasq(port, {"example.test,mx-b.example.test,20",
                                    "example.test,mx-a.example.test,10",
                                    "example.test,mx-c.example.test,30"})
              .release();
    // dnsmasq answers once it is up.
    for (int i = 0; i < 250 && Ask("example.test").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  static void TearDownTestSuite() { delete dns; }

  // dnsmasq's reply to our query, as bytes.
  static std::string Ask(const std::string& domain) {
    try {
      TZorvakClientSocket socket("127.0.0.1", 100, false, static_cast<std::uint16_t>(port));
      socket.Connect();
      socket.SendString(BuildMXQuery(domain, kId));
      return socket.ReadWithTimeout();
    } catch (const EZorvakSocketError&) {
      return {};
    }
  }
  static std::vector<TDNSServer> Servers() { return {{"127.0.0.1", static_cast<std::uint16_t>(port)}}; }

  static inline int port = 0;
  static inline test::PeerProcess* dns = nullptr;
};

TEST_F(MXLookupTest, FindsTheExchangersInPreferenceOrder) {
  EXPECT_EQ(GetMXServers("Relatorio <suporte@example.test>", 3000, Servers()),
            (std::vector<std::string>{"mx-a.example.test", "mx-b.example.test", "mx-c.example.test"}));
  EXPECT_EQ(GetMXServer("example.test.", 3000, Servers()), "mx-a.example.test");
  // A server that does not answer (nothing listens) is passed over for the next one.
  const std::vector<TDNSServer> withDeadFirst = {{"127.0.0.1", static_cast<std::uint16_t>(test::FreeLoopbackPort(SOCK_DGRAM))},
                                                 Servers().front()};
  EXPECT_EQ(GetMXServer("a@EXAMPLE.test", 300, withDeadFirst), "mx-a.example.test");
  try {
    GetMXServer("a@nowhere.test", 150, Servers());
    ADD_FAILURE() << "no exchanger expected";
  } catch (const EZorvakSocketError& e) {
    EXPECT_STREQ(e.what(), "Cannot resolve the \"nowhere.test\" MX record.");
  }
}

// A DNS server that takes the query and never answers: a bound UDP socket nobody reads.
class TSilentDNS final {
 public:
  TSilentDNS() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no silent DNS socket");
    port_ = ntohs(address.sin_port);
  }
  ~TSilentDNS() { ::close(fd_); }
  TSilentDNS(const TSilentDNS&) = delete;
  TSilentDNS& operator=(const TSilentDNS&) = delete;
  TDNSServer Server() const { return {"127.0.0.1", port_}; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// Servers that stay silent ahead of a live one (as a desk's own server is, offline, before the
// fallback) share the lookup's one bound with it: the live one still answers within the bound,
// and with none live the lookup ends within it. The lookup says which server it waits for.
TEST_F(MXLookupTest, SilentServersShareTheLookupsOneBound) {
  const TSilentDNS first, second;
  constexpr int kBoundMs = 3000;
  const struct {
    const char* what;
    std::vector<TDNSServer> servers;
    bool found;
  } cases[] = {
      {"two silent, then a live one", {first.Server(), second.Server(), Servers().front()}, true},
      {"only silent ones", {first.Server(), second.Server()}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TDNSServer> asked;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> found;
    try {
      found = GetMXServers("suporte@example.test", kBoundMs, c.servers,
                           [&asked](const TDNSServer& server) { asked.push_back(server); });
    } catch (const EZorvakSocketError& e) {
      EXPECT_STREQ(e.what(), "Cannot resolve the \"example.test\" MX record.");
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(!found.empty(), c.found);
    if (c.found) {
      EXPECT_EQ(found.front(), "mx-a.example.test");
    }
    EXPECT_EQ(asked, c.servers);
    // The bound, with room for a loaded machine; two silent servers alone used to take twice it.
    EXPECT_LT(took.count(), kBoundMs + 1500);
  }
}

TEST_F(MXLookupTest, RefusesDamagedReplies) {
  const std::string good = Ask("example.test");
  ASSERT_GT(good.size(), 40u);
  const std::vector<TMXRecord> expected = {
      {10, "mx-a.example.test"}, {20, "mx-b.example.test"}, {30, "mx-c.example.test"}};
  ASSERT_EQ(ParseMXReply(good, kId, "example.test"), expected);

  // Every cut of the reply is refused rather than read past its end.
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_TRUE(ParseMXReply(good.substr(0, n), kId, "example.test").empty()) << "cut at " << n;

  // The question ends at 12 + 14 + 4; the first answer's owner is the pointer c00c right after it.
  const std::size_t answer = 30, rdata = answer + 12;
  ASSERT_EQ(good.substr(answer, 2), std::string("\xc0\x0c", 2));
  auto patched = [&](std::size_t at, std::string bytes) {
    std::string r = good;
    r.replace(at, bytes.size(), bytes);
    return r;
  };
  struct Case {
    const char* what;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"another query's id", patched(0, "\x5A\x18")},
      {"a query, not a reply", patched(2, std::string(1, static_cast<char>(good[2] & 0x7F)))},
      {"truncated flag", patched(2, std::string(1, static_cast<char>(good[2] | 0x02)))},
      {"server failure", patched(3, std::string(1, static_cast<char>((good[3] & 0xF0) | 2)))},
      {"two questions", patched(4, std::string("\x00\x02", 2))},
      {"another question type", patched(12 + 14, std::string("\x00\x01", 2))},
      {"another domain", patched(13, "f")},
      {"more answers than sent", patched(6, std::string("\x00\x09", 2))},
      {"record data past the end", patched(answer + 10, std::string("\x7f\x00", 2))},
      {"owner pointer to itself", patched(answer, std::string("\xc0\x1e", 2))},
      {"owner pointer forward", patched(answer, std::string("\xc0\x40", 2))},
      {"exchange pointer loop", patched(rdata + 2, std::string("\xc0", 1) + static_cast<char>(rdata + 2))},
      {"label past the record", patched(rdata + 2, "\x3f")},
      {"reserved label type", patched(rdata + 2, "\x80")},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(ParseMXReply(c.reply, kId, "example.test").empty()) << c.what;
}

// The most memory this process has held resident, in kB.
long PeakMemoryKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

// A server that floods large answers to another query ends the lookup within its time, with
// little memory held.
TEST(MXLookupHostile, AFloodOfWrongAnswersEndsInTimeAndHoldsLittle) {
  test::PeerProcess flood({"/usr/bin/python3", (test::SourceDir() / "tests/crash/delivery/hostile_peer.py").string(),
                           "dns-flood"},
                          true);
  const long before = PeakMemoryKB();
  const auto start = std::chrono::steady_clock::now();
  try {
    GetMXServers("a@example.test", 3000, {{"127.0.0.1", static_cast<std::uint16_t>(flood.port())}});
    ADD_FAILURE() << "no exchanger expected";
  } catch (const EZorvakSocketError& e) {
    EXPECT_STREQ(e.what(), "Cannot resolve the \"example.test\" MX record.");
  }
  // Three tries of about a third of the time each.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
#ifndef __SANITIZE_ADDRESS__
  // (The address sanitizer keeps freed blocks in quarantine: there the peak says nothing.)
  EXPECT_LT(PeakMemoryKB() - before, 32L * 1024);
#else
  (void)before;
#endif
}

TEST(MXQuery, NamesAndServers) {
  // Labels over 63 bytes, empty labels and empty names make no query.
  for (const char* bad : {"", ".", "a..b", ".a"}) EXPECT_EQ(BuildMXQuery(bad, 1), "") << bad;
  EXPECT_EQ(BuildMXQuery(std::string(64, 'a') + ".test", 1), "");
  EXPECT_EQ(BuildMXQuery("a.test.", 7), BuildMXQuery("a.test", 7));

  test::TempDir dir;
  test::WriteBytes(dir / "resolv.conf",
                   "# comment\nsearch example.test\nnameserver 10.1.2.3\nnameserver 0.0.0.0\n"
                   "nameserver ::1\nnameserver   192.168.0.1  \noptions edns0\n");
  EXPECT_EQ(GetDNSServers((dir / "resolv.conf").string(), "9.9.9.9"),
            (std::vector<TDNSServer>{{"10.1.2.3", 53}, {"192.168.0.1", 53}, {"9.9.9.9", 53}}));
  EXPECT_EQ(GetDNSServers((dir / "missing").string(), ""), std::vector<TDNSServer>{});
}

}  // namespace
}  // namespace veldorin::crash
