// The crash log file: entry limit, save and reload, fields, the repeat counter, the lock, and
// writers killed in the middle of a save.
#include "crash/report/ELogFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "crash/core/ECore.h"
#include "crash/report/EReport.h"
#include "crash/report/EReportFiles.h"
#include "tests/crash/report/log/ReportFixture.h"
#include "tests/crash/report/log/StoredLog.h"
#include "crash/core/EInternalError.h"
#include "crash/report/ELogXML.h"
#include "platform/win/Cp1252.h"
#include "tests/support/Command.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

using test::AddReports;
using test::StoredLog;
using test::TReportFixture;

std::string Report(const std::function<void(TReportFixture&)>& arrange = {}) {
  TReportFixture fixture;
  if (arrange) arrange(fixture);
  return BuildBugReport(fixture.Sources()).ReportText;
}

// A report whose id and message tell it apart.
std::string NumberedReport(int n) {
  std::string text = Report();
  const std::string id = "  2.7 ID            : 1A2B";
  text.replace(text.find(id), id.size(), "  2.7 ID            : " + std::to_string(1000 + n));
  return text;
}

std::string WithoutEnd(std::string text) {
  while (text.ends_with("\r\n")) text.resize(text.size() - 2);
  return text;
}

TEST(LogFile, TheEntryLimitDropsTheOldestFirst) {
  struct TCase {
    long long limit;
    int before, after;
  };
  for (const TCase c : {TCase{32, 32, 32}, TCase{32, 40, 32}, TCase{32, 5, 6}, TCase{-1, 40, 41}, TCase{1, 3, 1},
                        TCase{0, 3, 1}}) {
    veldorin::test::TempDir dir;
    const std::string file = (dir / "veldorin.elf").string();
    std::vector<std::string> before;
    for (int i = 0; i < c.before; ++i) before.push_back(NumberedReport(i));
    AddReports(file, before);
    AddReports(file, {NumberedReport(99)}, c.limit);
    const TLogFile log(file, true);
    ASSERT_EQ(log.GetCount(), c.after) << c.limit;
    EXPECT_EQ(log.GetFieldValue("2.7", c.after - 1), "1099");
    if (c.after > 1) {
      EXPECT_EQ(log.GetFieldValue("2.7", 0), std::to_string(1000 + c.before + 1 - c.after)) << c.limit;
    }
  }
}

// Reports appended and a stored entry rewritten with itself leave the same bytes; loading gives
// back each report.
TEST(LogFile, StoreAndLoadAreAnIdentity) {
  veldorin::test::TempDir dir;
  const std::string file = (dir / "veldorin.elf").string();
  const std::vector<std::string> reports = {
      Report(), Report([](TReportFixture& f) { f.Options.SetLogSwitches(0); }),  // ends in a blank line
      Report([](TReportFixture& f) { f.CallStack.Clear(); }), NumberedReport(7)};
  AddReports(file, reports, 32);
  const std::string bytes = veldorin::test::ReadBytes(file);
  EXPECT_NE(bytes.find("Balc\xE3o de requisi\xE7\xF5" "es"), std::string::npos) << "Windows-1252 on disk";
  EXPECT_TRUE(bytes.ends_with("\r\n\r\n\r\n\r\n"));
  EXPECT_FALSE(bytes.ends_with("\r\n\r\n\r\n\r\n\r\n"));
  const std::vector<std::string> entries = TLogFile(file, true).Entries();
  ASSERT_EQ(entries.size(), reports.size());
  for (std::size_t i = 0; i < reports.size(); ++i) EXPECT_EQ(entries[i], WithoutEnd(reports[i]) + "\r\n\r\n\r\n") << i;
  for (int i : {0, 3}) TLogFile(file, false, TLogOpen::StreamExisting).ReplaceStored(i, entries[static_cast<std::size_t>(i)]);
  EXPECT_EQ(veldorin::test::ReadBytes(file), bytes);
  const TLogFile again(file, true);
  EXPECT_EQ(again.Entries(), entries);
  EXPECT_EQ(again.GetFieldValue("2.6", 0),
            "Não foi possível gravar o pedido: disco cheio.\r\n\r\nDetalhes: código 28\r\nlinha seguinte");
}

TEST(LogFile, PiecesThatAreNoReports) {
  const std::string report = WithoutEnd(Report()) + "\r\n\r\n\r\n";
  struct TCase {
    std::string text;
    int count;
  };
  const TCase cases[] = {
      {"", 0},
      {"\r\n\r\n", 0},
      {"no table here\r\n\r\n\r\n\r\n", 0},
      {"no table\r\n\r\n\r\n\r\n" + report + "\r\n", 1},
      {report + "\r\n" + report + "\r\n", 2},
      {report, 1},                           // the last line break cut
      {ReplaceAll(report, "\r\n", "\n"), 1},  // written with lone line feeds
  };
  for (const auto& c : cases) EXPECT_EQ(TLogFile::FromText(c.text).GetCount(), c.count) << c.text.substr(0, 20);
}

// A report whose text would end its entry early or merge with the separator still reads back as
// one whole entry.
TEST(LogFile, AnEntryAlwaysReadsBackWhole) {
  const std::string report = Report();
  const std::string awkward = "T:\r\n-\r\n|a|\r\n\r\n\r\n\r\n\r\nlone\rbreaks\nhere\r\n\r\n";
  const TLogFile again = StoredLog({awkward, report});
  ASSERT_EQ(again.GetCount(), 2);
  EXPECT_EQ(again.Entries()[0], "T:\r\n-\r\n|a|\r\n\r\n\r\nlone\r\nbreaks\r\nhere\r\n\r\n\r\n");
  EXPECT_EQ(again.Entries()[1], WithoutEnd(report) + "\r\n\r\n\r\n");
}

TEST(LogFile, FieldsReadFindAndRewrite) {
  TLogFile log = StoredLog({Report(), NumberedReport(5)});
  EXPECT_EQ(log.GetFieldValue("2.2", 0), "0000000000401019");
  EXPECT_EQ(log.GetFieldValue("2.10", 0), "");
  EXPECT_EQ(log.GetFieldValue("9.9", 0), "");
  EXPECT_EQ(log.GetFieldValue("2.2", 2), "");
  EXPECT_EQ(log.FindEntry({"2.7"}, {"1A2B"}), 0);
  EXPECT_EQ(log.FindEntry({"2.7"}, {"1005"}), 1);
  EXPECT_EQ(log.FindEntry({"2.7"}, {"FFFF"}), -1);
  const std::string message = "Não foi possível gravar o pedido: disco cheio.\n\nDetalhes: código 28\r\n  linha seguinte";
  EXPECT_EQ(log.FindEntry({"2.7", "2.6"}, {"none", message}), 1);
  std::string found;
  EXPECT_EQ(log.FindEntry({"2.7"}, {"1A2B"}, &found), 0);
  EXPECT_EQ(found, log.Entries()[0]);
  EXPECT_EQ(TLogFile::FromText(log.Entries()[0]).FindEntry({"2.7"}, {"1A2B"}), -1) << "bound to no file";

  std::string entry = log.Entries()[0];
  SetFieldValueIn(entry, "2.6", "Outra: mensagem\r\nem duas linhas", "Message");
  EXPECT_EQ(FieldValueIn(entry, "2.6"), "Outra: mensagem\r\nem duas linhas");
  EXPECT_EQ(FieldValueIn(entry, "2.7"), "1A2B");
  EXPECT_NE(entry.find("  2.6 Message       : Outra:_mensagem\r\n                      em duas linhas\r\n"),
            std::string::npos);
}

TEST(LogFile, AMissingFieldJoinsTheEndOfItsSection) {
  TReportFixture fixture;
  TReportFields fields = fixture.Options.ReportFields();
  fields[1] &= static_cast<std::uint8_t>(~(1 << 5));  // bit 13: Count
  fixture.Options.SetReportFields(fields);
  TLogFile log = StoredLog({BuildBugReport(fixture.Sources()).ReportText});
  ASSERT_EQ(log.GetFieldValue("2.8", 0), "");
  std::string entry = log.Entries()[0];
  SetFieldValueIn(entry, "2.8", "2", "Count");
  EXPECT_EQ(FieldValueIn(entry, "2.8"), "2");
  EXPECT_NE(entry.find("  2.10 Note         : \r\n  2.8 Count         : 2\r\n\r\nUser:"), std::string::npos)
      << entry.substr(entry.find("Exception:"), 700);
}

TEST(LogFile, ARepeatedErrorCountsUp) {
  veldorin::test::TempDir dir;
  const std::string file = (dir / "veldorin.elf").string();
  TZorvakModuleOptions options("");
  options.SetLogSwitches(0x31);
  std::string third = NumberedReport(3);
  SetFieldValueIn(third, "2.8", "3", "Count");
  AddReports(file, {Report(), third}, 32);
  EXPECT_TRUE(CheckErrorAlreadyLogged(options, file, "1003", true));
  EXPECT_TRUE(CheckErrorAlreadyLogged(options, file, "1A2B", true));
  EXPECT_TRUE(CheckErrorAlreadyLogged(options, file, "1A2B", false));
  EXPECT_FALSE(CheckErrorAlreadyLogged(options, file, "0BAD", true));
  TLogFile log(file, true);
  EXPECT_EQ(log.GetCount(), 2);
  EXPECT_EQ(log.GetFieldValue("2.8", 1), "4");
  EXPECT_EQ(log.GetFieldValue("2.8", 0), "2");
  options.SetLogSwitches(0x30);
  EXPECT_FALSE(CheckErrorAlreadyLogged(options, file, "1003", true));
  // Looking for an earlier report makes no log where there was none.
  options.SetLogSwitches(0x31);
  const std::string missing = (dir / "missing.elf").string();
  EXPECT_FALSE(CheckErrorAlreadyLogged(options, missing, "1A2B", true));
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// The memory a child process's peak grew by while it ran `body`, in KB, the bytes it read then,
// in KB, and the time it took; the child is killed after 300 s: room for a loaded machine.
struct TChildCost {
  long GrowthKB = -1;
  long ReadKB = -1;
  double Seconds = -1;
};
long ProcValue(const char* file, const char* key) {
  FILE* f = fopen(file, "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  while (fgets(line, sizeof line, f))
    if (std::strncmp(line, key, std::strlen(key)) == 0) value = std::atol(line + std::strlen(key));
  fclose(f);
  return value;
}
long StatusKB(const char* key) { return ProcValue("/proc/self/status", key); }
// What the process read through read calls so far, as the kernel counts it.
long BytesReadSoFar() { return ProcValue("/proc/self/io", "rchar:"); }
TChildCost CostInChild(const std::function<void()>& body) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    const long before = StatusKB("VmRSS:");
    const long readBefore = BytesReadSoFar();
    const auto start = std::chrono::steady_clock::now();
    try {
      body();
    } catch (const std::exception& e) {
      fprintf(stderr, "%s\n", e.what());
      _exit(1);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long readKB = (BytesReadSoFar() - readBefore) / 1024;
    const TChildCost cost{StatusKB("VmHWM:") - before, readKB, seconds};
    (void)!write(out[1], &cost, sizeof cost);
    _exit(0);
  }
  close(out[1]);
  TChildCost cost;
  pollfd p{out[0], POLLIN, 0};
  if (poll(&p, 1, 300000) == 1 && read(out[0], &cost, sizeof cost) != sizeof cost) cost = {};
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(out[0]);
  return cost;
}

// A log of 200 MB (20,000 reports) and one more report: appended, counted up or rewritten with
// the oldest dropped, the memory grows with a report, not with the log, and every other report
// stays as it was.
TEST(LogFile, ALargeLogIsNeverHeldWhole) {
  const std::string report = NumberedReport(0);
  const std::string id = "  2.7 ID            : 1000";
  const std::size_t at = report.find(id);
  ASSERT_NE(at, std::string::npos);
  const std::string head = WithoutEnd(report.substr(0, at)) + "\r\n  2.7 ID            : ";
  std::string rest = WithoutEnd(report.substr(at + id.size()));
  rest += std::string(10000 - std::min<std::size_t>(10000, head.size() + rest.size()), 'x');
  constexpr int kReports = 20000;
  struct TCase {
    const char* Name;
    long long Limit;
    bool Check;        // the duplicate check runs first
    const char* Id;    // of the new report; its count goes up when one stored has it
    int Count;         // stored reports afterwards
    int FirstId;       // the id of the oldest one then
  };
  for (const TCase& c : {TCase{"appended without limit", -1, false, "N1", kReports + 1, 0},
                         TCase{"appended within the limit", kReports + 1, true, "N1", kReports + 1, 0},
                         TCase{"the oldest dropped", 100, true, "N1", 100, kReports - 99},
                         TCase{"a repeated error counted up", -1, true, "12345", kReports, 0}}) {
    SCOPED_TRACE(c.Name);
    veldorin::test::TempDir dir;
    const std::string file = (dir / "veldorin.elf").string();
    {
      FILE* f = fopen(file.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      for (int i = 0; i < kReports; ++i) {
        // On the disk as the log writes it: Windows-1252.
        const std::string entry = win::Utf8ToCp1252((i ? "\r\n" : "") + head + std::to_string(10000 + i) + rest + "\r\n\r\n\r\n\r\n");
        fwrite(entry.data(), 1, entry.size(), f);
      }
      // On the disk before the timing: the save's own flush then waits for its report alone.
      fflush(f);
      fsync(fileno(f));
      fclose(f);
      // Private, as the log writes it: one others could read would be rewritten, not appended to.
      chmod(file.c_str(), 0600);
    }
    ASSERT_GT(std::filesystem::file_size(file), 190000000u);
    TZorvakModuleOptions options("");
    options.SetLogSwitches(c.Check ? 0x31 : 0x30);
    const std::string newReport = head + c.Id + rest;
    const TChildCost cost = CostInChild([&] {
      const bool logged = CheckErrorAlreadyLogged(options, file, c.Id, true);
      SaveReportInLogFile(file, file, newReport, c.Limit, !logged);
    });
    ASSERT_GE(cost.GrowthKB, 0) << "the child failed";
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine keeps freed blocks: still well under the log's 200 MB.
    EXPECT_LT(cost.GrowthKB, 96 * 1024);
#else
    EXPECT_LT(cost.GrowthKB, 24 * 1024);
#endif
    // Appending alone reads nothing of the log; the time bound catches a hang, with room for a
    // loaded machine's disk.
    if (!c.Check && c.Limit == -1) {
      EXPECT_LT(cost.ReadKB, 1024);
    }
    EXPECT_LT(cost.Seconds, 120.0);
    int count = 0;
    bool intact = true;
    const TLogFile log(file, true, TLogOpen::StreamExisting);
    log.ForEachStored([&](int i, const std::string& entry) {
      ++count;
      const std::string expected = i < c.Count - 1 || c.Id[0] != 'N' ? std::to_string(10000 + c.FirstId + i) : c.Id;
      const bool counted = c.Id[0] != 'N' && expected == c.Id;
      if (FieldValueIn(entry, "2.7") != expected) intact = false;
      if (counted ? FieldValueIn(entry, "2.8") != "2" : !entry.ends_with(rest + "\r\n\r\n\r\n")) intact = false;
      if (!intact) ADD_FAILURE() << "entry " << i;
      return intact;
    });
    EXPECT_TRUE(intact);
    EXPECT_EQ(count, c.Count);
  }
}

// Another process holding the file: the open waits, then reports the file by name.
TEST(LogFile, AFileLockedByAnotherProcessIsReportedNotOverwritten) {
  veldorin::test::TempDir dir;
  const std::string file = (dir / "veldorin.elf").string();
  AddReports(file, {Report()}, 32);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(file.c_str(), O_RDONLY);
    flock(fd, LOCK_EX);
    const char c = 1;
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const auto start = std::chrono::steady_clock::now();
  try {
    TLogFile log(file, false);
    ADD_FAILURE() << "opened a locked log";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(file), std::string::npos);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(TLogFile(file, true).GetCount(), 1);
}

// A writer killed at a random moment of its saves never leaves a log that does not load whole.
TEST(LogFile, AWriterKilledAnywhereLeavesAWholeLog) {
  veldorin::test::TempDir dir;
  const std::string file = (dir / "veldorin.elf").string();
  std::vector<std::string> reports;
  for (int i = 0; i < 8; ++i) reports.push_back(WithoutEnd(NumberedReport(i)) + "\r\n\r\n\r\n");
  std::mt19937 rng(20);
  int killedWhileWriting = 0;
  for (int run = 0; run < 200; ++run) {
    const pid_t child = fork();
    if (child == 0) {
      for (int i = 0;; ++i) TLogFile(file, false, TLogOpen::Stream).AddEntry(reports[static_cast<std::size_t>(i % 8)], 5);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 4000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) ++killedWhileWriting;
    TLogFile log(file, true);
    ASSERT_LE(log.GetCount(), 5) << run;
    for (const auto& entry : log.Entries())
      ASSERT_NE(std::find(reports.begin(), reports.end(), entry), reports.end()) << "run " << run;
  }
  EXPECT_EQ(killedWhileWriting, 200);
}

// A small report: one line, one table.
std::string TinyReport(int writer, int n) {
  return "ZorvakLog 6.0.21\r\n\r\n  2.7 ID: " + std::to_string(writer) + "-" + std::to_string(n) + "\r\n-\r\n|x|";
}

// Forks one child per writer; each waits until all are started, then runs its saves.
void RunWriters(int writers, const std::function<void(int)>& body) {
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    const pid_t child = fork();
    if (child == 0) {
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);
      try {
        body(w);
      } catch (const std::exception& e) {
        fprintf(stderr, "writer %d: %s\n", w, e.what());
        _exit(1);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  close(gate[0]);
  close(gate[1]);  // all start at once
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }
}

std::vector<std::string> IdsIn(const std::string& file) {
  TLogFile log(file, true);
  std::vector<std::string> ids;
  for (int i = 0; i < log.GetCount(); ++i) ids.push_back(log.GetFieldValue("2.7", i));
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Writers that all find the log missing, and writers that share an existing log for hundreds of
// reports, keep every report.
TEST(LogFile, ParallelWritersNeverLoseAReport) {
  for (int round = 0; round < 8; ++round) {
    veldorin::test::TempDir dir;
    const std::string file = (dir / "veldorin.elf").string();
    RunWriters(12, [&](int w) { AddReports(file, {TinyReport(w, 0)}); });
    std::vector<std::string> expected;
    for (int w = 0; w < 12; ++w) expected.push_back(std::to_string(w) + "-0");
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(IdsIn(file), expected) << "round " << round;
  }
  veldorin::test::TempDir dir;
  const std::string file = (dir / "veldorin.elf").string();
  AddReports(file, {TinyReport(9, 9)});
  constexpr int kReports = 150;
  RunWriters(4, [&](int w) {
    for (int n = 0; n < kReports; ++n) AddReports(file, {TinyReport(w, n)});
  });
  EXPECT_EQ(IdsIn(file).size(), 4u * kReports + 1);
}

// A new log, and the other report files, are private to their owner whatever the umask: read and
// write for the owner at most, never more than the umask allows (judged by stat(1)).
TEST(LogFile, ReportFilesArePrivateUnderEveryUmask) {
  struct TCase {
    mode_t mask;
    const char* mode;
  };
  for (const TCase c : {TCase{022, "600"}, TCase{002, "600"}, TCase{077, "600"}, TCase{0277, "400"}}) {
    veldorin::test::TempDir dir;
    const std::string log = (dir / "veldorin.elf").string();
    const mode_t old = umask(c.mask);
    AddReports(log, {Report()}, 32);
    TZorvakModuleOptions options("");
    options.SetDeliverySwitches(kDeliveryXMLLog);
    TLogFile(log, true);  // the copy the XML export reads is the log itself here
    veldorin::test::WriteBytes(GetTempLogFileName(log), veldorin::test::ReadBytes(log));
    const bool xmlWritten = SaveLogAsXML(options, log, "");
    std::string internal;
    try {
      throw std::runtime_error("boom");
    } catch (...) {
      internal = InternalErrorReport("Test", log);
    }
    umask(old);
    ASSERT_TRUE(xmlWritten);
    for (const std::string& file : {log, GetXMLLogFileName(options, log), internal}) {
      const auto stat = veldorin::test::RunCommand("stat -c %a " + veldorin::test::ShellQuote(file));
      EXPECT_EQ(stat.out, std::string(c.mode) + "\n") << file << " umask " << std::oct << c.mask;
    }
    std::filesystem::remove(GetXMLLogFileName(options, log));
    std::filesystem::remove(GetTempLogFileName(log));
  }
}

// The per-user folder of a test: XDG_CONFIG_HOME points into a private folder while it lives.
class TPerUserHome final {
 public:
  TPerUserHome() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
  }
  ~TPerUserHome() {
    if (old_) setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  std::string Folder() const { return home_.path().string() + "/ZorvakLog"; }

 private:
  veldorin::test::TempDir home_;
  std::optional<std::string> old_;
};

// Links planted at the names of the log and of the internal-error report: the files they point to
// stay untouched and unread, and what the reporter writes is a plain file of its own in the
// per-user folder; a FIFO at the log's name (whose open would block) is passed by the same way.
TEST(LogFile, PlantedLinksAreNeverFollowed) {
  TPerUserHome home;
  veldorin::test::TempDir dir;
  const std::string victim = (dir / "victim.txt").string();
  veldorin::test::WriteBytes(victim, "precious\n");
  const std::string log = (dir / "veldorin.elf").string();
  const std::string internal = (dir / "veldorin.log").string();
  std::filesystem::create_symlink(victim, log);
  std::filesystem::create_symlink(victim, internal);
  std::string saved;
  {
    TLogFile writer(log, false, TLogOpen::Stream);
    writer.AddEntry(Report(), 32);
    saved = writer.FileName();
  }
  EXPECT_EQ(saved, home.Folder() + "/veldorin.elf");
  EXPECT_EQ(TLogFile(log, true).GetCount(), 1);
  std::string written;
  try {
    throw std::runtime_error("boom");
  } catch (...) {
    written = InternalErrorReport("Test", log);
  }
  EXPECT_EQ(written, home.Folder() + "/veldorin.log");
  EXPECT_EQ(veldorin::test::ReadBytes(victim), "precious\n");
  for (const std::string& file : {saved, written}) {
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0) << file;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
  }
  EXPECT_NE(veldorin::test::ReadBytes(written).find("Section   : Test"), std::string::npos);
  const std::string fifo = (dir / "fifo.elf").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(TLogFile(fifo, false).FileName(), home.Folder() + "/fifo.elf");
}

// A log in a folder open to all (1777). One planted there by another user (made by nobody
// through setpriv), readable and writable by all, is never written: it stays as it was and the
// report goes to the per-user folder, with a warning that names it. One of this user's own that
// others may read or write is rewritten beside as its owner's alone, so a descriptor another
// process holds on the old file sees nothing of the report. As root only.
TEST(LogFile, ALogOthersCanReachNeverReceivesAReport) {
  if (geteuid() != 0) GTEST_SKIP() << "planting a file as another user needs root";
  TPerUserHome home;
  veldorin::test::TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::filesystem::path shared = dir / "shared";
  std::filesystem::create_directory(shared);
  chmod(shared.c_str(), 01777);
  TZorvakModuleOptions options("");
  options.SetLogFilePath(shared.string());
  const std::string name = std::filesystem::path(options.GetConfiguredLogFileName()).filename().string();
  const std::string log = (shared / name).string();
  const auto planted = veldorin::test::RunCommand(
      "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'umask 0; printf planted > " +
      veldorin::test::ShellQuote(log) + "' 2>&1");
  ASSERT_EQ(planted.exitCode, 0) << planted.out;
  const auto facts = [](const std::string& file) {
    return veldorin::test::RunCommand("stat -c '%a %u %i %s' " + veldorin::test::ShellQuote(file)).out;
  };
  const std::string plantedFacts = facts(log);
  ASSERT_EQ(plantedFacts.substr(0, 9), "666 65534");

  ClearInternalWarning();
  const std::string saved = SaveReportInLog(options, Report(), 32, true);
  EXPECT_EQ(saved, home.Folder() + "/" + name);
  EXPECT_EQ(facts(log), plantedFacts);
  EXPECT_EQ(veldorin::test::ReadBytes(log), "planted");
  EXPECT_NE(LastInternalWarning().Text.find(saved), std::string::npos) << LastInternalWarning().Text;
  EXPECT_EQ(TLogFile(saved, true).GetCount(), 1);
  EXPECT_EQ(facts(saved).substr(0, 4), "600 ");

  // This user's own log, left open to all: the report never goes into that file.
  std::filesystem::remove(log);
  SaveReportInLog(options, Report(), 32, true);
  ASSERT_EQ(chmod(log.c_str(), 0666), 0);
  const std::string before = veldorin::test::ReadBytes(log);
  const int held = open(log.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  EXPECT_EQ(SaveReportInLog(options, Report(), 32, true), log);
  EXPECT_EQ(facts(log).substr(0, 4), "600 ");
  EXPECT_EQ(TLogFile(log, true).GetCount(), 2);
  std::string seen(before.size() + 1, '\0');
  EXPECT_EQ(pread(held, seen.data(), seen.size(), 0), static_cast<ssize_t>(before.size()));
  seen.resize(before.size());
  EXPECT_EQ(seen, before);
  close(held);
}

// With the log's file system full, the report goes to the per-user folder and the warning names
// it, leaving no empty log behind; the internal-error report likewise.
TEST(LogFile, AFullDiskSendsTheReportToThePerUserFolder) {
  veldorin::test::TempDir full, home;
  const int result = veldorin::test::RunWithFullDisk(full.path(), [&] {
    setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    TZorvakModuleOptions options("");
    options.SetLogFilePath(full.path().string());
    const std::string saved = SaveReportInLog(options, Report(), 32, true);
    const std::string perUser = home.path().string() + "/ZorvakLog/" +
                                std::filesystem::path(options.GetConfiguredLogFileName()).filename().string();
    if (saved != perUser) return fprintf(stderr, "saved in %s\n", saved.c_str()), false;
    if (TLogFile(perUser, true).GetCount() != 1) return false;
    // Nothing is left in the full folder: no empty log.
    const std::filesystem::path first = full.path() / std::filesystem::path(perUser).filename();
    if (std::filesystem::exists(first)) return fprintf(stderr, "%s left behind\n", first.c_str()), false;
    if (LastInternalWarning().Text.find(perUser) == std::string::npos) return false;
    std::string internal;
    try {
      throw std::runtime_error("boom");
    } catch (...) {
      internal = InternalErrorReport("Test", options.GetConfiguredLogFileName());
    }
    return internal == home.path().string() + "/ZorvakLog/" +
                           std::filesystem::path(internal).filename().string() &&
           !veldorin::test::ReadBytes(internal).empty();
  });
  if (result < 0) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(result, 0);
}

// Four empty lines part two reports, as each report's text ends with its line break; a log in
// that layout reads back with every entry starting at its banner, and its XML keeps the version.
TEST(LogFile, TheFileLayoutPartsReportsByFourEmptyLines) {
  const std::string a = NumberedReport(1), b = NumberedReport(2);
  ASSERT_TRUE(a.ends_with("\r\n"));
  veldorin::test::TempDir dir;
  const std::string file = (dir / "veldorin.elf").string();
  AddReports(file, {a, b});
  const std::string bytes = veldorin::test::ReadBytes(file);
  EXPECT_NE(bytes.find(win::Utf8ToCp1252(WithoutEnd(a)) + "\r\n\r\n\r\n\r\n\r\nZorvakLog"), std::string::npos);
  // The layout as a string list writes it: report + separator, each followed by a line break.
  const std::string written = a + std::string(kLogSeparator) + "\r\n" + b + std::string(kLogSeparator) + "\r\n";
  const TLogFile read = TLogFile::FromText(written);
  ASSERT_EQ(read.GetCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(read.Entries()[static_cast<std::size_t>(i)].starts_with("ZorvakLog 6.0.21\r\n")) << i;
    EXPECT_NE(LogToXML(read, i).find("<Log Version=\"6.0.21\">"), std::string::npos) << i;
  }
  EXPECT_EQ(read.GetFieldValue("2.7", 1), "1002");
}

}  // namespace
}  // namespace veldorin::crash
