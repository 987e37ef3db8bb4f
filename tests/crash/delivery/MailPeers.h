// The real peers of the mail tests, each a child process on loopback stopped by its process id:
// the aiosmtpd server of smtp_peer.py and dnsmasq answering MX records.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackPorts.h"
#include "tests/support/Command.h"

extern char** environ;

namespace veldorin::test {

// A child process started with argv; when `readPort`, its first line of output is its port.
class PeerProcess final {
 public:
  PeerProcess(const std::vector<std::string>& argv, bool readPort) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (readPort) posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
    if (rc != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + argv[0]);
    }
    if (readPort) port_ = ReadPort();
  }
  ~PeerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  int ReadPort() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
      pollfd p{out_, POLLIN, 0};
      if (std::chrono::steady_clock::now() > deadline || poll(&p, 1, 200) < 0)
        throw std::runtime_error("peer gave no port");
      if (p.revents == 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) throw std::runtime_error("peer ended before giving its port");
      line += c;
    }
    return std::stoi(line);
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
};

inline std::string SmtpPeerScript() {
  return (SourceDir() / "tests/crash/delivery/smtp_peer.py").string();
}

// aiosmtpd saving what it receives into `out`.
inline std::unique_ptr<PeerProcess> StartSmtpPeer(const std::filesystem::path& out,
                                                  std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {"/usr/bin/python3", SmtpPeerScript(), "--out", out.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return std::make_unique<PeerProcess>(argv, true);
}

// dnsmasq on 127.0.0.1:port answering only the given "--mx-host=domain,host,preference" records.
inline std::unique_ptr<PeerProcess> StartDnsmasq(int port, const std::vector<std::string>& mxHosts) {
  std::vector<std::string> argv = {"dnsmasq", "-k", "--port=" + std::to_string(port),
                                   "--listen-address=127.0.0.1", "--bind-interfaces",
                                   "--no-resolv", "--no-hosts", "--conf-file=/dev/null",
                                   "--pid-file=", "--log-facility=/dev/null"};
  for (const std::string& mx : mxHosts) argv.push_back("--mx-host=" + mx);
  return std::make_unique<PeerProcess>(argv, false);
}

// The facts smtp_peer.py wrote about one message: key -> values in order.
inline std::multimap<std::string, std::string> ReadFacts(const std::filesystem::path& file) {
  std::multimap<std::string, std::string> facts;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    facts.emplace(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
  }
  return facts;
}

inline std::vector<std::string> FactValues(const std::multimap<std::string, std::string>& facts,
                                           const std::string& key) {
  std::vector<std::string> values;
  auto [from, to] = facts.equal_range(key);
  for (auto it = from; it != to; ++it) values.push_back(it->second);
  return values;
}

inline std::string Fact(const std::multimap<std::string, std::string>& facts,
                        const std::string& key) {
  const auto it = facts.find(key);
  return it == facts.end() ? "<none>" : it->second;
}

// Waits until the peer has written `file` (a message is saved after the server answered it).
inline bool WaitForFile(const std::filesystem::path& file, int ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace veldorin::test
