// The text, date, path and INI helpers, checked against real references: iconv, `date -R` and
// Python's configparser.
#include "crash/core/ECore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "crash/core/EIni.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// Sets an environment variable while it lives.
class ScopedEnv final {
 public:
  // The constructor records any earlier value before it sets the new one, so the destructor can
  // put it back. It calls tzset because the C library caches the zone it read from TZ; without
  // that call, localtime_r in the date test would keep converting in the previous zone.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
    tzset();
  }
  // The destructor unsets the variable when it had no value before, rather than leaving it set to
  // an empty string, and calls tzset again so later tests see the restored zone.
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_);
    tzset();
  }
  // Copies are deleted because each copy would restore the old value when it is destroyed, and a
  // late copy would undo a newer setting.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // This is not owned, so the name must live as long as the object; every caller here passes a
  // string literal.
  const char* name_;
  std::string old_;
  // This separates "was unset" from "was set to an empty value", because only the first case calls
  // unsetenv.
  bool had_ = false;
};

TEST(CoreText, Helpers) {
  // The expected values show that IsNewerVersion(a, b) is true when b is newer, and that parts are
  // compared as numbers, not text: in "1.2" against "1.10", 2 < 10. A shorter version can still be
  // newer: "5.9.9" against "6" is decided at 5 < 6.
  EXPECT_TRUE(IsNewerVersion("1.2", "1.10"));
  EXPECT_FALSE(IsNewerVersion("1.10", "1.2"));
  EXPECT_FALSE(IsNewerVersion("6.0.21", "6.0.21"));
  EXPECT_TRUE(IsNewerVersion("6.0 beta", "6.0 rc"));
  EXPECT_TRUE(IsNewerVersion("5.9.9", "6"));

  // Empty pieces at the two ends and the spaces around items are dropped, but an inner empty piece
  // is kept: ";;a ; b;;c;" gives a, b, "", c.
  EXPECT_EQ(SplitToList(";;a ; b;;c;", ";"), (std::vector<std::string>{"a", "b", "", "c"}));
  // The last argument decides whether empty pieces are kept: with false, "a, b,,c" loses its empty
  // piece and " b" is trimmed. With true, "a,,c" keeps it.
  EXPECT_EQ(SplitText("a, b,,c", ",", false, false), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitText("a,,c", ",", false, true), (std::vector<std::string>{"a", "", "c"}));
  // Positions count from 1, and 0 means "not found". In "xxabxab" the second "ab" starts at 6.
  // Starting at 7 leaves only "b", so there is no match.
  EXPECT_EQ(PosFrom("ab", "xxabxab", 4), 6u);
  EXPECT_EQ(PosFrom("ab", "xxabxab", 7), 0u);
  EXPECT_EQ(ReplaceAll("a.vshost.vshost.exe", ".vshost", ""), "a.exe");
  // The replacement is case sensitive and covers every occurrence, so the capital A survives.
  EXPECT_EQ(ReplaceAll("Aaa", "a", "b"), "Abb");
  EXPECT_EQ(RemoveVSHostSuffix("/p/App.vshost.exe"), "/p/App.exe");
  // A run of CR, LF and tab characters becomes a single space: "\r\n\t" between a and b turns into
  // one space.
  EXPECT_EQ(ToSingleLine("a\r\n\tb\nc"), "a b c");
  // Width counts characters, not bytes. "ção" is three characters but five bytes in UTF-8, so it
  // gets two spaces. Text longer than the width comes back unchanged, not cut.
  EXPECT_EQ(PadRight("ção", 5), "ção  ");
  EXPECT_EQ(PadRight("longo", 2), "longo");
  EXPECT_EQ(IfThenStr(false, "s", "n"), "n");
  // These three results pin down the mapping from input flags to call-stack flags.
  EXPECT_EQ(ReportCallStackFlags(0), 16u);
  EXPECT_EQ(ReportCallStackFlags(1), 20u);
  EXPECT_EQ(ReportCallStackFlags(15), 28u);
}

// The input is a number of days. Units equal to zero are left out, a count of one takes the
// singular, and zero overall gives "0 seconds". For example, 1 + 2/24 + 3/1440 + 4/86400 days is 1
// day, 2 hours, 3 minutes, 4 seconds.
TEST(CoreText, ElapsedTime) {
  struct Case {
    double days;
    const char* text;
  } cases[] = {
      {0, "0 seconds"},
      {1.0 / 86400, "1 second"},
      {61.0 / 86400, "1 minute, 1 second"},
      {1 + 2.0 / 24 + 3.0 / 1440 + 4.0 / 86400, "1 day, 2 hours, 3 minutes, 4 seconds"},
      {2 + 5.0 / 86400, "2 days, 5 seconds"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatElapsedTime(c.days), c.text);
}

// StrToUTF8 is checked as a Windows-1252 to UTF-8 conversion over the bytes 0x20 to 0xFF. The
// bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no CP1252 character and would make iconv fail, so
// they are left out; 0x7F is left out as well.
TEST(CoreText, StrToUTF8MatchesIconv) {
  std::string all;
  for (int c = 0x20; c < 0x100; ++c)
    if (c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D && c != 0x7F) all += static_cast<char>(c);
  const auto iconv = RunCommand("iconv -f CP1252 -t UTF-8", all);
  ASSERT_EQ(iconv.exitCode, 0);
  EXPECT_EQ(StrToUTF8(all), iconv.out);
}

TEST(CoreDate, MailDateMatchesDateR) {
  // Sao Paulo has daylight-saving changes, Kolkata a half-hour offset, and Chatham a quarter-hour
  // offset. Together they test how the zone offset is built, both its sign and its minutes.
  const char* zones[] = {"America/Sao_Paulo", "Asia/Kolkata", "UTC", "Pacific/Chatham"};
  // Instants around a Sao Paulo daylight-saving change (2018) and ordinary days.
  const long long instants[] = {1541300000, 1541390400, 1550000000, 1700000000, 1709251199, 0};
  for (const char* zone : zones) {
    ScopedEnv tz("TZ", zone);
    for (long long instant : instants) {
      std::tm tm{};
      const std::time_t t = instant;
      // FormatMailDate gets only a wall-clock time with no zone, so it must find the offset from
      // TZ itself. tm_year counts from 1900 and tm_mon from 0, hence the adjustments below.
      localtime_r(&t, &tm);
      const win::DateTime local{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec};
      // LC_ALL=C keeps date's day and month names in English.
      const auto date = RunCommand("TZ=" + std::string(zone) + " LC_ALL=C date -R -d @" +
                                   std::to_string(instant));
      ASSERT_EQ(date.exitCode, 0);
      // A newline is added because date ends its output with one.
      EXPECT_EQ(FormatMailDate(local) + "\n", date.out) << zone << " " << instant;
    }
  }
  ScopedEnv tz("TZ", "Asia/Kolkata");
  // The offset is in minutes: Kolkata is 5 hours 30 minutes ahead of UTC, which is 330.
  EXPECT_EQ(GetUTCOffset(win::DateTime{2024, 1, 1, 12, 0, 0}), 330);
}

// Setting optionxform to str keeps key case as written. The cp1252 encoding stores "é" as one
// byte, which ReadIniString must return as UTF-8.
TEST(CoreIni, RoundTripsWithConfigParser) {
  TempDir dir;
  const std::string file = (dir / "ZorvakLog.ini").string();
  // Python writes, we read.
  const std::string py =
      "import configparser,sys\n"
      "c=configparser.RawConfigParser(strict=False)\n"
      "c.optionxform=str\n"
      "c['Coordinates']={'Left':'10','Top':'-20'}\n"
      "c['User']={'Name':'José da Silva','Email':'jose@example.com','Empty':''}\n"
      "with open(sys.argv[1],'w',encoding='cp1252') as f: c.write(f)\n";
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c " + ShellQuote(py) + " " + ShellQuote(file)).exitCode, 0);
  EXPECT_EQ(ReadIniString(file, "Coordinates", "Left", "?"), "10");
  // Section and key names are matched without regard to case.
  EXPECT_EQ(ReadIniString(file, "coordinates", "TOP", "?"), "-20");
  EXPECT_EQ(ReadIniString(file, "User", "Name", "?"), "José da Silva");
  // A key present with an empty value returns "", not the default. Only a missing key or section
  // falls back to the default.
  EXPECT_EQ(ReadIniString(file, "User", "Empty", "?"), "");
  EXPECT_EQ(ReadIniString(file, "User", "Missing", "padrão"), "padrão");
  EXPECT_EQ(ReadIniString(file, "Nope", "Name", "d"), "d");

  // We write (replace, add a key, add a section); Python reads everything back.
  ASSERT_TRUE(WriteIniString(file, "Coordinates", "Left", "15"));
  ASSERT_TRUE(WriteIniString(file, "Coordinates", "Width", "640"));
  ASSERT_TRUE(WriteIniString(file, "Novo", "Chave", "valor ç"));
  const std::string dump =
      "import configparser,sys\n"
      "c=configparser.RawConfigParser(strict=False)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1],encoding='cp1252')\n"
      "for s in c.sections():\n"
      "  for k,v in c[s].items(): print(s+'|'+k+'|'+v)\n";
  const auto out = RunCommand("/usr/bin/python3 -c " + ShellQuote(dump) + " " + ShellQuote(file));
  ASSERT_EQ(out.exitCode, 0);
  // The dump order shows where writes land: a new key goes at the end of its section, and a new
  // section at the end of the file.
  EXPECT_EQ(out.out,
            "Coordinates|Left|15\nCoordinates|Top|-20\nCoordinates|Width|640\n"
            "User|Name|José da Silva\nUser|Email|jose@example.com\nUser|Empty|\nNovo|Chave|valor ç\n");
  // The written file uses CRLF line endings.
  EXPECT_NE(test::ReadBytes(file).find("\r\n"), std::string::npos);
}

TEST(CoreIni, BareFileNameLivesInThePerUserFolder) {
  TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().string());
  // A bare file name resolves to $XDG_CONFIG_HOME/ZorvakLog/<name>, for writing and for reading
  // alike.
  ASSERT_TRUE(WriteIniString("ZorvakLog.ini", "User", "Email", "a@b.c"));
  EXPECT_TRUE(std::filesystem::exists(dir / "ZorvakLog/ZorvakLog.ini"));
  EXPECT_EQ(ReadIniString("ZorvakLog.ini", "User", "Email", ""), "a@b.c");
}

TEST(CorePaths, ForceFoldersAndAccessFallback) {
  TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "cfg").string());
  ScopedEnv base("VELDORIN_TEST_BASE", dir.path().string());
  // %NAME% references are expanded from the environment, and every missing level is created. A
  // bare relative name such as "ab" is refused.
  EXPECT_TRUE(ForceFolders("%VELDORIN_TEST_BASE%/a/b/c"));
  EXPECT_TRUE(DirectoryExistsStr((dir / "a/b/c").string()));
  EXPECT_FALSE(ForceFolders("ab"));

  const std::string good = (dir / "a/log.elf").string();
  EXPECT_EQ(ResolveAccessiblePath(good, false, true), good);
  EXPECT_FALSE(std::filesystem::exists(good));  // the write test leaves nothing behind
  // A folder that cannot hold the file: a regular file stands where the folder should be.
  test::WriteBytes(dir / "blocker", "x");
  const std::string bad = (dir / "blocker/log.elf").string();
  // When the folder cannot hold the file, the same file name is placed in the per-user folder.
  // With the second argument true, it goes into a subfolder named after the executable's stem.
  EXPECT_EQ(ResolveAccessiblePath(bad, false, true), (dir / "cfg/ZorvakLog/log.elf").string());
  const std::string sub = (dir / "cfg/ZorvakLog").string() + "/" +
                          std::filesystem::path(GetApplicationFileName()).stem().string() + "/log.elf";
  EXPECT_EQ(ResolveAccessiblePath(bad, true, true), sub);
  // With the last argument false and no file at either place, the given path comes back unchanged.
  EXPECT_EQ(ResolveAccessiblePath(bad, false, false), bad);  // nothing to read anywhere
}

// The per-user folder holds reports: only its owner may look in, whatever the umask.
TEST(CorePaths, ThePerUserFolderIsPrivate) {
  TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "cfg").string());
  // The umask is restored right after the folders are made, before any assertion can return early,
  // so a failure does not leave the process with a changed umask.
  const mode_t previous = umask(022);
  const std::string inside = PerUserFolder() + "/programa";
  // This creates cfg, the per-user folder and programa. Only the last two are expected to come out
  // as 0700.
  const bool made = ForceFolders(inside);
  umask(previous);
  ASSERT_TRUE(made);
  struct stat folder {}, sub {}, parent {};
  ASSERT_EQ(stat(PerUserFolder().c_str(), &folder), 0);
  ASSERT_EQ(stat(inside.c_str(), &sub), 0);
  ASSERT_EQ(stat((dir / "cfg").c_str(), &parent), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(sub.st_mode & 0777, 0700u);
  EXPECT_EQ(parent.st_mode & 0777, 0755u);  // not the per-user folder: as the umask says
}

TEST(CoreProcess, Facts) {
  // GetApplicationFileName is expected to be the resolved target of /proc/self/exe.
  EXPECT_EQ(GetApplicationFileName(), std::filesystem::read_symlink("/proc/self/exe").string());
  ASSERT_FALSE(GetCommandLineArgs().empty());
  EXPECT_FALSE(IsRunningInIDE());
  EXPECT_FALSE(SavedStartFolder().empty());
  EXPECT_EQ(GetTempDir().back(), '/');
  test::TempDir dir;
  test::WriteBytes(dir / "f", "x");
  const auto when = GetFileDateTime((dir / "f").string());
  ASSERT_TRUE(when.has_value());
  // This only checks that the date is plausible, since the file was created moments ago.
  EXPECT_GE(when->year, 2020);
  EXPECT_FALSE(GetFileDateTime((dir / "missing").string()).has_value());
}

}  // namespace
}  // namespace veldorin::crash
