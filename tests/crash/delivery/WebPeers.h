// Real web peers on loopback for the delivery tests: `php -S` over a private copy of the web
// fixtures, pyftpdlib, a TLS front made with a test certificate authority that `openssl` creates.
// Each peer runs on a free port and is stopped by its process id when the object dies.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Command.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace veldorin::test {

// A peer process listening on a loopback port; its output goes to `log`.
class PeerProcess final {
 public:
  PeerProcess(const std::vector<std::string>& argv, int port, const std::filesystem::path& log) : port_(port) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    for (int i = 0; i < 500; ++i) {
      if (PortAccepts(port_)) {
        // Tests run in parallel: make sure the listener is this peer, not another test's one
        // that took the same free port (this one would then have ended on the bind).
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (::waitpid(pid_, nullptr, WNOHANG) != pid_) return;
        pid_ = 0;
        throw std::runtime_error(argv[0] + " could not listen on port " + std::to_string(port_));
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        throw std::runtime_error(argv[0] + " ended before listening; see " + log.string());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    throw std::runtime_error(argv[0] + " did not listen on port " + std::to_string(port_));
  }
  ~PeerProcess() { Stop(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  int Port() const { return port_; }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int port_;
};

inline std::filesystem::path DeliveryFixtures() { return SourceDir() / "tests/crash/delivery"; }

// `php -S 127.0.0.1:<port>` over a private copy of the web fixtures, with uploads up to 64 MB.
class PhpPeer final {
 public:
  PhpPeer() {
    std::filesystem::copy(DeliveryFixtures() / "web", root_.path(), std::filesystem::copy_options::recursive);
    const int port = FreeLoopbackPort();
    process_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{"php", "-S", "127.0.0.1:" + std::to_string(port), "-t", root_.path().string(),
                                 "-d", "upload_max_filesize=64M", "-d", "post_max_size=64M", "-d",
                                 "variables_order=EGPCS", (root_.path() / "router.php").string()},
        port, log_.path() / "php.log");
  }
  int Port() const { return process_->Port(); }
  const std::filesystem::path& Root() const { return root_.path(); }
  std::string Url(const std::string& page = "") const {
    return "http://127.0.0.1:" + std::to_string(Port()) + "/" + page;
  }

 private:
  TempDir root_;
  TempDir log_;
  std::unique_ptr<PeerProcess> process_;
};

// pyftpdlib serving `Home()` to one user.
class FtpPeer final {
 public:
  FtpPeer(const std::string& user, const std::string& password) {
    const int port = FreeLoopbackPort();
    process_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{"/usr/bin/python3", (DeliveryFixtures() / "ftp_peer.py").string(),
                                 std::to_string(port), home_.path().string(), user, password},
        port, log_.path() / "ftp.log");
  }
  int Port() const { return process_->Port(); }
  const std::filesystem::path& Home() const { return home_.path(); }

 private:
  TempDir home_;
  TempDir log_;
  std::unique_ptr<PeerProcess> process_;
};

// A certificate authority made by openssl for one test, and server certificates it signs.
class TestCA final {
 public:
  TestCA() {
    Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Veldorin-Test-CA -keyout " + Q("ca.key") +
        " -out " + Q("ca.pem"));
  }
  std::filesystem::path CaFile() const { return dir_ / "ca.pem"; }
  // Signs a certificate for `name` whose subject alternative name is `san`
  // (e.g. "IP:127.0.0.1"); the certificate and key files are <name>.pem and <name>.key.
  void Issue(const std::string& name, const std::string& san) {
    Run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + name + " -keyout " + Q(name + ".key") + " -out " +
        Q(name + ".csr"));
    WriteBytes(dir_ / (name + ".ext"), "subjectAltName=" + san + "\n");
    Run("openssl x509 -req -in " + Q(name + ".csr") + " -CA " + Q("ca.pem") + " -CAkey " + Q("ca.key") +
        " -CAcreateserial -days 2 -extfile " + Q(name + ".ext") + " -out " + Q(name + ".pem"));
  }
  std::filesystem::path Cert(const std::string& name) const { return dir_ / (name + ".pem"); }
  std::filesystem::path Key(const std::string& name) const { return dir_ / (name + ".key"); }

 private:
  std::string Q(const std::string& name) const { return ShellQuote((dir_ / name).string()); }
  static void Run(const std::string& command) {
    if (RunCommand(command + " 2>/dev/null").exitCode != 0) throw std::runtime_error("failed: " + command);
  }
  TempDir dir_;
};

// A TLS front (Python's ssl) for a loopback HTTP port.
class TlsPeer final {
 public:
  TlsPeer(const std::filesystem::path& cert, const std::filesystem::path& key, int targetPort) {
    const int port = FreeLoopbackPort();
    process_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{"/usr/bin/python3", (DeliveryFixtures() / "tls_forward.py").string(),
                                 std::to_string(port), cert.string(), key.string(), std::to_string(targetPort)},
        port, log_.path() / "tls.log");
  }
  int Port() const { return process_->Port(); }

 private:
  TempDir log_;
  std::unique_ptr<PeerProcess> process_;
};

}  // namespace veldorin::test

namespace veldorin::test {

// A JSON file flattened into path -> value ("fields.Versao", "files.zv_upload_file_0.md5").
inline std::map<std::string, std::string> ReadJsonFlat(const std::filesystem::path& file) {
  std::map<std::string, std::string> values;
  const auto r = RunCommand("/usr/bin/python3 " + ShellQuote((DeliveryFixtures() / "json_flat.py").string()) + " " +
                            ShellQuote(file.string()));
  std::size_t at = 0;
  while (at < r.out.size()) {
    const auto k = r.out.find('\0', at);
    const auto v = r.out.find('\0', k + 1);
    if (k == std::string::npos || v == std::string::npos) break;
    values[r.out.substr(at, k - at)] = r.out.substr(k + 1, v - k - 1);
    at = v + 1;
  }
  return values;
}

inline std::string Md5Of(const std::string& bytes) {
  const auto r = RunCommand("md5sum", bytes);
  return r.out.substr(0, 32);
}

}  // namespace veldorin::test
