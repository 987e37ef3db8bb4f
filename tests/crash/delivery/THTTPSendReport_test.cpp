/*
 * Runs SendReportToTracker against PHP fakes of three trackers, each served from its own folder of
 * one PhpPeer. For every case, Seed rewrites the fake's state.json (user, projects, an optional
 * earlier bug and whether attachments are refused), Args builds the report, and Send posts it
 * through THTTPConnection. The test then reads the state back flattened: the returned code, the
 * title of the only bug, the progress texts, and the posts the fake logged, which LastPost picks
 * by page and field. Tracker rows hold each fake's page and field names, so one test body covers
 * all three.
 */
#include "crash/delivery/THTTPSendReport.h"

#include <gtest/gtest.h>

#include "crash/delivery/EURL.h"
#include "crash/delivery/THTTPBugzillaSendReport.h"
#include "crash/delivery/THTTPConnection.h"
#include "crash/delivery/THTTPFogBugzSendReport.h"
#include "crash/delivery/THTTPMantisSendReport.h"
#include "tests/crash/delivery/WebPeers.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;

// Records only the texts; positions are checked in the connection tests.
class TextsOnly : public ISendProgress {
 public:
  void SetProgressRawText(const std::string& text) override { texts.push_back(text); }
  void ResetProgress() override {}
  void SetProgressPosition(int) override {}
  void AddProgress(int) override {}
  std::vector<std::string> texts;
};

struct Tracker {
  std::string name;  // the fake's folder
  TTrackerClass cls;
  std::string bugPage;        // where a new bug's fields are posted
  std::string titleField;
  std::string attachPage;     // where the zip goes, and under which name
  std::string fileField;
  std::string updatePage;
  std::string openStatus, closedStatus;
  // Bugzilla's fake answers a missing project with kTrackerInvalidSearch, the others with
  // kTrackerInvalidSelection.
  int missingProject;         // the code when the project does not exist
  // True only for Bugzilla: a refused attachment still leaves the newly entered bug behind.
  bool attachesLater;         // the bug is entered before its attachment is posted
  // Shows where each tracker puts the report's fields; Bugzilla's comment is the exception message
  // and the reproduce text joined by JoinText.
  std::map<std::string, std::string> newBugFields;  // more of what a new bug's post carries
};

// Lets gtest print a parameter by its name.
void PrintTo(const Tracker& t, std::ostream* os) { *os << t.name; }

const Tracker kTrackers[] = {
    {"mantis", TrackerClassOf<THTTPMantisSendReport>(), "bug_report.php", "summary", "bug_report.php", "file",
     "bug_update.php", "10", "80", kTrackerInvalidSelection, false,
     {{"os", "Debian 12"}, {"os_build", "6.1.0"}, {"steps_to_reproduce", "Cliquei em Fechar"}, {"handler_id", "7"},
      {"category", "2"}, {"severity", "50"}, {"build", "2.5.1"}, {"bug_report_token", "rep-tok"},
      {"description", "Access violation at address 00401000"}}},
    {"bugzilla", TrackerClassOf<THTTPBugzillaSendReport>(), "post_bug.cgi", "short_desc", "attachment.cgi", "data",
     "process_bug.cgi", "NEW", "RESOLVED", kTrackerInvalidSearch, true,
     {{"component", "General"}, {"version", "2.5.1"}, {"assigned_to", "ana"}, {"bug_severity", "critical"},
      {"form_name", "enter_bug"},
      {"comment", "Access violation at address 00401000\r\n\r\n" + std::string(40, '-') + "\r\n\r\nCliquei em Fechar"}}},
    {"fogbugz", TrackerClassOf<THTTPFogBugzSendReport>(), "default.asp", "sTitle", "default.asp", "File1",
     "default.asp", "active", "closed", kTrackerInvalidSelection, false,
     {{"ixProject", "2"}, {"ixArea", "21"}, {"ixPersonAssignedTo", "2"}, {"sVersion", "2.5.1"}, {"sComputer", "PC-9"},
      {"nFileCount", "1"}, {"command", "new"}}},
};

struct Case {
  std::string name;
  // An empty title means no earlier report is seeded.
  std::string existingTitle;  // "" : no earlier report
  bool closed = false;
  std::string password = "s3nha";
  std::string project = "Veldorin";
  bool refuseAttachment = false;
  // A negative code stands for the row's missingProject, since that code differs between trackers.
  int code;                   // < 0: the tracker's missing-project code
  std::string finalTitle;     // of the reported bug afterwards ("" : no bug)
};

// What NewTitle gives for the arguments Args builds: version 2.5.1, count 1, class and error id.
const std::string kNewTitle = "[v2.5.1 - 1]: EAccessViolation (A1B2C3)";
// A repeated bug keeps its version 2.5.0 and its count goes from 7 to 8; at 9999 the title stays
// as it was; a closed bug returns kTrackerBugClosed with its title unchanged.
const Case kCases[] = {
    {"new bug", "", false, "s3nha", "Veldorin", false, kTrackerSent, kNewTitle},
    {"repeated bug", "[v2.5.0 - 7]: EAccessViolation (A1B2C3)", false, "s3nha", "Veldorin", false, kTrackerSent,
     "[v2.5.0 - 8]: EAccessViolation (A1B2C3)"},
    {"count at its limit", "[v2.5.0 - 9999]: EAccessViolation (A1B2C3)", false, "s3nha", "Veldorin", false, kTrackerSent,
     "[v2.5.0 - 9999]: EAccessViolation (A1B2C3)"},
    {"closed bug", "[v2.5.0 - 3]: EAccessViolation (A1B2C3)", true, "s3nha", "Veldorin", false, kTrackerBugClosed,
     "[v2.5.0 - 3]: EAccessViolation (A1B2C3)"},
    {"login refused", "", false, "wrong", "Veldorin", false, kTrackerInvalidLogin, ""},
    {"project missing", "", false, "s3nha", "Nenhum", false, -1, ""},
    {"attachment refused", "", false, "s3nha", "Veldorin", true, kTrackerInvalidInsert, ""},
};

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  // Escapes only '"' and '\', enough for the titles and statuses written in Seed.
  for (char c : s) out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return out + "\"";
}

class TrackerTest : public ::testing::TestWithParam<Tracker> {
 protected:
  void Seed(const Case& c) {
    // Each case starts from a fresh state, so earlier cases leave no bugs or posts behind.
    std::string bugs = "[]";
    if (!c.existingTitle.empty())
      bugs = "[{\"id\": 100, \"title\": " + JsonText(c.existingTitle) + ", \"project\": \"Veldorin\", \"status\": " +
             JsonText(c.closed ? GetParam().closedStatus : GetParam().openStatus) + "}]";
    test::WriteBytes(php.Root() / "state.json",
                     "{\"user\": \"zv\", \"password\": \"s3nha\", \"projects\": [\"Outro\", \"Veldorin\"], "
                     "\"search_project\": \"Veldorin\", \"refuse_attachment\": " +
                         std::string(c.refuseAttachment ? "true" : "false") + ", \"bugs\": " + bugs +
                         ", \"posts\": []}");
  }

  TTrackerSendArgs Args(const Case& c) const {
    TTrackerSendArgs a;
    a.version = "2.5.1";
    a.exceptionClass = "EAccessViolation";
    // Entries are "name=value"; custom_field_3 is posted as it stands, while the other four are
    // turned into tracker fields and never posted under their own names.
    a.webFields = {"custom_field_3=Loja 12", "FogBugzTrialID=T-9", "ZV_OSType=Debian 12", "ZV_OSBuild=6.1.0",
                   "ZV_ReproduceText=Cliquei em Fechar"};
    a.attachment = zip.string();
    a.assignedTo = "ana";
    a.category = "Crashes";
    a.project = c.project;
    a.userName = "zv";
    a.password = c.password;
    // Points at the fake's folder, e.g. "/mantis" for the first row.
    a.trackerUrl = BuildURL("http://127.0.0.1/" + GetParam().name, "", "", static_cast<uint16_t>(php.Port()));
    a.errorId = "A1B2C3";
    a.exceptionMessage = "Access violation at address 00401000";
    return a;
  }

  int Send(const TTrackerSendArgs& args, THTTPResponse& response) {
    // Every connection the sender makes reports to the fixture's `progress`.
    const TConnectionFactory connection = [this](const std::string& url, const std::string& proxy) {
      return std::make_unique<THTTPConnection>(url, proxy, progress);
    };
    return SendReportToTracker(connection, GetParam().cls, args, response);
  }

  // The fields of the last request the fake saw on a page that carried `field`.
  std::map<std::string, std::string> LastPost(const std::map<std::string, std::string>& state, const std::string& page,
                                              const std::string& field) {
    std::map<std::string, std::string> post;
    // Walks posts.0, posts.1 and so on until an index has no page key.
    for (int i = 0; state.count("posts." + std::to_string(i) + ".page"); ++i) {
      const std::string prefix = "posts." + std::to_string(i) + ".";
      if (state.at(prefix + "page") != page) continue;
      std::map<std::string, std::string> fields;
      for (const auto& [k, v] : state)
        if (k.rfind(prefix, 0) == 0) fields[k.substr(prefix.size())] = v;
      // A later match overwrites an earlier one, so the last request wins; without a match the map
      // stays empty.
      if (fields.count("post." + field) || fields.count("files." + field + ".md5")) post = fields;
    }
    return post;
  }

  test::PhpPeer php;
  test::TempDir dir;
  fs::path zip = dir / "BugReport.zip";
  TextsOnly progress;
};

TEST_P(TrackerTest, CasesEndWithTheirResultAndTheTrackersState) {
  const std::string zipBytes(20000, 'Z');
  test::WriteBytes(zip, zipBytes);
  const Tracker& t = GetParam();
  for (const auto& c : kCases) {
    SCOPED_TRACE(t.name + ": " + c.name);
    Seed(c);
    progress.texts.clear();
    THTTPResponse response;
    const int code = Send(Args(c), response);
    // On failure, the start of the last answer is shown.
    EXPECT_EQ(code, c.code < 0 ? t.missingProject : c.code) << response.Body.substr(0, 400);
    auto state = test::ReadJsonFlat(php.Root() / "state.json");
    const std::string title = state.count("bugs.0.title") ? state["bugs.0.title"] : "";
    // With Bugzilla the bug is entered before its attachment is refused, so it stays under the new
    // title.
    EXPECT_EQ(title, c.refuseAttachment && t.attachesLater ? kNewTitle : c.finalTitle);
    // No case may create a second bug.
    EXPECT_EQ(state.count("bugs.1.title"), 0u);

    ASSERT_FALSE(progress.texts.empty());
    EXPECT_EQ(progress.texts.front(), "Connecting with server...");
    EXPECT_EQ(progress.texts.back(), "Disconnected.");

    // For FogBugz the update page is the same default.asp as the new bug's page.
    const auto update = LastPost(state, t.updatePage, t.titleField);
    if (c.name == "new bug") {
      const auto bug = LastPost(state, t.bugPage, t.titleField);
      EXPECT_EQ(bug.at("post." + t.titleField), kNewTitle);
      // Custom fields are posted; the road's own four never under their names.
      EXPECT_EQ(bug.at("post.custom_field_3"), "Loja 12");
      for (const auto& [name, value] : t.newBugFields) EXPECT_EQ(bug.at("post." + name), value) << name;
      // The trial id rides on the FogBugz log-on as "ID".
      if (t.name == "fogbugz") {
        // The log-on post is the one that carried sPerson.
        EXPECT_EQ(LastPost(state, "default.asp", "sPerson").at("post.ID"), "T-9");
      }
      for (const char* road : {"FogBugzTrialID", "ZV_OSType", "ZV_OSBuild", "ZV_ReproduceText"})
        EXPECT_EQ(bug.count(std::string("post.") + road), 0u) << road;
      const auto attach = LastPost(state, t.attachPage, t.fileField);
      EXPECT_EQ(attach.at("files." + t.fileField + ".md5"), test::Md5Of(zipBytes));
      EXPECT_EQ(attach.at("files." + t.fileField + ".filename"), "BugReport.zip");
      EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(), "Message sent."), progress.texts.end());
    }
    if (c.name == "repeated bug") {
      EXPECT_EQ(update.at("post." + t.titleField), c.finalTitle);
    }
    if (c.name == "count at its limit" || c.name == "closed bug") {
      // Nothing was posted to the bug.
      EXPECT_TRUE(update.empty()) << update.begin()->first;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Trackers, TrackerTest, ::testing::ValuesIn(kTrackers),
                         [](const auto& info) { return info.param.name; });

TEST(TrackerRoadTest, AConnectionThatCannotBeMadeIsAnUnknownErrorNotAnException) {
  TextsOnly progress;
  TTrackerSendArgs args;
  args.trackerUrl = "http:///mantis/";
  THTTPResponse response;
  const TConnectionFactory connection = [&](const std::string& url, const std::string& proxy) {
    return std::make_unique<THTTPConnection>(url, proxy, progress);
  };
  // The exception from the connection's constructor is caught by the sender, which returns
  // kTrackerUnknownError and puts the message in the response.
  EXPECT_EQ(SendReportToTracker(connection, TrackerClassOf<THTTPMantisSendReport>(), args, response),
            kTrackerUnknownError);
  EXPECT_EQ(response.ErrorText, "Cannot create an HTTP connection with the host: ");
}

TEST(TrackerRoadTest, TitlesAndJoinedText) {
  TTrackerSendArgs a;
  a.version = "1.0";
  a.exceptionClass = "EFault";
  a.errorId = "X9";
  EXPECT_EQ(THTTPSendReport::NewTitle(a), "[v1.0 - 1]: EFault (X9)");
  // SearchText is the title without its bracketed version and count.
  EXPECT_EQ(THTTPSendReport::SearchText(a), "EFault (X9)");
  // An empty second text adds nothing, not even the separator.
  EXPECT_EQ(THTTPConnectionBase::JoinText("a", ""), "a");
  // Otherwise the texts are separated by a blank line, 40 dashes and another blank line.
  EXPECT_EQ(THTTPConnectionBase::JoinText("a", "b"), "a\r\n\r\n" + std::string(40, '-') + "\r\n\r\nb");
}

}  // namespace
}  // namespace veldorin::crash
