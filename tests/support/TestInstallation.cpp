/*
 * Builds a throwaway installation for startup tests: database copies from a template folder under
 * drives/c/veldorin, a VELDORIN.INI with default settings, share folders under unc, and
 * VELDORIN_DB_EMBEDDED set to 1 while the object lives, restored afterwards. FirebirdServer runs a
 * server script on a free loopback port that maps the Windows database paths onto those copies,
 * and stops the server when destroyed.
 */
#include "tests/support/TestInstallation.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/win/Cp1252.h"
#include "startup/LeConfiguracoes.h"
#include "tests/support/Command.h"

#include "tests/support/LoopbackPorts.h"

namespace veldorin::test {
namespace fs = std::filesystem;

namespace {

fs::path TemplateDir() {
  const char* dbs = std::getenv("VELDORIN_TEST_DBS");
  // The environment variable takes precedence over the path compiled in with the macro.
  return dbs ? fs::path(dbs) : fs::path(VELDORIN_TEST_DBS);
}


}  // namespace

TestInstallation::TestInstallation(Settings settings)
    : folder_(dir_.path().string()) {
  const char* embedded = std::getenv("VELDORIN_DB_EMBEDDED");
  // Remembers whether the variable was set, and to what, so that the destructor restores it
  // exactly, including unsetting it.
  had_embedded_ = embedded != nullptr;
  if (embedded) saved_embedded_ = embedded;
  setenv("VELDORIN_DB_EMBEDDED", "1", 1);
  fs::create_directories(MainDatabase().parent_path());
  fs::create_directories(InterfaceDatabase().parent_path());
  fs::create_directories(BackupDatabase().parent_path());
  fs::copy_file(TemplateDir() / "dados.fdb", MainDatabase());
  fs::copy_file(TemplateDir() / "interfac.fdb", InterfaceDatabase());
  fs::copy_file(TemplateDir() / "bkpped.fdb", BackupDatabase());
  startup::Config().Limpa();  // settings of an earlier installation must not leak into this one
  // try_emplace only fills labels the caller left out, so a test's own settings win over these
  // defaults.
  settings.try_emplace("IP DO SERVIDOR CENTRAL", "127.0.0.1");
  settings.try_emplace("IP DO BACKUP DO BD LOCAL (BKPPED)", "127.0.0.1");
  settings.try_emplace("NOME DO COMPARTILHAMENTO DA PASTA VELDORIN", "veldorin");
  WriteSettings(settings);
  // The central server's share with the stations' work-area folders, as the network mount shows it.
  for (const char* area : {"Interfac", "Interfac01", "Interfac02", "Interfac03", "Interfac04"})
    fs::create_directories(dir_.path() / "unc" / settings["IP DO SERVIDOR CENTRAL"] /
                           settings["NOME DO COMPARTILHAMENTO DA PASTA VELDORIN"] / area);
}

TestInstallation::~TestInstallation() {
  if (had_embedded_) setenv("VELDORIN_DB_EMBEDDED", saved_embedded_.c_str(), 1);
  else unsetenv("VELDORIN_DB_EMBEDDED");
}

fs::path TestInstallation::MainDatabase() const { return dir_.path() / "drives/c/veldorin/dados/veldorin.bd"; }
fs::path TestInstallation::InterfaceDatabase() const { return dir_.path() / "drives/c/veldorin/interfac/veldorin.bd"; }
fs::path TestInstallation::BackupDatabase() const { return dir_.path() / "drives/c/veldorin/BKPPED/veldorin.bd"; }

void TestInstallation::WriteSettings(const Settings& settings) {
  std::string bytes;
  for (const auto& [label, value] : settings)
    bytes += win::Utf8ToCp1252(startup::RotuloCompleto(label) + " " + value) + "\r\n";
  WriteBytes(dir_.path() / "VELDORIN.INI", bytes);
}

// The port is only known to have been free when it was chosen; the server binds it later, when the
// script runs.
FirebirdServer::FirebirdServer(const TestInstallation& installation) : port_(FreeLoopbackPort()) {
  fs::path script = SourceDir() / "tests/support/firebird-server.sh";
  command_ = ShellQuote(script.string()) + " " + ShellQuote(root_.path().string()) + " " + std::to_string(port_);
  // Alias keys are case-sensitive on the server: they are the names exactly as the program
  // builds them.
  for (auto [alias, file] : {std::pair{"C:\\veldorin\\dados\\veldorin.bd", installation.MainDatabase()},
                             std::pair{"C:\\veldorin\\interfac\\veldorin.bd", installation.InterfaceDatabase()},
                             std::pair{"C:\\veldorin\\BKPPED\\veldorin.bd", installation.BackupDatabase()}})
    command_ += " " + ShellQuote(std::string(alias) + "=" + file.string());
  Start();
}

FirebirdServer::~FirebirdServer() { Stop(); }

void FirebirdServer::Start() {
  // Start does nothing while a server started by this object is still recorded.
  if (pid_ > 0) return;
  CommandResult r = RunCommand(command_);
  if (r.exitCode != 0) throw std::runtime_error("the Firebird server did not start");
  // The script's standard output must begin with the server's pid; std::stoi throws when it does
  // not.
  pid_ = std::stoi(r.out);
}

void FirebirdServer::Stop() {
  if (pid_ <= 0) return;
  // pid_ is cleared before signalling, so a second Stop does nothing.
  const int pid = std::exchange(pid_, 0);
  kill(pid, SIGTERM);
  // After SIGTERM the loop polls with signal 0 for up to 100 × 50 ms = 5 s; if the process is
  // still there, SIGKILL follows with the same wait.
  for (int i = 0; i < 100; ++i) {
    if (kill(pid, 0) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace veldorin::test
