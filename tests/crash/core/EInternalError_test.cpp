// Internal warnings, the internal-error report, the unit-start guard and restart/terminate, with a
// fake screen layer that records message boxes.
#include "crash/core/EInternalError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "crash/core/ECore.h"
#include "crash/core/EScreen.h"
#include "crash/core/EUnitGuard.h"
#include "platform/win/SysUtils.h"
#include "tests/support/TempDir.h"

namespace {

// A restarted copy of this test program only leaves its facts in the probe file and ends.
const bool kRestartProbe = [] {
  // This initializer runs in every copy of the test program before any test does, but only acts
  // when the restart test has set the variable. It records the working folder, then "1" if the
  // process leads its own process group, then the raw NUL-separated arguments.
  if (const char* probe = std::getenv("VELDORIN_RESTART_PROBE")) {
    std::ofstream out(probe);
    char cwd[4096] = {};
    out << (getcwd(cwd, sizeof cwd) ? cwd : "") << "\n" << (getpgrp() == getpid()) << "\n";
    std::ifstream args("/proc/self/cmdline");
    out << args.rdbuf();
    // The stream is closed before _exit because _exit flushes no C++ streams. _exit also keeps
    // this copy from running the tests or any exit handlers.
    out.close();
    _exit(0);
  }
  return false;
}();

}  // namespace

namespace veldorin::crash {
namespace {

// The fake replaces the screen layer and only records: message boxes as "caption|text|style", and
// the last clipboard text. MessageBox returns whatever is in answer, so a test can choose the
// user's reply.
class FakeScreen final : public TScreenServices {
 public:
  WindowId FindProcessWindow() override { return windows.empty() ? 0 : windows.front(); }
  std::vector<WindowId> ProcessWindows() override { return windows; }
  TWindowRect GetProcessWindowsRect() override { return {}; }
  bool CopyTextToClipboard(const std::string& text) override {
    clipboard = text;
    return true;
  }
  int MessageBox(const std::string& text, const std::string& caption, unsigned style) override {
    boxes.push_back(caption + "|" + text + "|" + std::to_string(style));
    return answer;
  }
  bool SendProgressWindowExists() override { return sendWindow; }

  std::vector<WindowId> windows;
  std::vector<std::string> boxes;
  std::string clipboard;
  bool sendWindow = false;
  // The first report case runs with this default answer; the second case sets 6 for the Yes reply.
  int answer = 7;
};

class WithFakeScreen : public ::testing::Test {
 protected:
  // TearDown clears the process-wide screen layer, self-test flag and stored warning, so none of
  // them carries over into later tests.
  void SetUp() override { SetScreenServices(screen); }
  void TearDown() override {
    SetScreenServices(nullptr);
    SetSelfTestFlag(false);
    ClearInternalWarning();
  }
  std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
};

TEST_F(WithFakeScreen, WarningsAreStoredAndBoxedOnlyForSendErrorsWithTheSendWindow) {
  // Per the table, the warning is always stored, but a box appears only for an SMTP warning when
  // the send window exists and the self-test flag is on.
  struct Case {
    TWarningCode code;
    bool sendWindow, selfTest;
    bool box;
  } cases[] = {
      {TWarningCode::SMTP, true, false, false},       // delivery codes stop at the debug line
      {TWarningCode::SMTP, true, true, true},
      {TWarningCode::MAPI, true, true, false},        // 3 and 4 never show a box
      {TWarningCode::HTTP, false, true, false},
      {TWarningCode::WebErrorPage, true, false, false},
  };
  for (const Case& c : cases) {
    screen->boxes.clear();
    screen->sendWindow = c.sendWindow;
    SetSelfTestFlag(c.selfTest);
    ShowInternalWarning(c.code, "falha de envio");
    EXPECT_EQ(LastInternalWarning().Code, c.code);
    EXPECT_EQ(LastInternalWarning().Text, "falha de envio");
    // The code is streamed so that a failing case can be identified.
    ASSERT_EQ(screen->boxes.size(), c.box ? 1u : 0u) << static_cast<int>(c.code);
    if (c.box) {
      EXPECT_EQ(screen->boxes[0], "Error.|falha de envio|" + std::to_string(0x242010));
    }
  }
  ClearInternalWarning();
  EXPECT_EQ(LastInternalWarning().Code, TWarningCode::None);
  EXPECT_EQ(LastInternalWarning().Text, "");
}

TEST_F(WithFakeScreen, InternalErrorReportWritesTheLogBesideTheLogFile) {
  test::TempDir dir;
  std::string file;
  // The report is made inside the catch so it can see the current exception's class and message.
  try {
    throw win::EConvertError("conversão falhou");
  } catch (...) {
    file = InternalErrorReport("ProcessException", (dir / "Programa.elf").string());
  }
  // The log takes the log file's name and folder with a .log extension.
  EXPECT_EQ(file, (dir / "Programa.log").string());
  const std::string report = test::ReadBytes(file);
  EXPECT_NE(report.find("Version   : 6.0.21\r\n"), std::string::npos);
  EXPECT_NE(report.find("Section   : ProcessException\r\n"), std::string::npos);
  EXPECT_NE(report.find("Exception : EConvertError\r\n"), std::string::npos);
  EXPECT_NE(report.find("Message   : conversão falhou\r\n"), std::string::npos);
  ASSERT_EQ(screen->boxes.size(), 1u);
  EXPECT_NE(screen->boxes[0].find("ZorvakLog 6.0.21 critical bug.|Error: 'conversão falhou'"),
            std::string::npos);

  // Yes, but no mail client: the user is told to send the file by hand.
  screen->boxes.clear();
  screen->answer = 6;
  // Outside any catch there is no current exception, so the report falls back to "General internal
  // error." and rewrites the same file. The Yes answer then brings a second box, captioned
  // Information.
  InternalErrorReport("Outside", (dir / "Programa.elf").string());
  ASSERT_EQ(screen->boxes.size(), 2u);
  // rfind with a start position of 0 tests whether the string starts with the given text.
  EXPECT_EQ(screen->boxes[1].rfind("Information|", 0), 0u);
  EXPECT_NE(test::ReadBytes(file).find("Message   : General internal error.\r\n"), std::string::npos);
}

TEST_F(WithFakeScreen, SafeExecReportsTheStepAndGoesOn) {
  int ran = 0;
  // SafeExec calls the step with 0, since ran becomes 0 + 1. It returns true when the step ends
  // normally.
  EXPECT_TRUE(SafeExec([&](int arg) { ran = arg + 1; }, "ECore.Init"));
  EXPECT_EQ(ran, 1);
  // A throwing step is reported in a box with the step name and the exception's message. For a
  // non-class exception such as int, the type name is shown instead. SafeExec returns false rather
  // than letting the exception escape.
  EXPECT_FALSE(SafeExec([](int) { throw win::EConvertError("sem memória"); }, "EHook.Init"));
  EXPECT_FALSE(SafeExec([](int) { throw 7; }, "ECore.Done"));
  ASSERT_EQ(screen->boxes.size(), 2u);
  EXPECT_EQ(screen->boxes[0],
            "Error.|Critical error at: \"EHook.Init\"\r\nError: \"sem memória\".|16");
  EXPECT_EQ(screen->boxes[1], "Error.|Critical error at: \"ECore.Done\"\r\nError: \"int\".|16");
}

TEST_F(WithFakeScreen, WindowHelpersGoThroughTheScreenLayer) {
  screen->windows = {11, 12};
  EXPECT_EQ(FindProcessWindow(), 11u);
  // Windows saved here count as old. 13 appears after the snapshot, so it is new; 12 was in it.
  SaveProcessWindows();
  screen->windows.push_back(13);
  EXPECT_TRUE(IsNewProcessWindow(13));
  EXPECT_FALSE(IsNewProcessWindow(12));
  EXPECT_FALSE(IsWindowOfCurrentProcess(99));
  EXPECT_TRUE(CopyTextToClipboard("relatório"));
  EXPECT_EQ(screen->clipboard, "relatório");
  // With no screen layer, the helpers return neutral values: window 0, a failed clipboard copy, an
  // empty rectangle.
  SetScreenServices(nullptr);
  EXPECT_EQ(FindProcessWindow(), 0u);
  EXPECT_FALSE(CopyTextToClipboard("x"));
  EXPECT_EQ(GetProcessWindowsRect(), TWindowRect{});
}

// This returns -1 both when waitpid fails and when the child ended by a signal, so only a normal
// exit yields a code.
int WaitExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CoreRestart, SpawnsInItsOwnGroupAndFolderWithoutInheritedDescriptors) {
  test::TempDir dir;
  const std::string out = (dir / "out").string();
  // This descriptor is opened without close-on-exec, so it is absent in the child only if
  // SpawnProgram closes inherited descriptors itself.
  const int inheritable = open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_GE(inheritable, 3);
  const std::string fd = std::to_string(inheritable);
  // With sh -c, the argument after the script becomes $0, so the script appends to the out file:
  // pwd, then "group" if its process group id equals its pid, then "closed" if the descriptor is
  // gone.
  const pid_t pid = SpawnProgram(
      "/bin/sh", {"sh", "-c", "pwd > \"$0\"; [ \"$(ps -o pgid= $$)\" -eq $$ ] && echo group >> \"$0\"; [ -e /proc/$$/fd/" + fd + " ] || echo closed >> \"$0\"", out},
      dir.path().string());
  close(inheritable);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitExitCode(pid), 0);
  EXPECT_EQ(test::ReadBytes(out), dir.path().string() + "\ngroup\nclosed\n");
  // A program that cannot be started gives -1 to the caller instead of a child that fails.
  EXPECT_EQ(SpawnProgram("/no/such/program", {"x"}, ""), -1);
}

TEST(CoreRestart, TerminateEndsWithCodeOneAndRestartStartsTheProgramAgain) {
  test::TempDir dir;
  const pid_t terminated = fork();
  // The forked child ends inside RestartOrTerminate, so it never returns into the test.
  if (terminated == 0) RestartOrTerminate(false);
  EXPECT_EQ(WaitExitCode(terminated), 1);

  const std::string probe = (dir / "probe").string();
  const std::string started = SavedStartFolder();
  const pid_t restarted = fork();
  if (restarted == 0) {
    setenv("VELDORIN_RESTART_PROBE", probe.c_str(), 1);
    RestartOrTerminate(true);
  }
  // The restarting child also ends with code 1, after starting the new copy, which kRestartProbe
  // turns into a probe writer.
  EXPECT_EQ(WaitExitCode(restarted), 1);
  // This polls for up to 500 × 10 ms = 5 s for the file, then waits another 50 ms, because the
  // file can exist before the copy has finished writing it.
  for (int i = 0; i < 500 && !std::filesystem::exists(probe); ++i) usleep(10000);
  usleep(50000);
  const std::string facts = test::ReadBytes(probe);
  std::ifstream self("/proc/self/cmdline");
  const std::string args((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  // The restarted copy must start in the saved start folder, lead its own process group, and get
  // the same arguments as this process.
  EXPECT_EQ(facts, started + "\n1\n" + args);
}

}  // namespace
}  // namespace veldorin::crash
