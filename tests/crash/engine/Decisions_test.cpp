// The core procedure's decisions, each over a table of the options and records that drive it.
#include <gtest/gtest.h>

#include "crash/engine/ELoggedReport.h"
#include "crash/engine/EReportDecisions.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"
#include "platform/win/SysUtils.h"

namespace veldorin::crash {
namespace {

// Each row sets the mail and web delivery kinds and the report switch, then checks SendWanted.
// When both kinds are zero the rows expect false even if the user asked. A report already logged
// also gives false, even with both kinds set and the user asking.
TEST(Decisions, SendWanted) {
  const struct {
    std::uint8_t Mail, Web, ReportSwitch;
    bool AlreadyLogged, UserAsked, Expected;
  } cases[] = {
      {0, 0, 0, false, true, false},  // nothing to send with
      {1, 0, 0, false, false, true},  // no dialog: always
      {0, 2, 2, false, true, true},   // the user asked
      {0, 2, 2, false, false, false},
      {1, 1, 0, true, true, false},   // logged before: never again
  };
  for (const auto& c : cases) {
    // Options are built anew for each row, so no setting carries over from an earlier row.
    TZorvakModuleOptions options("");
    options.SetMailDeliveryKind(c.Mail);
    options.SetWebDeliveryKind(c.Web);
    options.SetReportSwitch(c.ReportSwitch);
    // The kinds are cast to int so each uint8_t prints as a number, not as a character, in the
    // message that names a failing row.
    EXPECT_EQ(SendWanted(options, c.AlreadyLogged, c.UserAsked), c.Expected)
        << int(c.Mail) << int(c.Web) << int(c.ReportSwitch) << c.AlreadyLogged << c.UserAsked;
  }
}

TEST(Decisions, DialogKind) {
  // windowed is value-initialised, so both flags are false; web sets only the first flag and
  // console only the second.
  const TProgramKind windowed{}, web{true, false}, console{false, true};
  const struct {
    std::uint8_t Kind;
    TProgramKind Program;
    std::uint8_t Expected;
  } cases[] = {{0, windowed, kShowDialog},  {0, web, kShowWebPage},     {0, console, kShowConsole},
               {1, windowed, kShowDialog},  {1, console, kShowConsole},  {1, web, kShowDialog},
               {2, windowed, kShowWebPage}, {7, console, kShowDialog}};
  // Kind 0 expects the show that matches the program. Kind 1 expects the dialog except in a
  // console program. Kind 2 expects the web page for a windowed program. An unknown kind such as 7
  // expects the dialog.
  for (const auto& c : cases)
    EXPECT_EQ(DialogKind(c.Kind, c.Program), c.Expected) << int(c.Kind) << c.Program.Web << c.Program.Console;
}

TEST(Decisions, AskForReproduceText) {
  const TProgramKind windowed{}, console{false, true};
  const struct {
    std::uint8_t Kind;
    TProgramKind Program;
    bool SendWanted;
    std::uint16_t Delivery;
    std::uint8_t ReportSwitch;
    bool Expected;
  } cases[] = {
      {1, console, true, 0x01, 0, true},    // the application road always asks
      {0, console, true, 0x11, 2, false},   // raise road in a console program: never
      {0, windowed, true, 0x10, 0, true},   // sending with bit 4
      {0, windowed, true, 0x00, 0, false},  // no bit, no dialog
      {0, windowed, false, 0x00, 2, true},  // a dialog shows
      {2, windowed, true, 0x11, 2, false},  // web road: never
  };
  for (const auto& c : cases) {
    TZorvakModuleOptions options("");
    options.SetDeliverySwitches(c.Delivery);
    options.SetReportSwitch(c.ReportSwitch);
    EXPECT_EQ(AskForReproduceText(c.Kind, c.Program, c.SendWanted, options), c.Expected)
        << int(c.Kind) << c.SendWanted << c.Delivery << int(c.ReportSwitch);
  }
}

TEST(Decisions, ThreadsToSuspendAndToWalk) {
  const pid_t main = 100;
  TThreadRecord mainThread, objectThread, plainThread;
  mainThread.ThreadID = main;
  objectThread.ThreadID = 101;
  objectThread.ThreadObject = 0x1000;
  plainThread.ThreadID = 102;
  const struct {
    const TThreadRecord* Record;
    std::uint16_t Behaviour;
    bool Suspend;
  } suspend[] = {
      {&plainThread, 0x04, true}, {&plainThread, 0x03, false}, {&mainThread, 0x00, false},
      {&mainThread, 0x01, true},  {&mainThread, 0x03, false},  {&objectThread, 0x03, true},
  };
  // The rows expect a plain thread suspended under 0x04 but not under 0x03. The main thread is
  // suspended under 0x01 but not under 0x00 or 0x03. A thread with a ThreadObject is suspended
  // under 0x03.
  for (const auto& c : suspend)
    EXPECT_EQ(SuspendDuringReport(*c.Record, main, c.Behaviour), c.Suspend) << c.Record->ThreadID << c.Behaviour;
  const struct {
    const TThreadRecord* Record;
    std::uint8_t Switches;
    bool Walk;
  } walk[] = {
      {&plainThread, 0x08, true}, {&plainThread, 0x04, false}, {&objectThread, 0x04, true},
      {&objectThread, 0x08, false}, {&mainThread, 0x0F, false},
  };
  // Switch 0x08 walks a plain thread and 0x04 walks a thread with a ThreadObject. The main thread
  // is never walked, even with all four low bits set.
  for (const auto& c : walk)
    EXPECT_EQ(WalkThread(*c.Record, main, c.Switches), c.Walk) << c.Record->ThreadID << int(c.Switches);
}

TEST(Decisions, TheFirstActiveMatchingFilterWins) {
  TZorvakModuleOptions options("");
  options.ExceptionsFilters().Add({0, "EConvertError", "", 0, 2, 2, 0});    // inactive
  options.ExceptionsFilters().Add({1, "EExternal", "", 2, 1, 0, 0});        // unhandled only
  options.ExceptionsFilters().Add({1, " econverterror ", "", 1, 2, 3, 0});  // handled only
  options.ExceptionsFilters().Add({1, "Exception", "", 0, 2, 4, 0});        // any
  const win::EConvertError convert("x");
  const win::EAccessViolation violation("y", 0);
  const auto convertObject = MakeExceptionObject(&typeid(convert), &convert);
  const auto violationObject = MakeExceptionObject(&typeid(violation), &violation);
  // The result is the index of the matching filter. With handled true, filters 0 and 1 do not
  // match, and the padded lower-case name at 2 matches EConvertError. So spaces around a name are
  // ignored as well.
  EXPECT_EQ(FindExceptionFilter(options, convertObject, true), 2);
  EXPECT_EQ(FindExceptionFilter(options, convertObject, false), 3);
  // Unhandled, the access violation matches the EExternal filter at 1; handled, it falls through
  // to the catch-all at 3.
  EXPECT_EQ(FindExceptionFilter(options, violationObject, false), 1);
  EXPECT_EQ(FindExceptionFilter(options, violationObject, true), 3);
  // Names compare without regard to case: std::exception passes for "Exception"; an int does not.
  const std::runtime_error foreign("z");
  EXPECT_EQ(FindExceptionFilter(options, MakeExceptionObject(&typeid(foreign), &foreign), true), 3);
  const int number = 7;
  // -1 means that no filter matched.
  EXPECT_EQ(FindExceptionFilter(options, MakeExceptionObject(&typeid(number), &number), true), -1);
}

}  // namespace
}  // namespace veldorin::crash

namespace veldorin::crash {
namespace {

TEST(Decisions, TheUserEmailReplacesTheValueOfItsReportLine) {
  // In each golden report, SetReportUserEmail must replace only the text after ": " on the "  3.3
  // " line, up to that line's CRLF, and leave every other byte as it was.
  for (const char* golden : {"complete.txt", "fields-off.txt"}) {
    const std::string report = test::ReadBytes(test::SourceDir() / "tests/crash/report/log/golden" / golden);
    // The leading CRLF anchors the search at a line start, so a "3.3" inside another line's text
    // cannot match.
    const std::size_t line = report.find("\r\n  3.3 ");
    ASSERT_NE(line, std::string::npos) << golden;
    std::string changed = report;
    SetReportUserEmail(changed, "ana@farmacia.br");
    const std::size_t colon = report.find(": ", line);
    const std::size_t end = report.find("\r\n", line + 2);
    EXPECT_EQ(changed, report.substr(0, colon + 2) + "ana@farmacia.br" + report.substr(end)) << golden;
  }
  // A report with no 3.3 line must come back unchanged.
  std::string without = "1.1 Start Date : today\r\n";
  SetReportUserEmail(without, "ana@farmacia.br");
  EXPECT_EQ(without, "1.1 Start Date : today\r\n");
}

}  // namespace
}  // namespace veldorin::crash
