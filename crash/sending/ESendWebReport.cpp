/*
 * Carries out one web try of the send road. SendWebTry picks a sender by the options' web mode: a
 * plain HTTP or HTTPS form upload, an FTP upload, or a post to one of three bug trackers. A raised
 * std::exception becomes a tracker warning and a false result. The HTTP, FTP and tracker senders
 * each build their target from the web URL, with the options' port, user and password taking the
 * place of the URL's own, and they close the progress window once the transfer returns. The HTTP
 * and FTP roads first set the proxy from the options and feed one shared progress callback. Upload
 * failures become internal warnings through ReportWebError, and tracker failures name the
 * tracker's error text together with what its answer showed.
 */
#include "crash/sending/ESendWebReport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "crash/engine/EDispatcher.h"
#include "crash/engine/EZorvakLogEvents.h"
#include "crash/core/ECore.h"
#include "crash/core/EInternalError.h"
#include "crash/core/EScreen.h"
#include "crash/delivery/EFTPUpload.h"
#include "crash/delivery/EHTTPProxy.h"
#include "crash/delivery/EHTTPUpload.h"
#include "crash/delivery/ESMTP.h"
#include "crash/delivery/EURL.h"
#include "crash/delivery/THTTPBugzillaSendReport.h"
#include "crash/delivery/THTTPConnection.h"
#include "crash/delivery/THTTPFogBugzSendReport.h"
#include "crash/delivery/THTTPMantisSendReport.h"
#include "crash/delivery/THTTPSendReport.h"
#include "crash/report/ELogFile.h"
#include "crash/report/EModulesList.h"
#include "crash/report/EReport.h"
#include "crash/report/EReportFiles.h"
#include "crash/report/ESystemInfo.h"
#include "platform/win/Clock.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;

// True only for a non-empty name of an existing regular file. The error_code form keeps a missing
// path or a denied look from raising, and a folder counts as absent.
bool Exists(const std::string& file) {
  std::error_code ec;
  return !file.empty() && fs::is_regular_file(file, ec);
}

// The text of the page's title, its blanks run together; empty without one.
std::string PageTitle(const std::string& body) {
  // Only the first 64 KiB are searched, lower-cased in ASCII so that '<TITLE' also matches.
  // Indexes found in this copy are used on body, since lowering keeps every byte at its place.
  std::string lower = body.substr(0, std::min<std::size_t>(body.size(), 64u << 10));
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Each search runs only when the one before it succeeded, so a missing '<title', its closing '>'
  // or '</title' all end as npos and an empty result.
  const std::size_t open = lower.find("<title");
  const std::size_t start = open == std::string::npos ? open : lower.find('>', open);
  const std::size_t end = start == std::string::npos ? start : lower.find("</title", start);
  if (end == std::string::npos) return {};
  std::string title;
  // Control characters become blanks, a blank is kept only after a non-blank, and at most 200
  // characters are taken. For example, '  Bug\n\n 12 ' gives 'Bug 12' after the trailing trim.
  for (std::size_t i = start + 1; i < end && title.size() < 200; ++i) {
    const char c = static_cast<unsigned char>(body[i]) < 0x20 ? ' ' : body[i];
    if (c != ' ' || (!title.empty() && title.back() != ' ')) title += c;
  }
  while (!title.empty() && title.back() == ' ') title.pop_back();
  return title;
}

// What failed on the tracker's road: the connection's own error, else the status of the
// tracker's last answer, else the tracker's own words (its page's title).
std::string TrackerFailure(const THTTPResponse& response) {
  // A connection error wins when either its code or its text is set, even with code 0.
  if (response.ErrorCode != 0 || !response.ErrorText.empty())
    return "Error Code: " + std::to_string(response.ErrorCode) + "\r\nError Message: \"" + response.ErrorText + "\"";
  // Status 0 means no answer was read at all.
  if (response.StatusCode == 0) return "The tracker gave no answer.";
  const std::string status = "HTTP status: " + std::to_string(response.StatusCode) + " " + response.StatusText;
  // A 200 answer reached here still failed, so the page's title is taken as the tracker's own
  // message. Without a title, the status is told with a note.
  if (response.StatusCode != 200) return status;
  const std::string title = PageTitle(response.Body);
  return title.empty() ? status + ", not the page expected" : "Tracker's message: \"" + title + "\"";
}

// The web URL split, with the port, user and password of the options over the URL's own.
TURLParts WebTarget(const TZorvakModuleOptions& options) {
  // WebStrings 0 is the URL, 1 the user and 2 the password. An empty user or password keeps what
  // the URL carried, and a zero web number keeps the URL's port.
  const auto& web = options.Data().WebStrings;
  TURLParts parts;
  SplitURL(web[0], parts);
  if (options.WebNumber() != 0) parts.port = static_cast<std::uint16_t>(options.WebNumber());
  if (!web[1].empty()) parts.user = web[1];
  if (!web[2].empty()) parts.password = web[2];
  return parts;
}

TUploadProgress UploadProgress(const TWebSendRequest& request) {
  // The callback captures request by reference, so it is valid only while that request lives. Kind
  // 0 resets the bar and shows the connecting text, kind 1 the connected text, and kind 2 a
  // percentage: 512 done of 2048 gives 25. Other kinds are ignored.
  return [&request](int kind, std::int64_t total, std::int64_t done) {
    TSendProgress& progress = request.Progress;
    switch (kind) {
      case 0:
        progress.ResetProgress();
        progress.SetProgressText(request.Options.GetCustomizedText(kTextConnecting));
        break;
      case 1: progress.SetProgressText(request.Options.GetCustomizedText(kTextConnected)); break;
      case 2:
        progress.SetProgressText(request.Options.GetCustomizedText(kTextSendingMessage));
        if (total > 0)
          progress.SetProgressPosition(static_cast<int>(std::lround(static_cast<double>(done) / total * 100)));
        break;
      default: break;
    }
  };
}

// Called at the start of the HTTP and FTP roads, so each of those tries takes the proxy and its
// login from the options in force.
void SetProxy(const TZorvakModuleOptions& options) {
  SetHTTPProxy(options.ProxyHost(), options.ProxyPort());
  SetHTTPProxyLogin(options.ProxyUserID(), options.ProxyPassword());
}

// Gives the names the server sees, one per attached file in the same order: each file's bare name
// plus the tags from the options and this computer's name. A single clock reading is shared by all
// files, so the files of one try carry the same time.
std::vector<std::string> UploadNames(const TWebSendRequest& request) {
  std::vector<std::string> names;
  const std::string computer = GetComputerNameStr();
  const win::DateTime now = win::Clock::Current().Now();
  for (const std::string& file : request.AttachedFiles)
    names.push_back(AppendFileNameTags(fs::path(file).filename().string(), request.Options, computer, now));
  return names;
}

// Code 0 is success; anything else is told as the protocol's warning.
bool ReportWebError(TWarningCode kind, const std::string& protocol, int code, const std::string& errorText) {
  // Code -1 is told as the curl library not being found. Any other non-zero code adds the error
  // text in brackets when there is one.
  if (code == 0) return true;
  std::string suffix;
  if (code == -1)
    suffix = " - Cannot find the \"libcurl\" library.";
  else if (!errorText.empty())
    suffix = " (" + errorText + ")";
  ShowInternalWarning(kind, protocol + " error code: " + std::to_string(code) + suffix);
  return false;
}

bool SendHTTPReport(const TWebSendRequest& request, bool secure) {
  // A try of its own: a Retry posts the event's fields once again, not twice.
  std::vector<std::string> webFields = request.WebFields;
  // The custom-web-fields event runs on the raising thread, and its fields are appended after the
  // fixed ones.
  RunOnRaisingThread([&] {
    const std::vector<std::string> fields = CustomWebFieldsRequest(request.Record);
    webFields.insert(webFields.end(), fields.begin(), fields.end());
  });
  SetProxy(request.Options);
  const TURLParts target = WebTarget(request.Options);
  // With no existing file nothing is uploaded and code stays 0, so the try counts as delivered.
  const bool anyFile = std::any_of(request.AttachedFiles.begin(), request.AttachedFiles.end(), Exists);
  int code = 0;
  std::string errorText;
  if (anyFile)
    code = HTTPUploadFiles(target.host, target.path, target.user, target.password, target.port, secure,
                           UploadProgress(request), webFields, UploadNames(request), request.AttachedFiles,
                           errorText);
  // The progress window closes whether or not the upload succeeded, before any warning is shown.
  request.Progress.CloseProgress();
  return ReportWebError(secure ? TWarningCode::HTTPS : TWarningCode::HTTP, secure ? "HTTPS" : "HTTP", code,
                        errorText);
}

bool SendFTPReport(const TWebSendRequest& request) {
  SetProxy(request.Options);
  const TURLParts target = WebTarget(request.Options);
  std::string errorText;
  const int code = FTPUploadFile(target.host, target.path, target.user, target.password, target.port,
                                 UploadProgress(request), UploadNames(request), request.AttachedFiles, errorText);
  request.Progress.CloseProgress();
  return ReportWebError(TWarningCode::FTP, "FTP", code, errorText);
}

bool SendBugTrackerReport(const TWebSendRequest& request, TWebTryOutcome& outcome) {
  const TZorvakModuleOptions& options = request.Options;
  const auto& tracker = options.Data().TrackerStrings;
  const TURLParts target = WebTarget(options);
  TTrackerSendArgs args;
  args.version = GetApplicationVersion();
  args.exceptionClass = request.Record.ExceptionObject.ClassName;
  args.exceptionMessage = request.Record.ExceptionObject.Message;
  // The error id is the first value of the exception-id header field in the report's own text,
  // read as a log file.
  args.errorId =
      TLogFile::FromText(request.Record.BugReport + "\r\n\r\n\r\n").GetFieldValue(HeaderLabel(kFieldExceptionID), 0);
  // Only the first attached file goes to a tracker, and only if it exists; otherwise there is no
  // attachment.
  args.attachment = request.AttachedFiles.empty() ? "" : request.AttachedFiles.front();
  if (!Exists(args.attachment)) args.attachment.clear();
  // TrackerStrings 0 to 2 are the assignee, category and project, with environment variables
  // expanded. Index 5 feeds the FogBugz trial field below.
  args.assignedTo = ExpandEnvVars(tracker[0]);
  args.category = ExpandEnvVars(tracker[1]);
  args.project = ExpandEnvVars(tracker[2]);
  args.userName = target.user;
  args.password = target.password;
  // The tracker URL carries no user or password, and it gets a port only when the options set a
  // web number; otherwise 0 is passed.
  args.trackerUrl = BuildURL(options.Data().WebStrings[0], "", "", options.WebNumber() ? target.port : 0);
  // With no proxy host there is no proxy URL. Otherwise the URL is the host with the options'
  // proxy login and port.
  args.proxyUrl = options.ProxyHost().empty()
                      ? ""
                      : BuildURL(options.ProxyHost(), options.ProxyUserID(), options.ProxyPassword(),
                                 options.ProxyPort());
  // The event's fields come first, then the trial id and three ZV_ fields that every tracker
  // receives.
  RunOnRaisingThread([&] { args.webFields = CustomWebFieldsRequest(request.Record); });
  args.webFields.push_back("FogBugzTrialID=" + tracker[5]);
  args.webFields.push_back("ZV_OSType=" + GetWindowsVersionName());
  args.webFields.push_back("ZV_OSBuild=" + GetWindowsBuildNumber());
  args.webFields.push_back("ZV_ReproduceText=" + options.ReproduceText());
  const std::uint8_t mode = options.WebDeliveryKind();
  // Any mode other than Bugzilla and FogBugz takes the Mantis class; SendWebTry routes only the
  // three tracker modes here.
  const TTrackerClass trackerClass = mode == kWebDeliveryBugzilla  ? TrackerClassOf<THTTPBugzillaSendReport>()
                                     : mode == kWebDeliveryFogBugz ? TrackerClassOf<THTTPFogBugzSendReport>()
                                                                   : TrackerClassOf<THTTPMantisSendReport>();
  TSendProgress& progress = request.Progress;
  // Each connection the tracker opens reports into the same progress and reads its texts from the
  // options. Both are held by reference and are valid only for this call.
  const TConnectionFactory connection = [&progress, &options](const std::string& url, const std::string& proxy) {
    return std::make_unique<THTTPConnection>(url, proxy, progress,
                                             [&options](int index) { return options.GetCustomizedText(index); });
  };
  THTTPResponse response;
  // Read before the send, because the closed-bug box is shown only when a window was open at the
  // start.
  const bool hadWindow = progress.IsOpen();
  const int result = SendReportToTracker(connection, trackerClass, args, response);
  progress.CloseProgress();
  // A closed bug is recorded in the outcome. If a window had been open, the message box is shown
  // and MessageShown keeps the result box from following.
  if (result == kTrackerBugClosed) {
    outcome.BugClosed = true;
    if (hadWindow) {
      ShowMessageBox(options.GetCustomizedText(kTextBugClosed), options.GetCustomizedText(kTextInformation),
                     kBoxIconInformation);
      outcome.MessageShown = true;
    }
  }
  // Codes from kTrackerUnknownError through kTrackerInvalidModify index the six texts in order:
  // kTrackerUnknownError + 2 gives kTextInvalidSelection.
  if (result >= kTrackerUnknownError && result <= kTrackerInvalidModify) {
    static constexpr int kTexts[] = {kTextUnknownError,     kTextInvalidLogin,  kTextInvalidSelection,
                                     kTextInvalidSearch,    kTextInvalidInsert, kTextInvalidModify};
    ShowInternalWarning(TWarningCode::Tracker,
                        options.GetCustomizedText(kTexts[result - kTrackerUnknownError]) + "\r\n\r\n" +
                            TrackerFailure(response));
  }
  // Results past kTrackerInvalidModify get no warning, yet they still count as a failure.
  return result < kTrackerUnknownError;
}

}  // namespace

bool SendWebTry(const TWebSendRequest& request, TWebTryOutcome& outcome) {
  try {
    // A mode outside the listed ones, such as no web delivery, returns true, so skipping the web
    // road is not a failure.
    switch (request.Options.WebDeliveryKind()) {
      case kWebDeliveryHTTP: return SendHTTPReport(request, false);
      case kWebDeliveryHTTPS: return SendHTTPReport(request, true);
      case kWebDeliveryFTP: return SendFTPReport(request);
      case kWebDeliveryBugzilla:
      case kWebDeliveryFogBugz:
      case kWebDeliveryMantis: return SendBugTrackerReport(request, outcome);
      default: return true;
    }
  } catch (const std::exception& e) {
    // A failing std::exception is told under the tracker code whatever the mode, and the try
    // returns false.
    ShowInternalWarning(TWarningCode::Tracker, std::string("Web delivery: ") + e.what());
  }
  return false;
}

}  // namespace veldorin::crash
