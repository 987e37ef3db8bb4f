// The options object: streams written by an independent Python writer load field for field in
// the current and legacy layouts, save then load is the identity, damaged streams, texts, the
// Changed rule, Assign, the log-file path and the shared area.
#include "crash/core/EOptions.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "crash/core/ECore.h"
#include "crash/core/EInternalError.h"
#include "crash/core/EOptionsEx.h"
#include "crash/core/ESharedArea.h"
#include "platform/win/Clock.h"
#include "platform/win/SysUtils.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

using test::ReadBytes;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// Each byte becomes two lowercase hex digits, so string fields are compared in the same form as
// the values the writer prints, whatever bytes they hold.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// How each name the Python writer prints is read from the options.
std::map<std::string, std::function<std::string(const TZorvakModuleOptions&)>> FieldReaders() {
  // Each entry maps a printed field name to a function that formats that field the way the writer
  // prints it.
  std::map<std::string, std::function<std::string(const TZorvakModuleOptions&)>> r;
#define STR(Name) r[#Name] = [](const TZorvakModuleOptions& o) { return Hex(o.Data().Name); };
// The unary + promotes bool and small integer fields to int, so each prints as a number.
#define NUM(Name) r[#Name] = [](const TZorvakModuleOptions& o) { return std::to_string(+o.Data().Name); };
  STR(MailFrom) STR(SMTPHost) STR(SMTPUserID) STR(SMTPPassword) NUM(SMTPPort) STR(ProxyHost)
  STR(ProxyUserID) STR(ProxyPassword) NUM(ProxyPort) STR(ZipPassword) NUM(GeneralSwitches)
  NUM(FinalAction) NUM(FreezeDetection) NUM(FreezeTime) NUM(ReportSwitch) STR(Language)
  NUM(Switch1) NUM(FiltersSwitch) NUM(LogAttachmentSwitch) NUM(SaveLogSwitch) NUM(LogSwitches)
  NUM(DeliverySwitches) NUM(InitialTab) NUM(LogReportLimit) NUM(TerminateThreshold)
  STR(LogFilePath) STR(MailRecipients) STR(MailSubject) STR(MailBody) NUM(MailDeliveryKind)
  NUM(WebDeliveryKind) STR(AttachedFiles) NUM(DialogOptions) NUM(AutoCloseTime)
  STR(DialogString) STR(HTMLPageTemplate) NUM(ErrorCountMode) NUM(ErrorHistorySize)
  NUM(ErrorCountNumber) NUM(ThreadSwitches) NUM(BehaviourSwitches) NUM(StoredOnlyNumber)
  NUM(WebNumber)
#undef STR
#undef NUM
  for (int i = 0; i < 3; ++i)
    r["WebString" + std::to_string(i)] = [i](const TZorvakModuleOptions& o) { return Hex(o.Data().WebStrings[i]); };
  for (int i = 0; i < 6; ++i)
    r["TrackerString" + std::to_string(i)] = [i](const TZorvakModuleOptions& o) { return Hex(o.Data().TrackerStrings[i]); };
  // Indexed fields take the index as a name suffix, for example Text153.
  for (int i = 0; i < static_cast<int>(kCustomizedTextCount); ++i)
    r["Text" + std::to_string(i)] = [i](const TZorvakModuleOptions& o) { return Hex(o.Data().CustomizedTexts[i]); };
  r["ReportFields"] = [](const TZorvakModuleOptions& o) {
    const auto& f = o.Data().ReportFields;
    return Hex(std::string(f.begin(), f.end()));
  };
  r["FilterCount"] = [](const TZorvakModuleOptions& o) { return std::to_string(o.ExceptionsFilters().Count()); };
  // Filters are joined field by field with '|'. Only the first two are readable by name, and
  // FilterCount covers the total.
  for (int n = 0; n < 2; ++n)
    r["Filter" + std::to_string(n)] = [n](const TZorvakModuleOptions& o) {
      const auto& f = o.ExceptionsFilters()[n];
      return f.ExceptionClassName + "|" + f.ExceptionMessage + "|" + std::to_string(f.Active) + "|" +
             std::to_string(f.FilterKind) + "|" + std::to_string(f.HandlerKind) + "|" +
             std::to_string(f.Action) + "|" + std::to_string(f.TerminateChoice);
    };
  return r;
}

// This holds the stream bytes, each field name with its expected value, and the indexes of
// customized texts that the chosen layout does not store.
struct Written {
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> expected;
  std::vector<int> absentTexts;
};

// options_writer.py gets the layout version and the output path. It prints "name<TAB>value" lines,
// and one "Absent" line with comma-separated text indexes.
Written WriteWithPython(int version, const TempDir& dir) {
  const auto script = test::SourceDir() / "tests/crash/core/options_writer.py";
  const auto file = dir / "options.bin";
  const auto result = RunCommand("/usr/bin/python3 " + ShellQuote(script.string()) + " " +
                                 std::to_string(version) + " " + ShellQuote(file.string()));
  EXPECT_EQ(result.exitCode, 0);
  Written w;
  w.bytes = ReadBytes(file);
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto tab = line.find('\t');
    const std::string name = line.substr(0, tab), value = line.substr(tab + 1);
    if (name == "Absent") {
      std::istringstream list(value);
      std::string item;
      while (std::getline(list, item, ',')) w.absentTexts.push_back(std::stoi(item));
    } else {
      w.expected.emplace_back(name, value);
    }
  }
  return w;
}

class OptionsStreamFromPython : public ::testing::TestWithParam<int> {};

TEST_P(OptionsStreamFromPython, LoadsFieldForField) {
  TempDir dir;
  const Written w = WriteWithPython(GetParam(), dir);
  ASSERT_FALSE(w.bytes.empty());
  // SetDataVersion comes before LoadFromStream so the stream is read in that layout.
  TZorvakModuleOptions options("");
  options.SetDataVersion(GetParam());
  std::istringstream in(w.bytes);
  ASSERT_TRUE(options.LoadFromStream(in));
  const auto readers = FieldReaders();
  for (const auto& [name, value] : w.expected) {
    // Every name the writer prints needs a reader here, so a new field cannot go unchecked.
    ASSERT_TRUE(readers.count(name)) << name;
    EXPECT_EQ(readers.at(name)(options), value) << name;
  }
  const auto& defaults = DefaultCustomizedTexts();
  // Texts that a layout does not store must keep their defaults after loading.
  for (int i : w.absentTexts) EXPECT_EQ(options.Data().CustomizedTexts[i], defaults[i]) << "text " << i;
  // An update count of 0 after a load shows that loading leaves no update open.
  EXPECT_EQ(options.UpdateCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, OptionsStreamFromPython, ::testing::Values(6020, 6000, 5000, 460, 421),
                         [](const auto& info) { return "DataVersion" + std::to_string(info.param); });

TEST(OptionsStream, SaveOfALoadedStreamGivesTheSameBytes) {
  TempDir dir;
  const Written w = WriteWithPython(kCurrentOptionsDataVersion, dir);
  TZorvakModuleOptions options("");
  std::istringstream in(w.bytes);
  ASSERT_TRUE(options.LoadFromStream(in));
  std::ostringstream out;
  // A stream loaded in the current layout must save back to the very same bytes.
  options.SaveToStream(out);
  EXPECT_EQ(Hex(out.str()), Hex(w.bytes));
}

TEST(OptionsStream, LoadStopsAtTheEndOfTheBlock) {
  TZorvakModuleOptions source("");
  source.SetSMTPHost("mail.example");
  std::ostringstream out;
  source.SaveToStream(out);
  const std::string block = out.str();
  std::istringstream in(block + "tail");
  TZorvakModuleOptions loaded("");
  ASSERT_TRUE(loaded.LoadFromStream(in));
  // Loading consumes exactly the block and leaves the stream at its end, so the "tail" stays for
  // whatever reads next.
  EXPECT_EQ(static_cast<std::size_t>(in.tellg()), block.size());
  EXPECT_EQ(loaded.SMTPHost(), "mail.example");
}

TEST(OptionsStream, SaveThenLoadIsTheIdentity) {
  TempDir dir;
  TZorvakModuleOptions source("");
  source.SetMailFrom("eu@exemplo.com.br");
  source.SetSMTPPort(2525);
  source.SetReportFields({1, 2, 3, 4, 5, 6});
  source.SetHTMLPageTemplate("<p>\r\n");
  source.SetBehaviourSwitches(0x1FF);
  source.SetTrackerString(5, "cookie");
  source.SetCustomizedText(153, "texto 153 ção");
  source.ExceptionsFilters().Add({0, "EFoo", "bar", 1, 2, 3, 4});
  ASSERT_TRUE(source.SaveToFile((dir / "opts").string()));
  TZorvakModuleOptions loaded("");
  ASSERT_TRUE(loaded.LoadFromFile((dir / "opts").string()));
  // The trailing CRLF is dropped on load. The source is changed to match before the whole data is
  // compared, and filters are compared on their own.
  EXPECT_EQ(loaded.HTMLPageTemplate(), "<p>");
  source.SetHTMLPageTemplate("<p>");
  EXPECT_TRUE(loaded.Data() == source.Data());
  EXPECT_EQ(loaded.ExceptionsFilters().Items(), source.ExceptionsFilters().Items());
}

TEST(OptionsStream, OnlyATrailingLineBreakIsDropped) {
  const struct {
    const char* stored;
    const char* loaded;
  } cases[] = {{"a\r\n", "a"}, {"a\r\nb", "a\r\nb"}, {"a\n", "a\n"}, {"\r\n", ""},
               {"a\r\n\r\n", "a\r\n"}};
  for (const auto& c : cases) {
    TZorvakModuleOptions source("");
    source.SetSMTPHost(c.stored);
    std::ostringstream out;
    source.SaveToStream(out);
    std::istringstream in(out.str());
    TZorvakModuleOptions loaded("");
    ASSERT_TRUE(loaded.LoadFromStream(in));
    EXPECT_EQ(loaded.SMTPHost(), c.loaded) << c.stored;
  }
}

TEST(OptionsStream, DamagedStreamKeepsWhatWasReadAndWarns) {
  TZorvakModuleOptions source("");
  source.SetSwitch1(5);
  source.SetSMTPHost("mail.example");
  source.SetLanguage("Português");
  std::ostringstream out;
  source.SaveToStream(out);
  const std::string bytes = out.str();
  struct Case {
    const char* what;
    std::string stream;
  } cases[] = {
      {"empty", ""},
      {"cut in the middle", bytes.substr(0, bytes.size() / 2)},
      {"last byte missing", bytes.substr(0, bytes.size() - 1)},
      {"huge string length", bytes.substr(0, 11) + std::string("\xff\xff\xff\x7f", 4) + bytes.substr(15)},
  };
  for (const Case& c : cases) {
    ClearInternalWarning();
    TZorvakModuleOptions options("");
    std::istringstream in(c.stream);
    // Each damaged stream makes the load return false, stores an OptionsStream warning and leaves
    // no update open.
    EXPECT_FALSE(options.LoadFromStream(in)) << c.what;
    EXPECT_EQ(LastInternalWarning().Code, TWarningCode::OptionsStream) << c.what;
    EXPECT_EQ(options.UpdateCount(), 0) << c.what;
    EXPECT_EQ(options.Language(), "English") << c.what;  // the last field is never reached
  }
  TZorvakModuleOptions options("");
  std::istringstream in(bytes.substr(0, bytes.size() / 2));
  options.LoadFromStream(in);
  // Fields read before the cut keep their loaded values instead of going back to the defaults.
  EXPECT_EQ(options.Switch1(), 5);
  EXPECT_EQ(options.SMTPHost(), "mail.example");
}

TEST(OptionsStream, LegacyReportFieldsAreWidened) {
  // All bits of the stored bytes set: every inserted field is on, so all 48 are on.
  EXPECT_EQ(ReportFieldsToText(WidenLegacyReportFields({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}, 5000)),
            std::string(48, '1'));
  // Only the stored bits are zero: the inserted runs land at their positions.
  EXPECT_EQ(ReportFieldsToText(WidenLegacyReportFields({0, 0, 0, 0, 0, 0}, 5000)),
            "000001000100111100000011110000000111000010000001");
  // Version 460 inserts fields at other positions than 5000, as the expected text shows.
  EXPECT_EQ(ReportFieldsToText(WidenLegacyReportFields({0, 0, 0, 0, 0, 0}, 460)),
            "000011000100111100000011110000111111000001111111");
}

TEST(OptionsTexts, DefaultsAndExpansion) {
  TZorvakModuleOptions options("");
  EXPECT_EQ(options.GetCustomizedText(0), "Information.");
  EXPECT_EQ(options.GetCustomizedText(156), "The application seems to be frozen.");
  // Places 153 and 158 have empty default texts.
  EXPECT_EQ(options.GetCustomizedText(153), "");
  EXPECT_EQ(options.GetCustomizedText(158), "");
  win::FixedClock clock({2026, 3, 4, 5, 6, 7});
  win::ScopedClock scoped(clock);
  setenv("VELDORIN_TEST_VAR", "valor", 1);
  // Date is removed from the environment in both spellings, so %Date% and %TIME% come from the
  // fixed clock: day first, then month, then year and time.
  unsetenv("Date");
  unsetenv("DATE");
  struct Case {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"a %VELDORIN_TEST_VAR% b", "a valor b"},
      {"100%% sure", "100%% sure"},
      {"50% off", "50% off"},
      {"%Date% %TIME%", "04/03/2026 05:06:07"},
      {"[%NO_SUCH_VARIABLE_X%]", "[]"},
      {"%VELDORIN_TEST_VAR%%VELDORIN_TEST_VAR%", "valorvalor"},
  };
  for (const Case& c : cases) {
    options.SetCustomizedText(5, c.text);
    EXPECT_EQ(options.GetCustomizedText(5), c.expanded) << c.text;
  }
  // Expansion variables set this way are used alongside the environment. They are cleared
  // afterwards so other tests see none.
  SetExpansionVariable("_ExceptMsg", "falhou");
  options.SetCustomizedText(5, "Erro: %_ExceptMsg%");
  EXPECT_EQ(options.GetCustomizedText(5), "Erro: falhou");
  ClearExpansionVariables();
  unsetenv("VELDORIN_TEST_VAR");
}

// Counts DoChanged calls.
class CountingOptions final : public TZorvakModuleOptions {
 public:
  using TZorvakModuleOptions::TZorvakModuleOptions;
  // Counts calls instead of doing whatever the base class does on a change.
  void DoChanged() override { ++changes; }
  int changes = 0;
};

// A text name one place off shows a neighbour's wording without any other test noticing: each
// group's first and last name against the wording stored at its place.
TEST(OptionsTexts, NamesStandForTheTextsStoredAtTheirPlaces) {
  struct Row {
    const char* name;
    int text;
    const char* wording;
  };
  const Row rows[] = {
      {"Information", kTextInformation, "Information."},
      {"Error", kTextError, "Error."},
      {"DialogCaption", kTextDialogCaption, "Error occurred"},
      {"SupportMessage", kTextSupportMessage, "Go to the Support Page"},
      {"ClassicErrorMessage", kTextClassicErrorMessage,
       "The application has encountered a problem. We are sorry for the inconvenience."},
      {"ClassicDontSendButton", kTextClassicDontSendButton, "&Don't Send"},
      {"ApplicationHeader", kTextApplicationHeader, "Application"},
      {"UserCompany", kTextUserCompany, "Company"},
      {"UserPrivileges", kTextUserPrivileges, "Privileges"},
      {"TotalMemory", kTextTotalMemory, "Total Memory"},
      {"OSBuild", kTextOSBuild, "Build #"},
      {"CustomInformationHeader", kTextCustomInformationHeader, "Custom Information"},
      {"StackAddress", kTextStackAddress, "Address"},
      {"StackLine", kTextStackLine, "Line"},
      {"MainThread", kTextMainThread, "Main"},
      {"ThreadClass", kTextThreadClass, "Class"},
      {"LeakCaption", kTextLeakCaption, "Memory Leak"},
      {"LeakCount", kTextLeakCount, "Count"},
      {"SendCaption", kTextSendCaption, "Send."},
      {"Disconnected", kTextDisconnected, "Disconnected."},
      {"RequestCaption", kTextRequestCaption, "Request"},
      {"RequestOKButton", kTextRequestOKButton, "&OK"},
      {"ModuleHandle", kTextModuleHandle, "Handle"},
      {"ModulePath", kTextModulePath, "Path"},
      {"ProcessID", kTextProcessID, "ID"},
      {"ProcessThreads", kTextProcessThreads, "Threads"},
      {"Registers", kTextRegisters, "Registers"},
      {"MemoryDump", kTextMemoryDump, "Memory Dump"},
      {"SendSuccess", kTextSendSuccess, "The message was sent successfully."},
      {"InvalidModify", kTextInvalidModify, "Invalid modify request."},
      {"Unused", kTextUnused, ""},
      {"MultiFreeLeak", kTextMultiFreeLeak, "Multi Free memory leak."},
      {"InvalidEmail", kTextInvalidEmail, "Invalid email."},
  };
  const TZorvakModuleOptions options("");
  // Each constant must give the default wording at its place; the name is streamed to show which
  // row failed.
  for (const Row& row : rows) EXPECT_EQ(options.GetCustomizedText(row.text), row.wording) << row.name;
}

TEST(OptionsChanged, FiresOnlyForTheRunningModuleAndOutsideUpdates) {
  CountingOptions own(GetApplicationFileName());
  // A nonzero handle confirms that this module was found, which the Changed rule depends on.
  ASSERT_NE(own.Handle(), 0u);
  own.changes = 0;
  own.SetSMTPPort(26);
  EXPECT_EQ(own.changes, 1);
  own.BeginUpdate();
  own.SetSMTPPort(27);
  own.ExceptionsFilters().Add({});
  own.EndUpdate();
  // Changes inside BeginUpdate and EndUpdate give no call, and EndUpdate itself adds none.
  EXPECT_EQ(own.changes, 1);
  std::istringstream broken("\x01\x02");
  own.LoadFromStream(broken);
  // A damaged load gives one call, and later setters still give calls, so the failed load leaves
  // the update count balanced.
  EXPECT_EQ(own.changes, 2);
  own.SetSMTPPort(28);  // a damaged stream never leaves Changed dead
  EXPECT_EQ(own.changes, 3);

  // libc is loaded but is not the running module, so its options never give calls.
  CountingOptions other("libc.so.6");
  ASSERT_NE(other.Handle(), 0u);
  other.SetSMTPPort(26);
  EXPECT_EQ(other.changes, 0);
}

TEST(OptionsAssign, CopiesEverythingStoredAndRefusesNil) {
  TZorvakModuleOptions source(""), target("");
  source.SetZipPassword("z");
  source.SetCustomizedText(7, "Pilha");
  source.SetRunTimeString(1, "rt");
  source.SetFreezeDetection(true);
  source.ExceptionsFilters().Add({1, "EX", "", 0, 0, 0, 0});
  // Assign copies both the stored data and the filter list, which Data() does not include.
  target.Assign(&source);
  EXPECT_TRUE(target.Data() == source.Data());
  EXPECT_EQ(target.ExceptionsFilters().Count(), 1u);
  // Assigning an object to itself keeps its values.
  target.Assign(&target);
  EXPECT_EQ(target.ZipPassword(), "z");
  try {
    target.Assign(nullptr);
    FAIL() << "no exception";
  } catch (const win::EConvertError& e) {
    EXPECT_STREQ(e.what(), "Impossible to assign nil as TZorvakModuleOptions.");
  }
  // The update count is 0 even after the refused nil assignment.
  EXPECT_EQ(target.UpdateCount(), 0);
}

TEST(OptionsLogFile, PathRules) {
  TempDir dir;
  const std::string d = dir.path().string();
  // The .vshost part of the module name is dropped when the log name is made.
  TZorvakModuleOptions options(d + "/bin/Programa.vshost.exe");
  struct Case {
    std::string configured, name, expected;
  } cases[] = {
      {"", "", d + "/bin/Programa.elf"},
      {d + "/logs", "", d + "/logs/Programa.elf"},
      {d + "/logs/", d + "/x/Outro.exe", d + "/logs/Outro.elf"},
      {d + "/fixo/Relatorio.ELF", "", d + "/fixo/Relatorio.ELF"},
  };
  for (const Case& c : cases) {
    options.SetLogFilePath(c.configured);
    EXPECT_EQ(options.GetLogFileName(c.name), c.expected) << c.configured;
  }
  options.SetLogFilePath(d + "/logs");
  // With this switch set, the expected name gains "_" and the host name cut to 15 characters.
  options.SetLogSwitches(0x08);
  char host[256] = {};
  // Passing one less than the buffer size keeps the last byte zero, because gethostname need not
  // terminate a truncated name.
  gethostname(host, sizeof host - 1);
  std::string computer = std::string(host).substr(0, 15);
  EXPECT_EQ(options.GetLogFileName(), d + "/logs/Programa_" + computer + ".elf");
}

TEST(OptionsSharedArea, ChangesOfTheOwnModuleReachTheAreaAndReloadBack) {
  {
    TZorvakModuleOptionsEx own(GetApplicationFileName());
    own.SetMailSubject("assunto compartilhado");
    const auto area = ReadSharedArea(own.SharedAreaName());
    ASSERT_TRUE(area.has_value());
    // A change to the running module's options publishes them to its shared area.
    EXPECT_EQ((*area)[0], 1);

    TZorvakModuleOptionsEx reader(GetApplicationFileName());
    reader.SetDataVersion(450);
    reader.BeginUpdate();
    reader.SetDefaults();
    // DoReload brings back the published subject but keeps the reader's own data version, 450.
    reader.DoReload();
    EXPECT_EQ(reader.MailSubject(), "assunto compartilhado");
    EXPECT_EQ(reader.DataVersion(), 450);
    reader.EndUpdate();

    TZorvakModuleOptionsEx other("libc.so.6");
    other.SetMailSubject("outro");
    // Options of another module publish no area.
    EXPECT_FALSE(ReadSharedArea(other.SharedAreaName()).has_value());
    const std::string name = own.SharedAreaName();
    (void)name;
  }
  // Once the options objects are gone, this process has no area left for its module.
  EXPECT_FALSE(ReadSharedArea(SharedAreaName(CurrentProcessId(), GetModuleHandleOf(GetApplicationFileName()))).has_value());
}

TEST(OptionsSharedArea, AreasOfEndedProcessesAreRemoved) {
  const pid_t child = fork();
  // The child ends at once and is reaped, so its pid belongs to an ended process.
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  const std::string dead = SharedAreaName(child, 0x1000);
  const std::string mine = SharedAreaName(CurrentProcessId(), 0x2000);
  ASSERT_TRUE(OpenSharedArea(dead, "x"));
  ASSERT_TRUE(OpenSharedArea(mine, "y"));
  // The counts are at least 1 because areas left by other processes may be removed too.
  EXPECT_GE(RemoveStaleSharedAreas(), 1);
  EXPECT_FALSE(ReadSharedArea(dead).has_value());
  EXPECT_TRUE(ReadSharedArea(mine).has_value());
  EXPECT_GE(RemoveSharedAreasOf(CurrentProcessId()), 1);
  EXPECT_FALSE(ReadSharedArea(mine).has_value());
}

TEST(OptionsSharedArea, InconsistentAreaIsNotRead) {
  const std::string name = "/ZorvakLogTest" + std::to_string(CurrentProcessId());
  // A closed area must no longer be readable, even by the process that opened it.
  ASSERT_TRUE(OpenSharedArea(name, "abc"));
  EXPECT_EQ(ReadSharedArea(name).value_or("?"), "abc");
  CloseSharedArea(name);
  EXPECT_FALSE(ReadSharedArea(name).has_value());
}

}  // namespace
}  // namespace veldorin::crash

namespace veldorin::crash {
namespace {

TEST(OptionsEx, SwitchesOfTheCurrentOptionsRestartTheFreezeDetector) {
  TZorvakModuleOptionsEx current(""), other("");
  std::vector<std::string> calls;
  // The three callbacks are the current options, start and stop. Only changes to the options
  // returned first lead to calls.
  SetFreezeDetectorControl({[&] { return static_cast<const TZorvakModuleOptions*>(&current); },
                            [&] { calls.push_back("start"); }, [&] { calls.push_back("stop"); }});
  current.SetFreezeDetection(true);   // active and detecting: start
  current.SetFreezeDetection(true);   // unchanged: nothing
  current.SetActive(false);           // stop
  current.SetActive(true);            // start
  current.SetFreezeDetection(false);  // stop
  other.SetFreezeDetection(true);     // not the current options: nothing
  SetFreezeDetectorControl({});
  // The expected calls trace the lines above: on at detection, nothing when unchanged, stop on
  // deactivation, start on reactivation, stop when detection is turned off.
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "stop", "start", "stop"}));
  EXPECT_TRUE(other.FreezeDetection());
}

}  // namespace
}  // namespace veldorin::crash
