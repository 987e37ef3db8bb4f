// The SMTP sender against a real aiosmtpd on loopback; the server reads every message back with
// Python's email parser and the md5 of every attachment (smtp_peer.py).
#include "crash/delivery/ESMTP.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "crash/core/ECore.h"
#include "crash/core/EInternalError.h"
#include "crash/core/EBase64.h"
#include "crash/delivery/ESockets.h"
#include "crash/report/EHash.h"
#include "tests/crash/delivery/MailPeers.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using test::Fact;
using test::FactValues;
using test::ReadBytes;

// The envelope sender for every send. The peer records it as the "from" fact, while the From
// header adds the transport's SenderName as display name.
constexpr const char* kFrom = "bugreport@veldorin.test";

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Turns MD5Buffer's digest into lowercase hex, high nibble first, to compare with the
// per-attachment md5 the peer records.
std::string Md5Hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : MD5Buffer(bytes.data(), bytes.size())) hex += {kHex[b >> 4], kHex[b & 15]};
  return hex;
}

// Drops each CR that directly precedes an LF, so "a\r\nb\rc" becomes "a\nb\rc". A lone CR stays.
// Text comparisons then ignore whether lines ended in CRLF or LF.
std::string Unix(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// Each test gets fresh temporary directories. The peer stores message n as n.eml with its facts in
// n.txt under out, and attachments are written under files.
class SMTPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing the warning first makes LastInternalWarning reflect only this test's sends.
    ClearInternalWarning();
    transport.SenderName = "Farmácia Central";
  }
  void StartPeer(std::vector<std::string> extra = {}) { peer = test::StartSmtpPeer(out.path(), extra); }
  std::uint16_t Port() const { return static_cast<std::uint16_t>(peer->port()); }
  fs::path Message(int n, const char* ext) const { return out / (std::to_string(n) + ext); }
  // Waits for n.eml to appear before reading n.txt. Messages are numbered from 1 per peer in the
  // order they arrive.
  std::multimap<std::string, std::string> Facts(int n) const {
    EXPECT_TRUE(test::WaitForFile(Message(n, ".eml")));
    return test::ReadFacts(Message(n, ".txt"));
  }
  bool Send(const std::string& recipients, const std::string& subject, const std::string& body,
            const std::vector<std::string>& list = {}, const std::string& user = "",
            const std::string& password = "") {
    // Relay mode (first argument false) to the loopback peer, with no second attachment list and
    // default progress callbacks.
    return SendSMTPMessage(false, kFrom, "127.0.0.1", Port(), user, password, recipients, subject,
                           body, list, {}, {}, transport);
  }

  test::TempDir out, files;
  std::unique_ptr<test::PeerProcess> peer;
  TSMTPTransport transport;
};

TEST_F(SMTPTest, DeliversTheReportWithItsAttachmentsIntact) {
  StartPeer();
  // 57 bytes is exactly one 76-character Base64 line. The 300000-byte zip makes the message large
  // enough for hundreds of progress reports.
  const std::string zip = RandomBytes(300000, 1), png = RandomBytes(5701, 2), odd = RandomBytes(57, 3);
  test::WriteBytes(files / "BugReport.zip", zip);
  test::WriteBytes(files / "Screenshot.png", png);
  test::WriteBytes(files / "relatório final.log", odd);
  // The subject's %_ExceptMsg% is expanded from this variable. It is cleared after the send so
  // later tests do not see it.
  SetExpansionVariable("_ExceptMsg", "Access violation");
  // The body mixes CRLF, lone LF, a line holding only ".", and lines starting with dots. All of
  // these must arrive as written apart from the line breaks, despite SMTP's end-of-data line.
  const std::string body = "Erro na requisição nº 12.\r\nPasso 1: abrir\n.\n..dois pontos\r\n.ponto\r\nfim";

  std::vector<std::pair<std::int64_t, std::int64_t>> positions;
  std::vector<int> texts;
  int closed = 0;
  TSMTPProgress progress;
  progress.ShowText = [&](int t) { texts.push_back(t); };
  progress.Position = [&](std::int64_t p, std::int64_t t) { positions.emplace_back(p, t); };
  progress.CloseProgress = [&] { ++closed; };
  // The missing file and the blank entry are skipped without failing the send. Only three
  // attachments are expected: the list's two real files in order, then the array's PNG.
  const std::vector<std::string> list = {(files / "BugReport.zip").string(),
                                         (files / "missing.txt").string(), "  ",
                                         (files / "relatório final.log").string()};
  const std::vector<std::string> array = {(files / "Screenshot.png").string()};
  ASSERT_TRUE(SendSMTPMessage(false, kFrom, "127.0.0.1", Port(), "", "", "destino@example.test",
                              "Relatório: %_ExceptMsg%", body, list, array, progress, transport))
      << LastInternalWarning().Text;
  ClearExpansionVariables();

  const auto facts = Facts(1);
  EXPECT_EQ(Fact(facts, "defects"), "0");
  EXPECT_EQ(Fact(facts, "from"), kFrom);
  EXPECT_EQ(FactValues(facts, "rcpt"), std::vector<std::string>{"destino@example.test"});
  EXPECT_EQ(Fact(facts, "auth"), "-");
  EXPECT_EQ(Fact(facts, "subject"), "Relatório: Access violation");
  EXPECT_EQ(Fact(facts, "from-header"), "Farmácia Central <bugreport@veldorin.test>");
  EXPECT_EQ(Fact(facts, "to-header"), "destino@example.test");
  EXPECT_EQ(Fact(facts, "multipart"), "multipart/mixed");
  EXPECT_NE(Fact(facts, "message-id").find("@bugreport.veldorin.invalid>"), std::string::npos);
  // The body has non-ASCII letters, so the text part is expected as UTF-8 in quoted-printable.
  EXPECT_EQ(Fact(facts, "text"), "utf-8\tquoted-printable");
  // With attachments following, the text part arrives with one extra line break at its end.
  // Compare the expectation without attachments below.
  EXPECT_EQ(Unix(ReadBytes(Message(1, ".text"))), Unix(body) + "\n");
  EXPECT_EQ(FactValues(facts, "attachment"),
            (std::vector<std::string>{
                "BugReport.zip\tapplication/octet-stream\t" + Md5Hex(zip),
                "relatório final.log\tapplication/octet-stream\t" + Md5Hex(odd),
                "Screenshot.png\timage/png\t" + Md5Hex(png)}));

  // The three status texts must come in this order, and the progress window must close exactly
  // once.
  EXPECT_EQ(texts, (std::vector<int>{kTextConnecting, kTextConnected, kTextSendingMessage}));
  EXPECT_EQ(closed, 1);
  ASSERT_GT(positions.size(), 300u);  // 1024-byte chunks of a ~420 KB message
  EXPECT_EQ(positions.back().first, positions.back().second + 1);
}

// Each body is sent alone. The expected transfer encoding is 7bit only for ASCII bodies with short
// lines; a line over 998 bytes, the closing boundary, non-ASCII text or Windows-1252 bytes all
// expect quoted-printable.
TEST_F(SMTPTest, TextPartsArriveWholeWhateverTheirLines) {
  StartPeer();
  struct Case {
    const char* what;
    std::string body;
    const char* encoding;
  };
  const std::string boundaryLine = "--" + std::string(kMIMEBoundary) + "--";
  const std::vector<Case> cases = {
      {"plain ASCII with dot lines", ".\r\n..\r\n.x\r\nok.\r\n. \r\n", "7bit"},
      {"lone line feeds and carriage returns", "a\nb\rc\r\n\nd", "7bit"},
      {"a line longer than 998", std::string(1500, 'x') + "\r\ny", "quoted-printable"},
      {"the boundary inside the text", "antes\r\n" + boundaryLine + "\r\ndepois", "quoted-printable"},
      {"Portuguese and trailing blanks", "Ação   \r\n\tçÇãõ =3D ü\r\n", "quoted-printable"},
      {"Windows-1252 bytes", "Requisi\xe7\xe3o", "quoted-printable"},
      {"empty", "", "7bit"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Send("d@example.test", c.what, c.body)) << LastInternalWarning().Text;
    const auto facts = Facts(++n);
    EXPECT_EQ(Fact(facts, "defects"), "0");
    EXPECT_EQ(Fact(facts, "text"), std::string("utf-8\t") + c.encoding);
    // Without attachments the last line break before the closing boundary belongs to it.
    EXPECT_EQ(Unix(ReadBytes(Message(n, ".text"))), Unix(NormalizeLineBreaks(MailTextUTF8(c.body))));
  }
}

TEST_F(SMTPTest, SubjectsAndNamesInAnyScriptSurviveTheHeaders) {
  StartPeer();
  // The subjects cover plain ASCII, accented text, a long subject that needs splitting with
  // non-ASCII text in its middle, ASCII that looks like an encoded word and must come back
  // literally, and CJK with a symbol.
  const std::vector<std::string> subjects = {
      "Plain subject", "Relatório de erro — ação",
      "Muito longo: " + std::string(40, 'x') + " çãõ " + std::string(120, 'y') + " fim",
      "Ascii with =?UTF-8?B?x?= inside", "线程 异常 ✓"};
  int n = 0;
  for (const std::string& subject : subjects) {
    SCOPED_TRACE(subject);
    ASSERT_TRUE(Send("d@example.test", subject, "x")) << LastInternalWarning().Text;
    const auto facts = Facts(++n);
    EXPECT_EQ(Fact(facts, "defects"), "0");
    EXPECT_EQ(Fact(facts, "subject"), subject);
  }
  // A configured From whose display name is not ASCII is encoded as the subject is.
  const std::vector<std::pair<std::string, std::string>> froms = {
      {"\"Farmácia São João\" <b@veldorin.test>", "Farmácia São João <b@veldorin.test>"},
      {"Farmácia \"Central\" <c@veldorin.test>", "\"Farmácia \\\"Central\\\"\" <c@veldorin.test>"},
      {"\"Plain Name\" <p@veldorin.test>", "Plain Name <p@veldorin.test>"}};
  for (const auto& [from, shown] : froms) {
    SCOPED_TRACE(from);
    ASSERT_TRUE(SendSMTPMessage(false, from, "127.0.0.1", Port(), "", "", "d@example.test", "s", "x", {}, {}, {},
                                transport))
        << LastInternalWarning().Text;
    const auto facts = Facts(++n);
    EXPECT_EQ(Fact(facts, "defects"), "0");
    EXPECT_EQ(Fact(facts, "from-header"), shown);
    const std::string raw = test::ReadBytes(Message(n, ".eml"));
    // Takes the raw From header line up to its first LF. Every byte must be below 0x80, so
    // non-ASCII names must go as encoded words rather than raw UTF-8.
    const std::string line = raw.substr(raw.find("From: "), raw.find('\n', raw.find("From: ")) - raw.find("From: "));
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << line;
  }
}

TEST_F(SMTPTest, AuthLoginOutcomesReachTheCaller) {
  struct Case {
    const char* what;
    std::vector<std::string> peerFlags;
    std::string password;
    bool sent;
    std::string auth;        // what the server recorded
    std::string inWarning;   // part of warning 5's text ("" = no warning)
  };
  // The accepted login is recorded under the user name. A 535 refusal stops the send with a
  // warning. A server that answers 502 to AUTH still gets the message, and the peer records no
  // login ("-").
  const std::vector<Case> cases = {
      {"accepted", {}, "s3nha-çá", true, "relatorio", ""},
      {"refused with 535", {}, "errada-çá", false, "", "535"},
      {"server without AUTH (502)", {"--auth-502"}, "s3nha-çá", true, "-", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    // Each case starts its own peer in its own directory because the peer flags differ.
    auto server = test::StartSmtpPeer(dir.path(), c.peerFlags);
    // Clearing here keeps a warning from the previous case from being read as this case's.
    ClearInternalWarning();
    const bool sent = SendSMTPMessage(false, kFrom, "127.0.0.1",
                                      static_cast<std::uint16_t>(server->port()), "relatorio",
                                      c.password, "d@example.test", "s", "b", {}, {}, {}, transport);
    EXPECT_EQ(sent, c.sent);
    const TInternalWarning w = LastInternalWarning();
    if (c.inWarning.empty()) {
      EXPECT_EQ(w.Code, TWarningCode::None) << w.Text;
      ASSERT_TRUE(test::WaitForFile(dir / "1.eml"));
      EXPECT_EQ(Fact(test::ReadFacts(dir / "1.txt"), "auth"), c.auth);
    } else {
      EXPECT_EQ(w.Code, TWarningCode::SMTP);
      // The warning starts with the error log, whose first reply is the refusal. The log also
      // shows the AUTH LOGIN exchange.
      EXPECT_TRUE(w.Text.starts_with("[SMTP] Error log:\r\n" + c.inWarning)) << w.Text;
      EXPECT_NE(w.Text.find("AUTH LOGIN"), std::string::npos) << w.Text;
      EXPECT_FALSE(fs::exists(dir / "1.eml"));
    }
    // The credentials never show, not even in Base64.
    for (const std::string& secret :
         {c.password, Base64EncodeStr(c.password), Base64EncodeStr("relatorio")})
      EXPECT_EQ(w.Text.find(secret), std::string::npos) << w.Text;
  }
}

TEST_F(SMTPTest, RecipientsStandAlone) {
  StartPeer();
  // Recipients are split at ";" here and at "," below. The peer answers 550 for the first address;
  // the send still succeeds for the other but leaves an SMTP warning quoting the reply. Only the
  // accepted address reaches the envelope.
  EXPECT_TRUE(Send("refuse@example.test; destino@example.test", "s", "b"));
  EXPECT_EQ(LastInternalWarning().Code, TWarningCode::SMTP);
  EXPECT_NE(LastInternalWarning().Text.find("550 5.1.1 Mailbox unavailable"), std::string::npos)
      << LastInternalWarning().Text;
  EXPECT_EQ(FactValues(Facts(1), "rcpt"), std::vector<std::string>{"destino@example.test"});

  // With every recipient refused, the send fails and the peer stores no second message.
  EXPECT_FALSE(Send("refuse@example.test,refuse2@example.test", "s", "b"));
  EXPECT_FALSE(fs::exists(Message(2, ".eml")));
}

// A recipient written with its name, as the settings accept it: the envelope carries the bare
// address, the To header the name (encoded words when it is not ASCII).
TEST_F(SMTPTest, ANamedRecipientGetsTheMailUnderItsBareAddress) {
  StartPeer();
  struct Case {
    const char* recipient;
    const char* rcpt;
    const char* toHeader;  // as Python's mail parser reads it
  };
  // A plain display name, a quoted non-ASCII name, and a bare address. In each case the envelope
  // must hold only the bare address.
  const Case cases[] = {
      {"Suporte <suporte@veldorin.test>", "suporte@veldorin.test", "Suporte <suporte@veldorin.test>"},
      {"\"Farmácia São João\" <sj@veldorin.test>", "sj@veldorin.test", "Farmácia São João <sj@veldorin.test>"},
      {"d@example.test", "d@example.test", "d@example.test"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recipient);
    ClearInternalWarning();
    ASSERT_TRUE(Send(c.recipient, "s", "b")) << LastInternalWarning().Text;
    const auto facts = Facts(++n);
    EXPECT_EQ(FactValues(facts, "rcpt"), std::vector<std::string>{c.rcpt});
    EXPECT_EQ(Fact(facts, "to-header"), c.toHeader);
    EXPECT_EQ(Fact(facts, "defects"), "0");
  }
}

TEST_F(SMTPTest, AServerThatStopsAnsweringMidDataTimesOut) {
  StartPeer();
  // Timeout 1500 ms bounds the wait for the peer's reply once it stops answering, so the whole
  // send must end well under 6 s.
  transport.Timeout = 1500;
  test::WriteBytes(files / "BugReport.zip", RandomBytes(200000, 7));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Send("stall@example.test", "s", "b", {(files / "BugReport.zip").string()}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(6));
  const TInternalWarning w = LastInternalWarning();
  EXPECT_EQ(w.Code, TWarningCode::SMTP);
  // The message is "Socket timeout." The error log is empty because no reply came, and the socket
  // log starts with the connection line.
  EXPECT_TRUE(w.Text.starts_with("[SMTP] Socket timeout.\r\n\r\nError log:\r\n\r\n\r\nSocket log:\r\n"
                                 "Connected to 127.0.0.1 port " + std::to_string(Port())))
      << w.Text;
  EXPECT_TRUE(w.Text.ends_with("...")) << w.Text;
  // "[SMTP] " is 7 characters. The composed text is cut at kSocketErrorTextLimit characters and
  // "..." is appended.
  EXPECT_EQ(w.Text.size(), std::string("[SMTP] ").size() + kSocketErrorTextLimit + 3);
}

// A server that takes the message's data slowly ends the send within its time.
TEST_F(SMTPTest, AServerThatTakesTheDataSlowlyTimesOutAsAWhole) {
  test::PeerProcess slow({"/usr/bin/python3", (test::SourceDir() / "tests/crash/delivery/hostile_peer.py").string(),
                          "smtp-slow-reader"},
                         true);
  transport.Timeout = 1000;
  transport.SendTimeout = 1500;
  // 12 << 20 is 12,582,912 bytes, far more than a peer that reads slowly takes in within
  // SendTimeout. The send must therefore end on the send timeout rather than on the reply timeout.
  test::WriteBytes(files / "BugReport.zip", RandomBytes(12 << 20, 9));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendSMTPMessage(false, kFrom, "127.0.0.1", static_cast<std::uint16_t>(slow.port()), "", "",
                               "d@example.test", "s", "b", {(files / "BugReport.zip").string()}, {}, {}, transport));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  // The warning names the failed call and the system's error text.
  EXPECT_TRUE(LastInternalWarning().Text.starts_with("[SMTP] Error into \"send\": \"Connection timed out\""))
      << LastInternalWarning().Text.substr(0, 200);
}

TEST_F(SMTPTest, NoServerListeningIsAClearError) {
  // A port that was free a moment ago has nobody listening on it.
  const int port = test::FreeLoopbackPort(SOCK_DGRAM);
  // The error text names both host and port.
  EXPECT_FALSE(SendSMTPMessage(false, kFrom, "127.0.0.1", static_cast<std::uint16_t>(port), "", "",
                               "d@example.test", "s", "b", {}, {}, {}, transport));
  EXPECT_NE(LastInternalWarning().Text.find("Connection error: \"Connection refused (127.0.0.1 port " +
                                            std::to_string(port) + ")\""),
            std::string::npos)
      << LastInternalWarning().Text;
}

TEST_F(SMTPTest, DirectDeliveryGoesToTheLowestReachableExchanger) {
  StartPeer();
  const int dnsPort = test::FreeLoopbackPort(SOCK_DGRAM);
  // 127.0.0.2 is on loopback but nobody listens there.
  auto dns = test::StartDnsmasq(dnsPort, {"example.test,127.0.0.1,20", "example.test,127.0.0.2,5",
                                          "example.test,127.0.0.3,30"});
  transport.DNSServers = {{"127.0.0.1", static_cast<std::uint16_t>(dnsPort)}};
  // Every exchanger is reached on DirectPort, which here is the peer's port.
  transport.DirectPort = Port();
  transport.MXTimeout = 900;
  std::vector<std::string> exchangers;
  // dnsmasq answers once it is up.
  for (int i = 0; i < 250 && exchangers.empty(); ++i) {
    try {
      exchangers = GetMXServers("destino@example.test", 300, transport.DNSServers);
    } catch (const EZorvakSocketError&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The exchangers come back sorted by preference, not in the order the records were given.
  EXPECT_EQ(exchangers, (std::vector<std::string>{"127.0.0.2", "127.0.0.1", "127.0.0.3"}));

  std::vector<int> texts;
  TSMTPProgress progress;
  progress.ShowText = [&](int t) { texts.push_back(t); };
  // In direct mode the host "ignored.invalid", port 1 and the credentials go unused. The peer
  // records no AUTH, and the first status text is the DNS lookup.
  ASSERT_TRUE(SendSMTPMessage(true, kFrom, "ignored.invalid", 1, "user", "password",
                              "destino@example.test", "s", "b", {}, {}, progress, transport))
      << LastInternalWarning().Text;
  const auto facts = Facts(1);
  EXPECT_EQ(Fact(facts, "auth"), "-");  // no AUTH in direct mode
  EXPECT_EQ(texts.front(), kTextResolvingDNS);
  // The dead exchanger that was tried first stays in the warning log even though the send
  // succeeded.
  EXPECT_NE(LastInternalWarning().Text.find("127.0.0.2"), std::string::npos);

  // A window that can show it names the DNS server the lookup waits for; a named recipient's
  // domain is looked up as its bare address's.
  std::vector<std::string> about;
  TSMTPProgress naming;
  naming.ShowTextAbout = [&](int t, const std::string& what) { about.push_back(std::to_string(t) + " " + what); };
  ASSERT_TRUE(SendSMTPMessage(true, kFrom, "", 0, "", "", "Suporte <destino@example.test>", "s", "b", {}, {}, naming,
                              transport))
      << LastInternalWarning().Text;
  // ShowTextAbout receives the DNS server as host:port while the lookup waits on it.
  EXPECT_EQ(about, std::vector<std::string>{std::to_string(kTextResolvingDNS) + " 127.0.0.1:" + std::to_string(dnsPort)});
  EXPECT_EQ(FactValues(Facts(2), "rcpt"), std::vector<std::string>{"destino@example.test"});

  ClearInternalWarning();
  EXPECT_FALSE(SendSMTPMessage(true, kFrom, "", 0, "", "", "x@unknown.test", "s", "b", {}, {}, {},
                               transport));
  // An unresolvable domain fails with exactly this text, prefixed "[SMTP] ".
  EXPECT_EQ(LastInternalWarning().Text, "[SMTP] Cannot resolve the \"unknown.test\" MX record.");
}

// However many exchangers a reply lists, a recipient's send tries only the first few: past them,
// even a live one is not reached.
TEST_F(SMTPTest, ARecipientsSendTriesOnlyTheFirstExchangers) {
  StartPeer();
  const int dnsPort = test::FreeLoopbackPort(SOCK_DGRAM);
  std::vector<std::string> records;
  // Nobody listens on 127.0.0.2..; the live peer on 127.0.0.1 comes last.
  for (std::size_t i = 0; i < kMXExchangersTried; ++i)
    records.push_back("many.test,127.0.0." + std::to_string(i + 2) + "," + std::to_string(10 + i));
  records.push_back("many.test,127.0.0.1,90");
  auto dns = test::StartDnsmasq(dnsPort, records);
  transport.DNSServers = {{"127.0.0.1", static_cast<std::uint16_t>(dnsPort)}};
  transport.DirectPort = Port();
  std::vector<std::string> exchangers;
  for (int i = 0; i < 250 && exchangers.empty(); ++i) {
    try {
      exchangers = GetMXServers("destino@many.test", 300, transport.DNSServers);
    } catch (const EZorvakSocketError&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_EQ(exchangers.size(), kMXExchangersTried + 1);
  // The live peer is one place past the kMXExchangersTried tried, so the send fails.
  EXPECT_FALSE(SendSMTPMessage(true, kFrom, "", 0, "", "", "destino@many.test", "s", "b", {}, {}, {}, transport));
  // With one dead exchanger fewer the live one is within reach.
  records.erase(records.begin());
  const int fewerPort = test::FreeLoopbackPort(SOCK_DGRAM);
  // A second dnsmasq on its own port serves the shorter list. The first stays running but is no
  // longer asked.
  auto fewer = test::StartDnsmasq(fewerPort, records);
  transport.DNSServers = {{"127.0.0.1", static_cast<std::uint16_t>(fewerPort)}};
  exchangers.clear();
  // Waits until the new server answers with exactly kMXExchangersTried names. That leaves the live
  // peer last among those tried.
  for (int i = 0; i < 250 && exchangers.size() != kMXExchangersTried; ++i) {
    try {
      exchangers = GetMXServers("destino@many.test", 300, transport.DNSServers);
    } catch (const EZorvakSocketError&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_TRUE(SendSMTPMessage(true, kFrom, "", 0, "", "", "destino@many.test", "s", "b", {}, {}, {}, transport))
      << LastInternalWarning().Text;
}

// --- the socket itself ---

TEST(SocketErrorText, CombinesMessageAndLogsOnce) {
  struct Case {
    std::string message, reply, log, expected;
  };
  // The fields are message, reply (error log) and socket log. Empty logs still get their headings.
  // A message that starts with the socket log replaces it under "Socket log" and is not shown
  // again. A message that only contains the log later on is shown first, and then the socket log
  // section is left out.
  const std::vector<Case> cases = {
      {"Socket timeout.", "", "", "Socket timeout.\r\n\r\nError log:\r\n\r\n\r\nSocket log:\r\n"},
      {"Socket timeout.", "R", "S1", "Socket timeout.\r\n\r\nError log:\r\nR\r\n\r\nSocket log:\r\nS1"},
      {"S1 and more", "R", "S1", "Error log:\r\nR\r\n\r\nSocket log:\r\nS1 and more"},
      {"before S1", "R", "S1", "before S1\r\n\r\nError log:\r\nR"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ComposeSocketErrorText(c.message, c.reply, c.log), c.expected) << c.message;
}

TEST(SocketErrorText, APeersControlBytesShowEscaped) {
  // The explicit length 15 carries the NUL. NUL, ESC and DEL become uppercase \xNN. CR, LF and tab
  // stay, and so do the UTF-8 bytes c3 a7.
  EXPECT_EQ(EscapePeerText(std::string("554 a\0b\r\n\tc\x1b\x7f\xc3\xa7", 15)), "554 a\\x00b\r\n\tc\\x1B\\x7F\xc3\xa7");
}

TEST(SocketReply, SMTPRepliesEndAtTheirLastLine) {
  // A reply is complete only when its last line ends in CRLF and starts with three digits that are
  // not followed by "-". "250\r\n" counts; a two-digit code, text without a code, or a missing
  // final CRLF do not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"220 ready\r\n", true},          {"220-first\r\n", false},
      {"220-a\r\n220 b\r\n", true},     {"250 ok", false},
      {"250\r\n", true},                {"250-a\r\n250-b\r\n", false},
      {"garbage\r\n", false},           {"25 x\r\n", false}};
  for (const auto& [text, complete] : cases) EXPECT_EQ(SMTPReplyComplete(text), complete) << text;
}

TEST_F(SMTPTest, AMultiLineReplyCountsByItsFirstCodeAndSecretsAreMasked) {
  StartPeer();
  // The socket is driven by hand so each command's accepted codes and masking can be set directly.
  TZorvakClientSMTP socket("127.0.0.1", 5000, true, Port());
  std::string seen;
  // When the reply code is not among those accepted, OnError gets -1 and the log text, and
  // SendCommand then throws.
  socket.OnError = [&](TZorvakClientSocket&, int code, const std::string& text) {
    EXPECT_EQ(code, -1);
    seen = text;
  };
  socket.Connect();
  EXPECT_TRUE(socket.SendCommand("EHLO tester", {250}));
  EXPECT_TRUE(socket.SendCommand("AUTH LOGIN", {334}));
  // A true third argument writes the sent line to the log as "*****", which the expected log text
  // shows for both credential lines.
  EXPECT_TRUE(socket.SendCommand(Base64EncodeStr("relatorio"), {334}, true));
  EXPECT_THROW(socket.SendCommand(Base64EncodeStr("wrong"), {235}, true), EZorvakSocketError);
  EXPECT_NE(seen.find("AUTH LOGIN\r\n334 VXNlciBOYW1lAA==\r\n*****\r\n334 UGFzc3dvcmQA\r\n*****\r\n535"),
            std::string::npos)
      << seen;
  // The user name's Base64 must appear nowhere in the text given to OnError.
  EXPECT_EQ(seen.find(Base64EncodeStr("relatorio")), std::string::npos);
}

}  // namespace
}  // namespace veldorin::crash
