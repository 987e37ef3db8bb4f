// A program installation for one test: a private program folder holding "VELDORIN.INI" and
// copies of the three seeded databases at the Windows paths the data modules use
// (C:\veldorin\dados, \interfac and \BKPPED, mapped under <folder>/drives). While it lives,
// the program folder is that folder and connections use the embedded engine.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "platform/win/Paths.h"
#include "tests/support/TempDir.h"

namespace veldorin::test {

// Settings by label (without dots).
using Settings = std::map<std::string, std::string>;

class TestInstallation final {
 public:
  // `settings`: label -> value written into VELDORIN.INI; the central and backup hosts
  // default to 127.0.0.1.
  explicit TestInstallation(Settings settings = {});
  ~TestInstallation();
  TestInstallation(const TestInstallation&) = delete;
  TestInstallation& operator=(const TestInstallation&) = delete;

  const std::filesystem::path& Folder() const { return dir_.path(); }
  std::filesystem::path MainDatabase() const;
  std::filesystem::path InterfaceDatabase() const;
  std::filesystem::path BackupDatabase() const;

  // Rewrites VELDORIN.INI with these settings (labels without dots).
  void WriteSettings(const Settings& settings);

 private:
  TempDir dir_;
  win::ScopedProgramFolder folder_;
  std::string saved_embedded_;
  bool had_embedded_ = false;
};

// A Firebird server on 127.0.0.1 at a free port, serving an installation's three databases
// under their Windows names; stopped by process id when the object dies.
class FirebirdServer final {
 public:
  explicit FirebirdServer(const TestInstallation& installation);
  ~FirebirdServer();
  FirebirdServer(const FirebirdServer&) = delete;
  FirebirdServer& operator=(const FirebirdServer&) = delete;

  int Port() const { return port_; }
  // The host as the settings file gives it to reach this server: "127.0.0.1/port".
  std::string Host() const { return "127.0.0.1/" + std::to_string(port_); }

  // Stops the server (its attachments die with it) and starts it again on the same port.
  void Stop();
  void Start();

 private:
  TempDir root_;
  int port_ = 0;
  int pid_ = 0;
  std::string command_;
};

}  // namespace veldorin::test
