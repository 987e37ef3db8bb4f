#include "crash/delivery/EZip.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;

std::string Content(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = (i / 512) % 3 == 2 ? static_cast<char>(rng()) : "Relatorio de erro\r\n"[rng() % 19];
  return s;
}

class ZipTest : public ::testing::Test {
 protected:
  // Writes the files into src/ and zips them under their names; returns how many were added.
  int Zip(const std::vector<std::pair<std::string, std::string>>& files, const std::string& password) {
    int added = 0;
    TZipWriter writer(archive, password);
    EXPECT_TRUE(writer.IsOpen());
    for (const auto& [name, bytes] : files) {
      test::WriteBytes(src / name, bytes);
      added += writer.AddFile(src / name, name);
    }
    EXPECT_TRUE(writer.Close());
    return added;
  }

  // Python's zipfile: methods, flags, dates and contents (see zip_check.py).
  std::string PythonCheck(const std::string& password) {
    const auto script = test::SourceDir() / "tests/crash/delivery/zip_check.py";
    std::string cmd = "/usr/bin/python3 " + ShellQuote(script.string()) + " " +
                      ShellQuote(archive.string()) + " " + ShellQuote(src.string());
    if (!password.empty()) cmd += " " + ShellQuote(password);
    const auto r = RunCommand(cmd);
    return r.out + (r.exitCode == 0 ? "" : "exit " + std::to_string(r.exitCode));
  }

  int UnzipTest(const std::string& password) {
    return RunCommand("unzip -t -P " + ShellQuote(password.empty() ? "x" : password) + " " +
                      ShellQuote(archive.string()) + " >/dev/null")
        .exitCode;
  }

  test::TempDir dir;
  fs::path archive = dir / "BugReport.zip";
  fs::path src = dir / "src";
};

TEST_F(ZipTest, ArchivesPassUnzipAndPythonWithAndWithoutPassword) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"BugReport.txt", Content(70000, 1)},
      {"empty.log", ""},
      {"one.bin", "x"},
      {"Screenshot.png", Content(200000, 2)},
      {"relatório.xml", Content(3000, 3)},
  };
  for (const std::string password : {"", "s3nha", "çedilha 'quoted'"}) {
    SCOPED_TRACE("password " + password);
    EXPECT_EQ(Zip(files, password), 5);
    EXPECT_EQ(UnzipTest(password), 0);
    EXPECT_EQ(PythonCheck(password), "entries 5\n");
  }
}

// Names in any script read the same in Info-ZIP's unzip (listing and extracting) as in Python's
// zipfile, and the files come out readable.
TEST_F(ZipTest, EveryReaderGetsTheSameNames) {
  const std::vector<std::string> names = {"relatório de erro.txt", "ação_çãõ.xml", "Ωμέγα.log", "plain.txt"};
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : names) files.emplace_back(name, "conteúdo");
  ASSERT_EQ(Zip(files, ""), 4);
  std::string expected;
  for (const std::string& name : names) expected += name + "\n";
  EXPECT_EQ(RunCommand("LC_ALL=C.UTF-8 unzip -Z1 " + ShellQuote(archive.string())).out, expected);
  EXPECT_EQ(RunCommand("/usr/bin/python3 -c " +
                       ShellQuote("import sys, zipfile\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)") + " " +
                       ShellQuote(archive.string()))
                .out,
            expected);
  const fs::path out = dir / "out";
  ASSERT_EQ(RunCommand("LC_ALL=C.UTF-8 unzip -q " + ShellQuote(archive.string()) + " -d " + ShellQuote(out.string())).exitCode, 0);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(out / name)) << RunCommand("ls " + ShellQuote(out.string())).out;
    EXPECT_EQ(test::ReadBytes(out / name), "conteúdo");
    EXPECT_EQ(fs::status(out / name).permissions() & fs::perms::owner_read, fs::perms::owner_read);
  }
}

TEST_F(ZipTest, ManyFiles) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 300; ++i)
    files.emplace_back("file" + std::to_string(i) + ".txt", Content(static_cast<std::size_t>(i * 7), i));
  EXPECT_EQ(Zip(files, "pw"), 300);
  EXPECT_EQ(UnzipTest("pw"), 0);
  EXPECT_EQ(PythonCheck("pw"), "entries 300\n");
}

TEST_F(ZipTest, WrongPasswordIsRefused) {
  Zip({{"a.txt", Content(1000, 4)}}, "right");
  EXPECT_NE(UnzipTest("wrong"), 0);
  EXPECT_NE(PythonCheck("wrong"), "entries 1\n");
}

TEST_F(ZipTest, DateIsTheFilesLocalLastWriteTime) {
  test::WriteBytes(src / "old.txt", "old");
  // 2001-02-03 04:05:07 local time; DOS keeps even seconds.
  struct tm t {};
  t.tm_year = 101, t.tm_mon = 1, t.tm_mday = 3, t.tm_hour = 4, t.tm_min = 5, t.tm_sec = 7;
  t.tm_isdst = -1;
  const time_t when = mktime(&t);
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (src / "old.txt").c_str(), times, 0), 0);
  {
    TZipWriter writer(archive, "");
    ASSERT_TRUE(writer.AddFile(src / "old.txt", "old.txt"));
  }
  EXPECT_EQ(PythonCheck(""), "entries 1\n");
  const auto r = RunCommand("/usr/bin/python3 -c 'import zipfile,sys; "
                            "print(zipfile.ZipFile(sys.argv[1]).infolist()[0].date_time)' " +
                            ShellQuote(archive.string()));
  EXPECT_EQ(r.out, "(2001, 2, 3, 4, 5, 6)\n");
}

TEST_F(ZipTest, UnreadableFilesAreLeftOut) {
  test::WriteBytes(src / "good.txt", "good");
  test::WriteBytes(src / "locked.txt", "being written");
  fs::create_directories(src / "folder");
  // Another program writing the file under a lock; the stand-in for deny-write sharing.
  const int fd = ::open((src / "locked.txt").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  {
    TZipWriter writer(archive, "pw");
    EXPECT_FALSE(writer.AddFile(src / "missing.txt", "missing.txt"));
    EXPECT_FALSE(writer.AddFile(src / "locked.txt", "locked.txt"));
    EXPECT_FALSE(writer.AddFile(src / "folder", "folder"));
    EXPECT_TRUE(writer.AddFile(src / "good.txt", "good.txt"));
  }
  ::close(fd);
  EXPECT_EQ(PythonCheck("pw"), "entries 1\n");
  EXPECT_EQ(UnzipTest("pw"), 0);
}

TEST_F(ZipTest, CreateReplacesAnExistingFileAndAnEmptyArchiveIsValid) {
  test::WriteBytes(archive, "stale content of an earlier run");
  { TZipWriter writer(archive, "pw"); }
  EXPECT_EQ(PythonCheck(""), "entries 0\n");
}

TEST_F(ZipTest, AnArchiveThatCannotBeCreatedRefusesFiles) {
  test::WriteBytes(src / "a.txt", "a");
  TZipWriter writer(dir / "no-such-folder" / "BugReport.zip", "");
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_FALSE(writer.AddFile(src / "a.txt", "a.txt"));
  EXPECT_FALSE(writer.Close());
}

}  // namespace
}  // namespace veldorin::crash
