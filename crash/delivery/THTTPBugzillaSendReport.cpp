/*
 * Files a crash report on a Bugzilla tracker by driving its web forms through a
 * THTTPConnectionBase. Steps logs in and searches for a bug carrying the error id, then hands off
 * to UpdateBug when the result page links to a bug and to NewBug otherwise. Each step sets a
 * request and fills fields, most of them copied from the page the previous Request returned. It
 * then sends the request and checks the answer with ResponseMatches; a failed check returns that
 * step's tracker result code.
 */
#include "crash/delivery/THTTPBugzillaSendReport.h"

#include "crash/delivery/EHTMLFormScraper.h"

namespace veldorin::crash {

namespace {

using C = THTTPConnectionBase;
// Both the found bug's id and the success check of the posting steps rest on this link text
// appearing in a page.
constexpr const char* kBugLink = "show_bug.cgi?id=";

// The application's version when the page offers it, else the page's selected version.
void AddVersion(C& c, const TTrackerSendArgs& args) {
  // When the version list has an option whose text is args.version, that text itself is sent as
  // the value; otherwise the form's selected version is sent.
  if (FindOptionValueByText(c.Response().Body, "version", args.version))
    c.AddField("version", args.version);
  else
    c.AddSelectField("version");
}

int UpdateBug(C& c, const TTrackerSendArgs& args, THTTPResponse& response) {
  c.Status(5, 0);
  // The search result page is still the current page here, so the id comes from it.
  const std::string id = FindTextAfter(c.Response().Body, kBugLink, 1);
  c.SetRequest("show_bug.cgi", C::kGet);
  c.AddField("id", id);
  // A failed request, or a bug page without any of the edit-form markers, counts as a failed
  // modification.
  if (!c.Request(response, false) ||
      !(c.ResponseMatches("", "name=\"form_name\"", "") || c.ResponseMatches("", "name=\"component\"", "") ||
        c.ResponseMatches("", "id=\"component\"", "") || c.ResponseMatches("", "name=component", "")))
    return kTrackerInvalidModify;
  // A page that offers to reopen the bug is taken as a closed bug, and no update is posted.
  if (c.ResponseMatches("", "value=\"reopen\"", "") || c.ResponseMatches("", "value=\"reopened\"", ""))
    return kTrackerBugClosed;

  c.SetRequest("process_bug.cgi", C::kPostForm);
  // The counter after " - " in the title is bumped; when it cannot grow any further, nothing is
  // posted and the report counts as sent.
  if (!c.AddIncrementedTitle("short_desc")) return kTrackerSent;
  for (const char* name : {"delta_ts", "longdesclength", "id", "token", "alias", "bug_file_loc"}) c.AddInputField(name);
  for (const char* name : {"product", "component", "rep_platform", "op_sys"}) c.AddSelectField(name);
  AddVersion(c, args);
  for (const char* name : {"priority", "bug_severity", "target_milestone", "newcc", "cc", "qa_contact",
                           "status_whiteboard", "keywords"})
    c.AddSelectField(name);
  c.AddField("flag_type-6", "X");
  for (const char* name : {"requestee_type-6", "dependson", "blocked"}) c.AddInputField(name);
  c.AddTextAreaField("comment");
  c.AddField("knob", "none");
  c.AddSelectField("resolution");
  for (const char* name : {"dup_id", "assigned_to", "form_name"}) c.AddInputField(name);
  // The web field list can add fields or override the ones copied above, since AddField replaces a
  // name already set.
  c.CopyCustomFields(args.webFields);
  if (!c.Request(response, true) || !c.ResponseMatches("process_bug.cgi", kBugLink, "")) return kTrackerInvalidModify;
  return kTrackerSent;
}

int NewBug(C& c, const TTrackerSendArgs& args, THTTPResponse& response) {
  c.SetRequest("enter_bug.cgi", C::kGet);
  c.AddField("product", args.project);
  if (!c.Request(response, false) || !c.ResponseMatches("", "action=\"post_bug.cgi\"", "")) return kTrackerInvalidInsert;

  c.SetRequest("post_bug.cgi", C::kPostForm);
  c.AddSelectField("product");
  AddVersion(c, args);
  // The component is the selected option, else the text after the first entry of the page's
  // components script array.
  if (const auto component = FindSelectedValue(c.Response().Body, "component"))
    c.AddField("component", *component);
  else
    c.AddField("component", FindTextAfter(c.Response().Body, "components[0] = \"", 1));
  for (const char* name : {"rep_platform", "op_sys", "priority", "bug_severity", "target_milestone", "bug_status"})
    c.AddSelectField(name);
  c.AddField("assigned_to", args.assignedTo.empty() ? args.userName : args.assignedTo);
  for (const char* name : {"qa_contact", "cc", "estimated_time", "deadline", "bug_file_loc"}) c.AddInputField(name);
  c.AddField("short_desc", THTTPSendReport::NewTitle(args));
  c.AddField("comment", C::JoinText(args.exceptionMessage, THTTPSendReport::RoadField(args, "ZV_ReproduceText")));
  for (const char* name : {"keywords", "dependson", "blocked"}) c.AddInputField(name);
  c.AddField("form_name", "enter_bug");
  c.CopyCustomFields(args.webFields);
  if (!c.Request(response, true) || !c.ResponseMatches("", kBugLink, "")) return kTrackerInvalidInsert;
  // Without an attachment, the new bug is the whole report.
  if (args.attachment.empty()) return kTrackerSent;

  // The new bug's id is an input named id on the answer, else the text after the bug link. Both
  // are read before SetRequest, which keeps the page but drops the fields.
  const std::string bugId = FindInputValue(c.Response().Body, "id").value_or(FindTextAfter(c.Response().Body, kBugLink, 1));
  c.SetRequest("attachment.cgi", C::kPostMultipart);
  c.AddField("bugid", bugId);
  c.AddField("action", "insert");
  c.AddField("description", "FILE");
  c.AddField("contenttypemethod", "list");
  c.AddField("contenttypeselection", "application/octet-stream");
  c.AddField("contenttypeentry", "");
  for (const char* name : {"flag_type-1", "flag_type-2", "flag_type-3", "flag_type-4"}) c.AddField(name, "X");
  c.AddField("comment", "");
  c.AddFile("data", args.attachment);
  if (!c.Request(response, true) || !c.ResponseMatches("attachment.cgi", "", "")) return kTrackerInvalidInsert;
  return kTrackerSent;
}

int Steps(C& c, const TTrackerSendArgs& args, THTTPResponse& response) {
  c.Status(2, 0);
  c.SetRequest("enter_bug.cgi", C::kPostForm);
  c.AddField("project", args.project);
  c.AddField("Bugzilla_login", args.userName);
  c.AddField("Bugzilla_password", args.password);
  // Login counts as done when the answer is served as enter_bug.cgi and contains a relogin.cgi
  // link.
  if (!c.Request(response, false) || !c.ResponseMatches("enter_bug.cgi", "relogin.cgi", "")) return kTrackerInvalidLogin;

  c.Status(4, 0);
  c.SetRequest("buglist.cgi", C::kGet);
  c.AddField("query_format", "specific");
  c.AddField("order", "relevance desc");
  c.AddField("bug_status", "__all__");
  c.AddField("product", args.project);
  // Searches every status of the product for the error id in parentheses, preceded by a space.
  c.AddField("content", " (" + args.errorId + ")");
  if (!c.Request(response, false) || !c.ResponseMatches("buglist.cgi", "href=\"query.cgi?", ""))
    return kTrackerInvalidSearch;

  // Any bug link on the result list leads to an update instead of a new bug.
  if (c.ResponseMatches("", kBugLink, "")) return UpdateBug(c, args, response);
  return NewBug(c, args, response);
}

}  // namespace

int THTTPBugzillaSendReport::Send(const TTrackerSendArgs& args, THTTPResponse& response) {
  return SendOver(args, response, [&](C& c, THTTPResponse& r) { return Steps(c, args, r); });
}

}  // namespace veldorin::crash
