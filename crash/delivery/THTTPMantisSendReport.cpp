/*
 * Files a crash report into a Mantis tracker through its PHP form pages. Steps logs in, selects
 * the project, runs a simple search for the report's class and id, and then updates the bug the
 * list links to or posts the advanced report form. The Add helpers take values from the
 * connection's last page, so each form is filled from the page that was fetched just before its
 * post. Every failed page check returns the result code of its step.
 */
#include "crash/delivery/THTTPMantisSendReport.h"

#include "crash/delivery/EHTMLFormScraper.h"

namespace veldorin::crash {

namespace {

using C = THTTPConnectionBase;

int NewBug(C& c, const TTrackerSendArgs& args, THTTPResponse& response) {
  c.SetRequest("bug_report_advanced_page.php", C::kGet);
  // The advanced report page must carry a file input before the form is filled.
  if (!c.Request(response, false) || !c.ResponseMatches("", "name=\"file\" type=\"file\"", ""))
    return kTrackerInvalidInsert;
  // The values come from the advanced page, still the last response, while the post goes to
  // bug_report.php.
  c.SetRequest("bug_report.php", C::kPostMultipart);
  c.AddInputField("m_id");
  c.AddInputField("project_id");
  c.AddSelectOptionByText("handler_id", args.assignedTo);
  c.AddSelectOptionByText("category", args.category);
  c.AddField("reproducibility", "10");
  c.AddSelectField("severity");
  c.AddSelectField("priority");
  c.AddInputField("platform");
  c.AddField("os", THTTPSendReport::RoadField(args, "ZV_OSType"));
  c.AddField("os_build", THTTPSendReport::RoadField(args, "ZV_OSBuild"));
  c.AddField("build", args.version);
  c.AddField("summary", THTTPSendReport::NewTitle(args));
  c.AddField("description", args.exceptionMessage);
  c.AddField("steps_to_reproduce", THTTPSendReport::RoadField(args, "ZV_ReproduceText"));
  c.AddField("additional_info", "");
  c.AddField("view_state", "10");
  c.AddInputField("report_stay");
  c.AddInputField("bug_report_token");
  c.CopyCustomFields(args.webFields);
  c.AddFile("file", args.attachment);
  // A created bug is recognised by a view.php?id= link on bug_report.php's answer.
  if (!c.Request(response, true) || !c.ResponseMatches("bug_report.php", "href=\"view.php?id=", ""))
    return kTrackerInvalidInsert;
  return kTrackerSent;
}

int UpdateBug(C& c, const TTrackerSendArgs& args, THTTPResponse& response) {
  c.Status(5, 0);
  // list refers to the connection's body, which the next Request overwrites, so the id is copied
  // out first.
  const std::string& list = c.Response().Body;
  std::string id = FindTextAfter(list, "bug_update_page.php?bug_id=", 1);
  // Falls back to the advanced update link when the simple one is missing.
  if (id.empty()) id = FindTextAfter(list, "bug_update_advanced_page.php?bug_id=", 1);
  c.SetRequest("bug_update_page.php", C::kGet);
  c.AddField("bug_id", id);
  // The update page must contain the severity select.
  if (!c.Request(response, false) || !c.ResponseMatches("", "name=\"severity\"", "")) return kTrackerInvalidModify;

  c.SetRequest("bug_update.php", C::kPostForm);
  // When the summary counter is already 9999 or above, nothing is posted and the run counts as
  // sent.
  if (!c.AddIncrementedTitle("summary")) return kTrackerSent;
  const std::string status = FindSelectedValue(c.Response().Body, "status").value_or("");
  // A selected status of 80 or 90 counts as a closed bug, and nothing is posted.
  if (status == "80" || status == "90") return kTrackerBugClosed;
  for (const char* name : {"bug_id", "update_mode"}) c.AddInputField(name);
  for (const char* name : {"category", "severity", "reproducibility", "reporter_id", "view_state", "handler_id", "priority"})
    c.AddSelectField(name);
  // The resolution is posted only when its select has a value.
  c.AddSelectFieldIfValue("resolution");
  for (const char* name : {"description", "additional_information", "bugnote_text"}) c.AddTextAreaField(name);
  c.AddField("build", args.version);
  c.AddInputField("bug_update_token");
  c.CopyCustomFields(args.webFields);
  if (!c.Request(response, true)) return kTrackerInvalidModify;
  // Request follows redirects, so the answer may end on bug_update.php or on view.php.
  if (!c.ResponseMatches("bug_update.php", "href=\"view.php?id=", "") &&
      !c.ResponseMatches("view.php", "href=\"view.php?id=", ""))
    return kTrackerInvalidModify;
  return kTrackerSent;
}

int Steps(C& c, const TTrackerSendArgs& args, THTTPResponse& response) {
  c.Status(2, 0);
  c.SetRequest("login.php", C::kPostForm);
  c.AddField("return", "login_select_proj_page.php");
  c.AddField("username", args.userName);
  c.AddField("password", args.password);
  // A successful login lands on the project-selection page, which holds the project_id select.
  if (!c.Request(response, false) || !c.ResponseMatches("login_select_proj_page.php", "name=\"project_id\"", ""))
    return kTrackerInvalidLogin;

  c.Status(3, 0);
  c.SetRequest("set_project.php", C::kPostForm);
  // The option is looked up on the login answer page, which is still the last response.
  c.AddSelectOptionByText("project_id", args.project);
  // The project shows as an option on my_view_page.php; for project "Web", either ">Web</option>"
  // or " Web</option>" matches.
  if (!c.Request(response, false) ||
      !(c.ResponseMatches("my_view_page.php", ">" + args.project + "</option>", "") ||
        c.ResponseMatches("my_view_page.php", " " + args.project + "</option>", "")))
    return kTrackerInvalidSelection;

  c.Status(4, 0);
  c.SetRequest("view_all_set.php?f=3", C::kPostForm);
  c.AddField("type", "1");
  c.AddField("page_number", "1");
  c.AddField("view_type", "simple");
  c.AddField("search", THTTPSendReport::SearchText(args));
  // Either query control marks the answer as the bug-list page.
  if (!c.Request(response, false) || !(c.ResponseMatches("view_all_bug_page.php", "name=\"reset_query_button\"", "") ||
                                       c.ResponseMatches("view_all_bug_page.php", "name=\"source_query_id\"", "")))
    return kTrackerInvalidSearch;

  // An update link in the list means the report already exists.
  if (c.ResponseMatches("", "bug_update_page.php?bug_id=", "") ||
      c.ResponseMatches("", "bug_update_advanced_page.php?bug_id=", ""))
    return UpdateBug(c, args, response);
  return NewBug(c, args, response);
}

}  // namespace

int THTTPMantisSendReport::Send(const TTrackerSendArgs& args, THTTPResponse& response) {
  // Steps captures args by reference; SendOver opens the connection before it and closes it after.
  return SendOver(args, response, [&](C& c, THTTPResponse& r) { return Steps(c, args, r); });
}

}  // namespace veldorin::crash
