/*
 * Files a crash report into FogBugz by driving its web pages over one open connection. Steps logs
 * in, searches for the report's class and id, and then either edits the bug that the result list
 * links to or fills the new-bug form. Each step builds a request with SetRequest and the Add
 * helpers, sends it, and checks the returned page by file name and text; a failed check ends the
 * run with the matching result code. The Add helpers copy values from the connection's last page,
 * so each form must be filled before the next Request replaces that page.
 */
#include "crash/delivery/THTTPFogBugzSendReport.h"

#include "crash/delivery/EHTMLFormScraper.h"
#include "crash/delivery/EURL.h"

namespace veldorin::crash {

namespace {

using C = THTTPConnectionBase;

// The bug form's hidden fields, in the order they are posted back.
constexpr const char* kHiddenFields[] = {"command",        "dtTimeStamp",       "ixBug",          "ixBugEventLatest",
                                         "ixPersonLastOwner", "ixDiscussTopic", "ixScreenshot", "sOriginalTitle",
                                         "sEvent"};
// Selects copied from the edit page, with their current choices, when an existing bug is updated.
constexpr const char* kSelects[] = {"ixProject", "ixArea", "ixPersonAssignedTo", "ixCategory", "ixFixFor", "ixPriority"};
constexpr const char* kTrailingInputs[] = {"sDueDate",    "sDueTime",           "hrsCurrEstNew", "hrsElapsedNew",
                                           "dblTimeStamp", "fIEFileBrowse",     "idSubscriptionState",
                                           "nFileCount",  "omitAtt",            "sComputer"};

// The submit page, with the edit page's action token when it has one.
void SetSubmitRequest(C& c) {
  // The token is read from the edit page still held as the last response, so this must run before
  // the next Request.
  const auto token = FindInputValue(c.Response().Body, "sActionToken");
  std::string page = "default.asp?pre=preSubmitBug";
  // A missing or empty token leaves the plain submit page.
  if (token && !token->empty()) page += "&sActionToken=" + URLEncode(*token);
  c.SetRequest(page, C::kPostMultipart);
}

int UpdateBug(C& c, const TTrackerSendArgs& args, THTTPResponse& response) {
  c.Status(5, 0);
  // The id is taken from the search-result page before SetRequest and Request replace it.
  const std::string id = FindTextAfter(c.Response().Body, "ixBug=", 1);
  c.SetRequest("default.asp", C::kGet);
  c.AddField("pg", "pgEditBug");
  c.AddField("command", "edit");
  c.AddField("ixBug", id);
  // An edit page without the OK button is reported as a failed modify.
  if (!c.Request(response, false) || !c.ResponseMatches("", "name=\"OK\"", "")) return kTrackerInvalidModify;

  SetSubmitRequest(c);
  // AddIncrementedTitle reads sTitle from the edit page; when its counter is already 9999 or
  // above, nothing is posted and the run still counts as sent.
  if (!c.AddIncrementedTitle("sTitle")) return kTrackerSent;
  // A release-notes link on the edit page marks the bug as closed; the run returns before any
  // field is posted.
  if (c.ResponseMatches("", "default.asp?pg=pgEditReleaseNotes", "")) return kTrackerBugClosed;
  for (const char* name : kHiddenFields) c.AddInputField(name);
  for (const char* name : kSelects) c.AddSelectField(name);
  for (const char* name : kTrailingInputs) c.AddInputField(name);
  c.AddTextAreaField("sEvent");
  c.AddField("sVersion", args.version);
  c.CopyCustomFields(args.webFields);
  // Success is judged by a "command=resolve" link on the page that answers the post.
  if (!c.Request(response, true) || !c.ResponseMatches("", "command=resolve", "")) return kTrackerInvalidModify;
  return kTrackerSent;
}

int NewBug(C& c, const TTrackerSendArgs& args, THTTPResponse& response) {
  c.SetRequest("default.asp", C::kGet);
  c.AddField("command", "new");
  c.AddField("pg", "pgEditBug");
  // The new-bug form must arrive as default.asp.
  if (!c.Request(response, false) || !c.ResponseMatches("default.asp", "", "")) return kTrackerInvalidInsert;
  // A project the tracker does not have would file the bug under another one.
  if (!FindOptionValueByText(c.Response().Body, "ixProject", args.project)) return kTrackerInvalidSelection;

  SetSubmitRequest(c);
  for (const char* name : kHiddenFields) c.AddInputField(name);
  // New titles start their counter at 1, which later updates raise through AddIncrementedTitle.
  c.AddField("sTitle", THTTPSendReport::NewTitle(args));
  // The message, then a separator and the reproduce text; the message alone when the send road
  // gives no reproduce text.
  c.AddField("sEvent", C::JoinText(args.exceptionMessage, THTTPSendReport::RoadField(args, "ZV_ReproduceText")));
  c.AddSelectOptionByText("ixProject", args.project);
  // The area option's text is the project and the category joined by ": ", e.g. "Web: Crashes".
  c.AddSelectOptionByText("ixArea", args.project + ": " + args.category);
  // With no assignee, the form's current choice is kept.
  if (args.assignedTo.empty())
    c.AddSelectField("ixPersonAssignedTo");
  else
    c.AddSelectOptionByText("ixPersonAssignedTo", args.assignedTo);
  for (const char* name : {"ixCategory", "ixFixFor", "ixPriority"}) c.AddSelectField(name);
  c.AddField("sVersion", args.version);
  c.AddInputField("sComputer");
  c.AddInputField("dblTimeStamp");
  c.CopyCustomFields(args.webFields);
  // nFileCount tells the form how many File fields follow, so it must match the one file added.
  if (args.attachment.empty()) {
    c.AddField("nFileCount", "0");
  } else {
    c.AddField("nFileCount", "1");
    c.AddFile("File1", args.attachment);
  }
  if (!c.Request(response, true) || !c.ResponseMatches("default.asp", "command=resolve", "")) return kTrackerInvalidInsert;
  return kTrackerSent;
}

int Steps(C& c, const TTrackerSendArgs& args, THTTPResponse& response) {
  // Status 2 is reported before login, 4 before the search and 5 before an update.
  c.Status(2, 0);
  c.SetRequest("default.asp", C::kPostForm);
  c.AddField("pre", "preLogon");
  c.AddField("sPerson", args.userName);
  c.AddField("sPassword", args.password);
  c.AddField("fRememberPassword", "0");
  // The trial ID is posted only when the send road gives a non-empty one.
  if (const std::string trial = THTTPSendReport::RoadField(args, "FogBugzTrialID"); !trial.empty())
    c.AddField("ID", trial);
  // Only a logged-in page carries the preLogOff link, so its absence means the login failed.
  if (!c.Request(response, false) || !c.ResponseMatches("", "pre=preLogOff", "")) return kTrackerInvalidLogin;

  c.Status(4, 0);
  c.SetRequest("default.asp", C::kGet);
  c.AddField("pre", "preSearch");
  c.AddField("pg", "pgList");
  c.AddField("pgBack", "pgSearch");
  c.AddField("search", "1");
  c.AddField("bAlsoSearchClosedBugs", "ON");
  // The search text is "<class> (<id>)", and closed bugs are searched as well, so a closed match
  // can still be reported.
  c.AddField("searchFor", THTTPSendReport::SearchText(args));
  if (!c.Request(response, false) || !c.ResponseMatches("", "searchFor=", "")) return kTrackerInvalidSearch;

  // ResponseMatches ignores case, so "pgeditbug" also finds pgEditBug links; "&amp;" is the
  // ampersand as it is escaped in the page's HTML.
  if (c.ResponseMatches("", "default.asp?pg=pgeditbug", "") || c.ResponseMatches("", "default.asp?pgx=EV&amp;ixBug=", ""))
    return UpdateBug(c, args, response);
  return NewBug(c, args, response);
}

}  // namespace

int THTTPFogBugzSendReport::Send(const TTrackerSendArgs& args, THTTPResponse& response) {
  // Steps captures args by reference; SendOver opens the connection before it and closes it after.
  return SendOver(args, response, [&](C& c, THTTPResponse& r) { return Steps(c, args, r); });
}

}  // namespace veldorin::crash
