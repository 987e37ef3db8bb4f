/*
 * Checks how Windows-style paths map under the program folder, how existing files are found in any
 * letter case, how text files are read and written as Windows-1252 with CRLF, and whether a named
 * mutex is seen by a forked child.
 */
#include "platform/win/Paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win/NamedMutex.h"
#include "platform/win/SysUtils.h"
#include "platform/win/TextFile.h"
#include "tests/support/TempDir.h"

namespace veldorin::win {
namespace {

class PathsTest : public ::testing::Test {
 protected:
  // Both variables are cleared so MapPath uses its default base; a value inherited from the shell
  // would change every expected path.
  void SetUp() override {
    unsetenv("VELDORIN_DRIVES");
    unsetenv("VELDORIN_UNC");
  }
  test::TempDir dir;
  // Each test gets its own temporary program folder.
  ScopedProgramFolder folder{dir.path().string()};
};

TEST_F(PathsTest, ProgramFolderEndsInASeparator) {
  EXPECT_EQ(ProgramFolder(), dir.path().string() + "/");
  // A trailing backslash already present is kept, not doubled.
  EXPECT_EQ(IncludeTrailingSeparator("C:\\x\\"), "C:\\x\\");
  EXPECT_EQ(IncludeTrailingSeparator("/x"), "/x/");
}

TEST_F(PathsTest, DrivesAndUncNamesMapUnderTheProgramFolder) {
  auto base = dir.path().string();
  // The drive letter is lowercased under "drives/" and backslashes become slashes.
  EXPECT_EQ(MapPath("C:\\veldorin\\dados\\veldorin.bd"), base + "/drives/c/veldorin/dados/veldorin.bd");
  EXPECT_EQ(MapPath("c:/veldorin/x"), base + "/drives/c/veldorin/x");
  // A UNC name maps under "unc/", host first, then the share and its path.
  EXPECT_EQ(MapPath("\\\\10.0.0.5\\veldorin\\Interfac01\\PedidoAnt.txt"),
            base + "/unc/10.0.0.5/veldorin/Interfac01/PedidoAnt.txt");
  // VELDORIN_DRIVES replaces the base for drive letters only.
  setenv("VELDORIN_DRIVES", "/srv/drives", 1);
  EXPECT_EQ(MapPath("D:\\a"), "/srv/drives/d/a");
  unsetenv("VELDORIN_DRIVES");
}

TEST_F(PathsTest, ExistingNamesAreFoundWithoutRegardToCase) {
  // The file is stored in one spelling and looked up in another.
  test::WriteBytes(dir / "drives/c/VELDORIN/Interfac01/QdeMaxPed.txt", "3\r\n");
  auto found = MapPath("C:\\veldorin\\INTERFAC01\\qdemaxped.txt");
  EXPECT_EQ(found, dir.path() / "drives/c/VELDORIN/Interfac01/QdeMaxPed.txt");
  EXPECT_TRUE(FileExists(ProgramFolder() + "drives\\C\\veldorin\\interfac01\\QDEMAXPED.TXT"));
  // A name that exists in no spelling keeps its own from there on.
  EXPECT_EQ(MapPath("C:\\veldorin\\Novo\\Arq.txt"), dir.path() / "drives/c/VELDORIN/Novo/Arq.txt");
}

TEST_F(PathsTest, TextFilesAreWindows1252WithCrlf) {
  std::string name = ProgramFolder() + "Interfac01\\Peditens.txt";
  ASSERT_TRUE(ForceDirectories(ProgramFolder() + "Interfac01"));
  // Each line ends in CRLF, the last one and the empty one included.
  WriteTextLines(name, {"Requisição Nº 5", "", "fim"});
  EXPECT_EQ(test::ReadBytes(dir / "Interfac01/Peditens.txt"), "Requisi\xE7\xE3o N\xBA 5\r\n\r\nfim\r\n");
  test::WriteBytes(dir / "mixed.txt", "a\nb\r\nc\rd");
  // LF, CRLF and a bare CR each end a line, and no empty line follows "d".
  EXPECT_EQ(ReadTextLines(ProgramFolder() + "MIXED.TXT"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // For a missing file, ReadFirstLine gives nullopt, while ReadTextLines throws.
  EXPECT_EQ(ReadFirstLine(ProgramFolder() + "nada.txt"), std::nullopt);
  EXPECT_THROW(ReadTextLines(ProgramFolder() + "nada.txt"), EInOutError);
  EXPECT_TRUE(DeleteFile(name));
  // A second delete of the same file reports failure.
  EXPECT_FALSE(DeleteFile(name));
}

TEST(NamedMutexTest, ASecondHolderSeesTheFirstAndStillOpens) {
  // The pid in the name keeps concurrent runs from sharing a mutex.
  std::string name = "teste-" + std::to_string(getpid());
  NamedMutex first(name);
  ASSERT_TRUE(first.Valid());
  EXPECT_FALSE(first.AlreadyExisted());
  pid_t child = fork();
  if (child == 0) {
    NamedMutex second(name);
    // _exit skips the child's atexit handlers, so the copied test state does not run its cleanup
    // twice.
    _exit(second.Valid() && second.AlreadyExisted() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The test passes only when the child exited normally with code 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace veldorin::win
