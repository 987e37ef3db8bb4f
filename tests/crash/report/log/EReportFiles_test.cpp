// The names of a report's temporary files and the XML copy of the log.
#include "crash/report/EReportFiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "crash/core/EAddressWidth.h"
#include "crash/report/ELogFile.h"
#include "crash/report/EReport.h"
#include "tests/crash/report/log/ReportFixture.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

// The temporary folder of these tests is a private one.
class ReportFiles : public ::testing::Test {
 protected:
  // Points TMPDIR at this test's own directory, so every temporary name the code builds falls
  // inside dir_, where Temp() rebuilds the expected paths.
  void SetUp() override {
    // The prior value and whether it existed are both kept, because an unset variable and an empty
    // one must be restored differently.
    const char* old = getenv("TMPDIR");
    saved_ = old ? old : "";
    hadTmp_ = old != nullptr;
    setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  // Restores TMPDIR, or removes it when it was unset, so later tests in the same process see the
  // environment as before.
  void TearDown() override {
    if (hadTmp_)
      setenv("TMPDIR", saved_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  std::string Temp(const std::string& name) const { return (dir_ / name).string(); }

  veldorin::test::TempDir dir_;
  std::string saved_;
  bool hadTmp_ = false;
};

// Each case sets only the switches, then checks all four name builders against one another: the
// name tags, the page and XML names that appear only when their switches are on, and the saved
// page name.
TEST_F(ReportFiles, NamesFollowTheDeliverySwitches) {
  TZorvakModuleOptions options("");
  const win::DateTime when{2025, 12, 12, 9, 5, 7, 0};
  struct TCase {
    std::uint16_t switches;
    std::string tagged, page, xml;
  };
  const TCase cases[] = {
      {0, "/x/veldorin.elf", "", ""},
      {kDeliveryNameComputer, "/x/veldorin__balcao-3.elf", "", ""},
      {kDeliveryNameDate, "/x/veldorin__20251212090507.elf", "", ""},
      {kDeliveryNameComputer | kDeliveryNameDate | kDeliveryScreenshot | kDeliveryHTMLPage | kDeliveryXMLLog,
       "/x/veldorin__balcao-3__20251212090507.elf", Temp("LastHTMLPage.html"), Temp("veldorin.xml")},
  };
  for (const auto& c : cases) {
    options.SetDeliverySwitches(c.switches);
    // Tags go before the extension, each after a double underscore, computer first and then the
    // time stamp from `when` written from year to second.
    EXPECT_EQ(AppendFileNameTags("/x/veldorin.elf", options, "balcao-3", when), c.tagged);
    EXPECT_EQ(GetLastHTMLPageFileName(options), c.page);
    // The saved page name stays empty in every case here, with the second argument false, even
    // when the HTML-page switch is on.
    EXPECT_EQ(GetSavedHTMLPageFileName(options, false), "");
    EXPECT_EQ(GetXMLLogFileName(options, "/var/log/veldorin.elf"), c.xml);
  }
  // These names depend on no switch and always lie in the private temporary directory.
  EXPECT_EQ(GetBugReportZipFileName(), Temp("BugReport.zip"));
  EXPECT_EQ(GetTempLogFileName("/var/log/veldorin.elf"), Temp("veldorin.elf"));
  // The module name is the first argument as eight hex digits followed by the address exactly as
  // HexAddress writes it, which the next check shows is AddressDigits wide.
  EXPECT_EQ(GetModuleTempFileName(0x1234, 0x5585A0C07000),
            Temp("00001234" + HexAddress(0x5585A0C07000) + ".bin"));
  EXPECT_EQ(HexAddress(0x5585A0C07000).size(), static_cast<std::size_t>(AddressDigits));
}

TEST_F(ReportFiles, TheSavedPageAndTheXMLCopyOfTheLog) {
  TZorvakModuleOptions options("");
  options.SetDeliverySwitches(kDeliveryScreenshot | kDeliveryHTMLPage | kDeliveryXMLLog);
  const std::string log = "/var/log/veldorin.elf";
  SaveLastHTMLPage(options, true, "<html>falha</html>");
  EXPECT_EQ(LoadTextFile(Temp("LastHTMLPage.html")), "<html>falha</html>");
  // A missing file reads as an empty string rather than a failure.
  EXPECT_EQ(LoadTextFile(Temp("missing.txt")), "");

  {
    // The block ends the TLogFile before SaveLogAsXML reads the same file.
    test::TReportFixture fixture;
    TLogFile(Temp("veldorin.elf"), false, TLogOpen::Stream).AddEntry(BuildBugReport(fixture.Sources()).ReportText, 32);
  }
  ASSERT_TRUE(SaveLogAsXML(options, log, ""));
  // xmllint with --noout exits with 0 only when the file parses as XML.
  EXPECT_EQ(veldorin::test::RunCommand("xmllint --noout " + veldorin::test::ShellQuote(Temp("veldorin.xml"))).exitCode, 0);
  EXPECT_TRUE(LoadTextFile(Temp("veldorin.xml")).starts_with("<Doc>\r\n  <Log Version=\"6.0.21\">\r\n"));
  options.SetDeliverySwitches(0);
  // With the XML-log switch cleared, no copy is made and the call returns false.
  EXPECT_FALSE(SaveLogAsXML(options, log, ""));
}

}  // namespace
}  // namespace veldorin::crash
