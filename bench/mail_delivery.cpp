// Benchmark, run by hand: a report with a 5 MB attachment sent by SendSMTPMessage to aiosmtpd on
// loopback, against curl sending the same MIME message (built beforehand, so curl's time has no
// Base64 work in it) to the same server. Wall-clock medians of several runs; aim: no slower.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crash/core/ECore.h"
#include "crash/core/EInternalError.h"
#include "crash/delivery/ESMTP.h"
#include "tests/crash/delivery/MailPeers.h"
#include "tests/support/TempDir.h"

// Handed to posix_spawnp so each child gets this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// An odd count gives one middle value: with 11 runs the median is the sixth fastest.
constexpr int kRuns = 11;
// 5,242,880 bytes, a multiple of 8, so every 8-byte copy of the fill loop stays inside the string.
constexpr std::size_t kAttachment = 5u << 20;

// Takes a copy so the caller's run order is kept; for an even count it picks the upper of the two
// middle values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs the program found on PATH and waits for it; returns its exit code, or -1 when it cannot
// start or ends by a signal.
int Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main() {
  using namespace veldorin;
  test::TempDir dir, out;
  std::string data(kAttachment, '\0');
  // A fixed seed, so every run of the bench sends the same random bytes.
  std::mt19937_64 rng(5);
  for (std::size_t i = 0; i < data.size(); i += 8) {
    const auto v = rng();
    std::memcpy(data.data() + i, &v, 8);
  }
  const auto zip = dir / "BugReport.zip";
  test::WriteBytes(zip, data);
  auto peer = test::StartSmtpPeer(out.path(), {"--sink"});
  const auto port = static_cast<std::uint16_t>(peer->port());
  const std::string from = "bugreport@veldorin.test", to = "destino@example.test";
  const std::string body = "Relatório de erro\r\nAccess violation at address 0040A1F3.\r\n";

  crash::TSMTPTransport transport;
  transport.SenderName = "Benchmark";
  const auto eml = dir / "message.eml";
  test::WriteBytes(eml, crash::BuildMailMessage(
                            crash::FormatMailDate(win::Clock::Current().Now()),
                            crash::MailFromHeader(from, "Benchmark"), "Relatório", to,
                            "<1@bugreport.veldorin.invalid>",
                            crash::BuildMIMEBody(body, {zip.string()}, {})));
  // Turns alternate so that the load of the machine falls on both alike.
  std::vector<double> ours, theirs;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    if (!crash::SendSMTPMessage(false, from, "127.0.0.1", port, "", "", to, "Relatório", body,
                                {zip.string()}, {}, {}, transport)) {
      std::fprintf(stderr, "send failed: %s\n", crash::LastInternalWarning().Text.c_str());
      return 1;
    }
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    start = Clock::now();
    // curl sends the prepared file as the message data; a missing curl also gives a non-zero
    // result through Run's -1.
    if (Run({"curl", "-s", "--url", "smtp://127.0.0.1:" + std::to_string(port), "--mail-from", from,
             "--mail-rcpt", to, "--upload-file", eml.string()}) != 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const double a = Median(ours), b = Median(theirs);
  // The message is larger than the 5,242,880 attachment bytes, since Base64 makes 4 bytes of each
  // 3.
  std::printf("5 MB attachment, %zu-byte message, %d runs each\n",
              static_cast<std::size_t>(std::filesystem::file_size(eml)), kRuns);
  std::printf("SendSMTPMessage (MIME built in the run): median %.1f ms\n", a);
  std::printf("curl (prepared message file):            median %.1f ms\n", b);
  // Above 1.0 means SendSMTPMessage was slower: e.g. 120 ms against 100 ms prints 1.20.
  std::printf("ratio ours/curl: %.2f (aim <= 1.0)\n", a / b);
  return 0;
}
