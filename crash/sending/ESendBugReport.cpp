/*
 * Sends one crash report by mail, by web or both, and manages the progress window, the attachment
 * zip and the copies it leaves behind. TSendRoad carries one send: WriteFilesToSend writes the
 * text, a log copy, an XML export and the captured HTML page into a private temporary folder;
 * BuildAttachedFilesList zips those with the user's files; then the mail road and the web road
 * each run, with a retry loop driven by the error event on the raising thread. Run shows the
 * result, fills the clipboard on failure and may keep a dated zip copy. The progress window comes
 * from a factory that is set under a lock and read under it.
 */
#include "crash/sending/ESendBugReport.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <tuple>

#include "crash/engine/EDispatcher.h"
#include "crash/sending/ESendWebReport.h"
#include "crash/engine/EWebErrorPage.h"
#include "crash/sending/TSendThread.h"
#include "crash/engine/EZorvakLogEvents.h"
#include "crash/core/ECore.h"
#include "crash/core/EInternalError.h"
#include "crash/core/EScreen.h"
#include "crash/core/EUnitGuard.h"
#include "crash/delivery/EMAPI.h"
#include "crash/delivery/EShellMail.h"
#include "crash/delivery/EZip.h"
#include "crash/report/ELogFile.h"
#include "crash/report/ELogXML.h"
#include "crash/report/EModuleRegistry.h"
#include "crash/report/EReportFiles.h"
#include "crash/report/ESystemInfo.h"
#include "platform/win/Clock.h"
#include "platform/win/Cp1252.h"
#include "platform/win/Utf8.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;

// Six bytes, three CR LF pairs: the gap between the mail message and the report, and the end every
// log copy is given.
constexpr const char* kCRLF3 = "\r\n\r\n\r\n";

// Guards only the factory slot: SetSendProgressWindow writes it and TSendProgress::Show copies it
// under this lock, then calls the copy outside it.
std::mutex& WindowLock() {
  static std::mutex lock;
  return lock;
}
TSendProgressWindowFactory& WindowFactory() {
  static TSendProgressWindowFactory factory;
  return factory;
}

// An empty name, a folder or an error while checking all count as absent, so unused path members
// drop out of the attachment list.
bool FileExists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && fs::is_regular_file(name, ec);
}

// The date of a kept copy: its date tag ("__yyyymmddhhnnss.zip"), else the local time it was
// written, in the same form.
std::string ZipCopyDate(const std::string& name, fs::file_time_type written) {
  // Example: "BugReport__" plus 14 digits plus ".zip" is 29 characters; end is 25, the underscores
  // sit at 9 and 10 and the digits at 11 to 24. The end >= 16 test keeps end - kTag - 2 from
  // wrapping below zero.
  constexpr std::size_t kTag = 14;
  const std::size_t end = name.size() - 4;  // before ".zip"
  if (end >= kTag + 2 && name.compare(end - kTag - 2, 2, "__") == 0 &&
      std::all_of(name.begin() + static_cast<std::ptrdiff_t>(end - kTag), name.begin() + static_cast<std::ptrdiff_t>(end),
                  [](char c) { return c >= '0' && c <= '9'; }))
    return name.substr(end - kTag, kTag);
  // The write time goes from the file clock to the system clock, then to local time; if
  // localtime_r fails the text stays empty.
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
  std::tm local{};
  char text[32] = {};
  if (::localtime_r(&t, &local)) std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return text;
}

// A folder of our own for one send's temporary files, removed with everything in it.
class TSendFolder final {
 public:
  // On a mkdtemp failure path_ stays empty, Made() is false and File() returns "", which
  // WriteWhole refuses.
  TSendFolder() {
    std::string pattern = GetTempDir() + "ZorvakSend.XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  // Everything written for the send goes here, so the zip must be moved or copied out
  // (KeepZipCopy, the mail outbox) before the road ends.
  ~TSendFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TSendFolder(const TSendFolder&) = delete;
  TSendFolder& operator=(const TSendFolder&) = delete;
  bool Made() const { return !path_.empty(); }
  std::string File(const std::string& name) const { return Made() ? (fs::path(path_) / name).string() : ""; }

 private:
  std::string path_;
};

// The senders read a text that is not UTF-8 as a whole as Windows-1252; one stray byte in a
// report would garble all of it. Each stray byte alone is read as Windows-1252 instead.
std::string WholeUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const win::Utf8Char c = win::DecodeUtf8(text, at);
    // Example: 'f', 0xE9, '!' is not valid UTF-8, so 0xE9 alone is converted from Windows-1252 (é,
    // two UTF-8 bytes) and '!' is then read normally.
    if (!c.Valid()) {
      out += win::Cp1252ToUtf8(std::string_view(text).substr(at, 1));
      ++at;
    } else {
      out.append(text, at, c.Length);
      at += c.Length;
    }
  }
  return out;
}

// A zero from WritePrivateFile means success; an empty name means the folder was never made.
bool WriteWhole(const std::string& file, const std::string& text) {
  return !file.empty() && WritePrivateFile(file, text) == 0;
}

// One report on its way.
class TSendRoad final {
 public:
  // The send-message text becomes the word that opens every step line of the progress window.
  TSendRoad(const TZorvakExceptionRecord& record, const TZorvakModuleOptions& options)
      : record_(record), options_(options), progress_(options.GetCustomizedText(kTextSendMessage)) {}

  bool Run();

 private:
  bool Delivery(std::uint16_t bit) const { return (options_.DeliverySwitches() & bit) != 0; }
  // A nonzero log-attachment switch puts the report in the mail body, and then the mail zip holds
  // no log copy.
  bool ReportInBody() const { return options_.LogAttachmentSwitch() != 0; }
  bool WriteFilesToSend();
  bool BuildAttachedFilesList(bool forEmail);
  bool SendEmailReport();
  bool SendWebReport();
  bool EmailTry();
  void ShowProgress() {
    if (Delivery(kDeliveryShowProgress)) progress_.Show(options_, Delivery(kDeliveryInBackground));
  }

  const TZorvakExceptionRecord& record_;
  const TZorvakModuleOptions& options_;
  TSendProgress progress_;
  // Made when the road is built and removed with it, so each send gets a folder of its own.
  TSendFolder folder_;
  std::string textToSend_;
  std::string tempLogCopy_, xmlReport_, htmlPage_, zip_;
  std::vector<std::string> attachedFiles_;
  std::vector<std::string> webFields_;
  // Set by Run from WriteFilesToSend; without the files neither road is tried.
  bool filesOk_ = true;
  // What the last web try reported: whether it showed its own message and whether the tracker
  // closed the bug.
  TWebTryOutcome webOutcome_;
  // Set once a mail program holds the message, so the result box tells the user to send it rather
  // than claiming success.
  bool handedToMailProgram_ = false;
};

bool TSendRoad::WriteFilesToSend() {
  const std::string logFileName = options_.GetLogFileName();
  textToSend_ = WholeUtf8(record_.BugReport);
  if (Delivery(kDeliveryWholeLog)) {
    // The log on disk is Windows-1252, so the whole log is converted; an empty or unreadable log
    // leaves the report text in place.
    if (std::string whole = LoadTextFile(logFileName); !whole.empty()) textToSend_ = win::Cp1252ToUtf8(whole);
  }
  if (!folder_.Made()) {
    ShowInternalWarning(TWarningCode::None, "Cannot create a temporary folder in \"" + GetTempDir() + "\".");
    return false;
  }
  // The copy keeps the log's own file name, inside the send folder.
  tempLogCopy_ = folder_.File(fs::path(logFileName).filename().string());
  std::string copy = textToSend_;
  // Example: a text of 4 bytes is shorter than 6 and gets the three CR LF pairs; a text already
  // ending in them is left as is.
  if (copy.size() < 6 || copy.compare(copy.size() - 6, 6, kCRLF3) != 0) copy += kCRLF3;
  // The copy is a log file like the log it copies: Windows-1252 on disk.
  if (!WriteWhole(tempLogCopy_, win::Utf8ToCp1252(copy))) {
    ShowInternalWarning(TWarningCode::None, "Cannot write the file " + tempLogCopy_);
    return false;
  }
  if (SwitchOn(options_.DeliverySwitches(), kDeliveryXMLLog)) {
    xmlReport_ = folder_.File(fs::path(logFileName).stem().string() + ".xml");
    // The XML is made from the temporary copy, so it matches the text that is sent.
    TLogFile log(tempLogCopy_, true);
    // Locked call-stack names open with the password the password-request event gave the module.
    const TZorvakModuleInfo* module = ModuleRegistry().GetModuleInfoByAddr(record_.ExceptionAddress);
    // When the faulting address lies in no known module, the program's own module supplies the
    // password.
    if (!module) module = ModuleRegistry().GetModuleInfoByHandle(ProgramModuleHandle());
    if (module) log.Password = module->Password;
    if (!WriteWhole(xmlReport_, LogsToXMLDoc(log))) {
      ShowInternalWarning(TWarningCode::None, "Cannot write the file " + xmlReport_);
      return false;
    }
  }
  // Without a captured page htmlPage_ stays empty and FileExists drops it from the zip list.
  if (record_.HTMLPageCaptured && SwitchOn(options_.DeliverySwitches(), kDeliveryHTMLPage)) {
    htmlPage_ = folder_.File("LastHTMLPage.html");
    if (!WriteWhole(htmlPage_, record_.HTMLPage)) {
      ShowInternalWarning(TWarningCode::None, "Cannot write the file " + htmlPage_);
      return false;
    }
  }
  // Only the path is fixed here; BuildAttachedFilesList writes the zip.
  zip_ = folder_.File("BugReport.zip");
  return true;
}

bool TSendRoad::BuildAttachedFilesList(bool forEmail) {
  // Order of the list: the user's files with variables expanded, the log copy unless mail carries
  // it in the body, the screenshot, the HTML page, the XML, then the files the event asks for.
  // Missing files and empty names are removed.
  std::vector<std::string> files = SplitToList(options_.AttachedFiles(), ";");
  for (std::string& file : files) file = ExpandEnvVars(Trim(file));
  if (!forEmail || !ReportInBody()) files.push_back(tempLogCopy_);
  // Only the screenshot taken for this report, never a file found at its name.
  if (record_.Screenshot) files.push_back(record_.Screenshot->File());
  files.push_back(htmlPage_);
  files.push_back(xmlReport_);
  std::vector<std::string> requested;
  // The event runs through RunOnRaisingThread, and its list is read only after that call returns.
  RunOnRaisingThread([&] { requested = AttachedFilesRequest(record_); });
  files.insert(files.end(), requested.begin(), requested.end());
  std::erase_if(files, [](const std::string& f) { return !FileExists(f); });
  bool ok = true;
  std::vector<std::string> unread;
  // A failed zip is removed by ZipAttachedFiles and the road fails; files that could not be read
  // only warn.
  if (!files.empty() && !ZipAttachedFiles(zip_, options_.ZipPassword(), files, &unread)) {
    ShowInternalWarning(TWarningCode::None, "Cannot write the attachments into \"" + zip_ + "\".");
    ok = false;
  } else if (!unread.empty()) {
    // The report goes with the rest; the user learns which file stayed behind.
    std::string names;
    // Example: unread "a" and "b" give "\"a\", \"b\"".
    for (const std::string& file : unread) names += (names.empty() ? "\"" : ", \"") + file + "\"";
    const bool one = unread.size() == 1;
    ShowInternalWarning(TWarningCode::None,
                        std::string(one ? "Cannot read the attached file " : "Cannot read the attached files ") + names +
                            (one ? ": the report goes without it." : ": the report goes without them."));
  }
  // Whatever was zipped, the senders receive one entry, the zip path.
  attachedFiles_.assign(1, zip_);
  return ok;
}

// One try of the mail road.
bool TSendRoad::EmailTry() {
  const std::string recipients = options_.MailRecipients();
  const std::string subject = options_.MailSubject();
  const std::string message = options_.MailBody();
  const std::string body = ReportInBody() ? message + kCRLF3 + textToSend_ : message;
  const std::uint8_t mode = options_.MailDeliveryKind();
  if (mode == kMailDeliverySMTPServer || mode == kMailDeliverySMTPDirect) {
    ShowProgress();
    TSMTPProgress smtp;
    smtp.ShowText = [this](int index) { progress_.SetProgressText(options_.GetCustomizedText(index)); };
    smtp.ShowTextAbout = [this](int index, const std::string& about) {
      progress_.SetProgressText(options_.GetCustomizedText(index) + " " + about);
    };
    smtp.Step = [this](int step, int steps) { progress_.SetStep(step, steps); };
    smtp.Position = [this](std::int64_t position, std::int64_t total) {
      // The total > 0 test avoids a division by zero; 512 of 2048 bytes sets 25.
      if (total > 0) progress_.SetProgressPosition(static_cast<int>(position * 100 / total));
    };
    smtp.CloseProgress = [this] { progress_.CloseProgress(); };
    const bool sent = SendSMTPMessage(mode == kMailDeliverySMTPDirect, options_.MailFrom(), options_.SMTPHost(), options_.SMTPPort(),
                                      options_.SMTPUserID(), options_.SMTPPassword(), recipients, subject, body,
                                      attachedFiles_, {}, smtp);
    progress_.CloseProgress();
    return sent;
  }
  // The composer returns while the user still writes; its attachments must outlive this send.
  // They go when the composer's program ends, else at the program's next start.
  std::string outbox = GetTempDir() + kMailCopyPrefix + std::to_string(::getpid()) + ".XXXXXX";
  std::vector<std::string> kept;
  // If mkdtemp fails the outbox name is cleared and the message goes with no attachments.
  if (::mkdtemp(outbox.data())) {
    for (const std::string& file : attachedFiles_) {
      if (!FileExists(file)) continue;
      const fs::path copy = fs::path(outbox) / fs::path(file).filename();
      std::error_code ec;
      if (fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec)) kept.push_back(copy.string());
    }
  } else {
    outbox.clear();
  }
  // Captures the name by value, so SendMAPIMessage can run it after this method has returned.
  const auto removeOutbox = [outbox] {
    std::error_code ec;
    if (!outbox.empty()) fs::remove_all(outbox, ec);
  };
  // Only the mail program has the message now; the user sends it, or not.
  handedToMailProgram_ = true;
  if (SendMAPIMessage(recipients, subject, body, &kept, {}, kMailClientWaitMs, removeOutbox)) return true;
  // MAPI failed: its copies go now, and a mailto link carries the message and the report, with the
  // log's path only when the log is saved and exists.
  removeOutbox();
  // A report too long for the link is cut; the log keeps all of it, when it is kept.
  const std::string logFile = options_.GetLogFileName();
  const std::string wholeReport = options_.SaveLogSwitch() && FileExists(logFile) ? logFile : "";
  return SendShellMailTo(recipients, subject, message, textToSend_, wholeReport);
}

bool TSendRoad::SendEmailReport() {
  bool execute = true;
  // The before-event can cancel the road, which then counts as failed.
  RunOnRaisingThread([&] { execute = ExceptionActionNotify(record_, TZorvakActionType::atSendingEmail, true); });
  if (!execute) return false;
  const std::uint8_t mode = options_.MailDeliveryKind();
  const TZorvakLogErrorCode code =
      mode == kMailDeliveryMAPI ? TZorvakLogErrorCode::eeEmailMAPIError : TZorvakLogErrorCode::eeEmailSMTPError;
  bool result = false, retry = false;
  // Each failure asks the error event; only its true answer brings another try.
  do {
    result = EmailTry();
    retry = false;
    if (!result) RunOnRaisingThread([&] { retry = ExceptionErrorNotify(record_, code, false); });
  } while (retry);
  // The after-event fires whether or not the mail went.
  RunOnRaisingThread([&] { ExceptionActionNotify(record_, TZorvakActionType::atSentEmail, true); });
  return result;
}

bool TSendRoad::SendWebReport() {
  bool execute = true;
  RunOnRaisingThread(
      [&] { execute = ExceptionActionNotify(record_, TZorvakActionType::atSendingWebMessage, true); });
  if (!execute) return false;
  const std::uint8_t mode = options_.WebDeliveryKind();
  const TZorvakLogErrorCode code = mode == kWebDeliveryHTTP    ? TZorvakLogErrorCode::eeWebHTTPError
                                   : mode == kWebDeliveryHTTPS ? TZorvakLogErrorCode::eeWebHTTPSError
                                   : mode == kWebDeliveryFTP   ? TZorvakLogErrorCode::eeWebFTPError
                                                               : TZorvakLogErrorCode::eeWebTrakerError;
  bool result = false, retry = false;
  do {
    ShowProgress();
    TWebSendRequest request{record_, options_, attachedFiles_, webFields_, progress_};
    // Reset on each try, so only the last try's outcome reaches Run.
    webOutcome_ = {};
    result = SendWebTry(request, webOutcome_);
    progress_.CloseProgress();
    retry = false;
    if (!result) RunOnRaisingThread([&] { retry = ExceptionErrorNotify(record_, code, false); });
  } while (retry);
  RunOnRaisingThread([&] { ExceptionActionNotify(record_, TZorvakActionType::atSentWebMessage, true); });
  return result;
}

bool TSendRoad::Run() {
  webOutcome_ = {};
  attachedFiles_.clear();
  webFields_.clear();
  // Warnings left from an earlier send are cleared before this one writes files.
  ClearInternalWarning();
  filesOk_ = WriteFilesToSend();

  bool ok = true;
  bool emailRan = false;
  if (options_.MailDeliveryKind() != kMailDeliveryNone) {
    // The report cannot go without its files: the road fails and the user is told.
    if (filesOk_ && BuildAttachedFilesList(true)) {
      ok = SendEmailReport() && ok;
      emailRan = true;
    } else {
      ok = false;
    }
  }
  if (options_.WebDeliveryKind() != kWebDeliveryNone) {
    bool listOk = filesOk_;
    // The list is rebuilt for the web unless mail already zipped the log copy. Example: mail with
    // the report in its body left the copy out, so the web list is made again with it.
    if (filesOk_ && !(emailRan && !ReportInBody())) listOk = BuildAttachedFilesList(false);
    // The web road runs even after a failed mail road, because ok is tested last.
    ok = (listOk && SendWebReport()) && ok;
  }
  if (!ok && SwitchOn(options_.BehaviourSwitches(), kBehaviourClipboardOnFailure))
    CopyTextToClipboard(record_.BugReport);
  // Skipped when the web road already showed its own message.
  if (Delivery(kDeliveryShowResult) && !webOutcome_.MessageShown) {
    std::string told = !ok                    ? options_.GetCustomizedText(kTextSendFailure)
                       : handedToMailProgram_ ? std::string(kHandedToMailProgramText)
                                              : options_.GetCustomizedText(kTextSendSuccess);
    // The tracker took nothing: the box says so, after what the mail road did, if it ran.
    if (ok && webOutcome_.BugClosed)
      told = emailRan ? told + "\r\n\r\n" + options_.GetCustomizedText(kTextBugClosed)
                      : options_.GetCustomizedText(kTextBugClosed);
    ShowMessageBox(told, options_.GetCustomizedText(kTextInformation),
                   (ok ? kBoxIconInformation : kBoxIconError) | kBoxOnTopOfAll);
  }
  // Only after a successful send, and only if the zip was written.
  if (ok && SwitchOn(options_.BehaviourSwitches(), kBehaviourKeepZipCopies) && FileExists(zip_)) {
    const std::string folder = fs::path(options_.GetLogFileName()).parent_path().string();
    // A dated copy whatever the tags of the sent names, so that copies sort by their date.
    TZorvakModuleOptions tags(options_.ModuleName());
    // A blank set of options forces the computer and date tags, whatever the module's own
    // switches.
    tags.SetDeliverySwitches(kDeliveryNameComputer | kDeliveryNameDate);
    const std::string tagged =
        AppendFileNameTags("BugReport.zip", tags, GetComputerNameStr(), win::Clock::Current().Now());
    KeepZipCopy(zip_, folder, tagged);
  }
  return ok;
}

}  // namespace

// --- the progress helpers ----------------------------------------------------------------------

void SetSendProgressWindow(TSendProgressWindowFactory factory) {
  std::lock_guard guard(WindowLock());
  WindowFactory() = std::move(factory);
}

TSendProgress::TSendProgress(std::string messageWord) : messageWord_(std::move(messageWord)) {}

void TSendProgress::Show(const TZorvakModuleOptions& options, bool background) {
  // A window already shown is kept; the factory is called outside the lock, and a missing factory
  // leaves no window.
  if (window_) return;
  TSendProgressWindowFactory factory;
  {
    std::lock_guard guard(WindowLock());
    factory = WindowFactory();
  }
  if (factory) window_ = factory(options, background);
  position_ = 0;
}

void TSendProgress::SetStep(int step, int steps) {
  step_ = step;
  steps_ = steps;
}

void TSendProgress::SetProgressText(const std::string& text) {
  // Example: word "Sending", step 2 of 5 and text "Connecting" give "Sending 2/5: Connecting".
  SetProgressRawText(messageWord_ + " " + std::to_string(step_) + "/" + std::to_string(steps_) + ": " + text);
}

void TSendProgress::SetProgressRawText(const std::string& text) {
  if (window_) window_->SetProgressRawText(text);
}

void TSendProgress::SetProgressPosition(int position) {
  // The bar never moves back and stops at 100: at 40, a request for 30 is ignored and one for 120
  // sets 100.
  if (!window_ || position < position_) return;
  position_ = std::min(position, 100);
  window_->SetProgressPosition(position_);
}

void TSendProgress::AddProgress(int delta) { SetProgressPosition(position_ + delta); }

// The only way back to zero; the window is told too.
void TSendProgress::ResetProgress() {
  position_ = 0;
  if (window_) window_->ResetProgress();
}

// Destroys the window; the next Show makes a new one from the factory.
void TSendProgress::CloseProgress() { window_.reset(); }

// --- the zip and its copies ----------------------------------------------------------------------

bool ZipAttachedFiles(const std::string& zipPath, const std::string& password,
                      const std::vector<std::string>& files, std::vector<std::string>* unread) {
  // An empty list succeeds with no zip written.
  if (files.empty()) return true;
  TZipWriter writer(zipPath, password);
  bool ok = writer.IsOpen();
  for (const std::string& file : files) {
    // After an archive failure the remaining files are skipped.
    if (!ok || !FileExists(file)) continue;
    const TZipAddResult added = writer.Add(file, fs::path(file).filename().string());
    if (added == TZipAddResult::Unreadable && unread) unread->push_back(file);
    ok = added != TZipAddResult::ArchiveFailed;
  }
  // The zip is closed even after a failure, and a failed Close fails the whole zip.
  ok = writer.Close() && ok;
  if (!ok) {
    std::error_code ec;
    fs::remove(zipPath, ec);
  }
  return ok;
}

void KeepZipCopy(const std::string& zipPath, const std::string& folder, const std::string& taggedName) {
  std::error_code ec;
  const fs::path target = fs::path(folder) / taggedName;
  // A rename is tried first; it fails across file systems and the copy follows.
  fs::rename(zipPath, target, ec);
  if (ec) {
    // Another file system: copy, then the temporary zip goes with its folder.
    ec.clear();
    fs::copy_file(zipPath, target, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      ShowInternalWarning(TWarningCode::None, "Cannot keep a copy of the report in \"" + target.string() + "\".");
      return;
    }
  }
  // A log folder may be shared by several desks: the copies go by their date, whatever computer
  // made them, and the one just kept stays.
  struct TCopy {
    std::string Date;
    fs::file_time_type Written;
    fs::path Path;
  };
  std::vector<TCopy> copies;
  // Untagged "BugReport*.zip" files count too; their write time gives their date.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file(ec) || !name.starts_with("BugReport") || !name.ends_with(".zip")) continue;
    const fs::file_time_type written = entry.last_write_time(ec);
    copies.push_back({ZipCopyDate(name, written), written, entry.path()});
  }
  if (copies.size() <= kKeptZipCopies) return;
  // Oldest first by date text, then write time, then path, so equal dates still sort the same way
  // each time.
  std::sort(copies.begin(), copies.end(), [](const TCopy& a, const TCopy& b) {
    return std::tie(a.Date, a.Written, a.Path) < std::tie(b.Date, b.Written, b.Path);
  });
  std::size_t excess = copies.size() - kKeptZipCopies;
  for (std::size_t i = 0; i < copies.size() && excess > 0; ++i) {
    // The copy just kept is skipped, and the next oldest goes in its place.
    if (copies[i].Path == target) continue;
    fs::permissions(copies[i].Path, fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove(copies[i].Path, ec);
    --excess;
  }
}

// --- the road ------------------------------------------------------------------------------------

bool SendBugReport(const TZorvakExceptionRecord& record, const TZorvakModuleOptions& options) {
  // Any exception becomes a warning and a failed send.
  try {
    TSendRoad road(record, options);
    return road.Run();
  } catch (const std::exception& e) {
    ShowInternalWarning(TWarningCode::None, std::string("Sending the report: ") + e.what());
  } catch (...) {
    ShowInternalWarning(TWarningCode::None, "Sending the report: unknown failure.");
  }
  return false;
}

bool SendBugReportInThread(const TZorvakExceptionRecord& record, const TZorvakModuleOptions& options) {
  // True here means the send thread started, not that the report arrived; if the thread cannot
  // start, the report is sent on this thread.
  if (SwitchOn(options.DeliverySwitches(), kDeliveryInBackground) && TSendThread::Start(record, options, SendBugReport))
    return true;
  return SendBugReport(record, options);
}

void WaitForSendThreads() { TSendThread::WaitForAll(); }

void RemoveStaleMailCopies() {
  std::error_code ec;
  const std::string prefix = kMailCopyPrefix;
  for (const auto& entry : fs::directory_iterator(GetTempDir(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // Only this user's own folders, and not those of a desk that still runs.
    struct stat info {};
    // lstat does not follow links, so only real folders owned by this user are touched.
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) continue;
    const std::string rest = name.substr(prefix.size());
    // Example: "1234.AbC123" after the prefix gives pid 1234; text that reads as no number gives 0
    // and the folder is removed.
    const pid_t owner = static_cast<pid_t>(std::atol(rest.substr(0, rest.find('.')).c_str()));
    // kill with signal 0 only probes: success or EPERM means the process exists and its folder
    // stays.
    if (owner > 0 && owner != ::getpid() && (::kill(owner, 0) == 0 || errno == EPERM)) continue;
    std::error_code removed;
    fs::remove_all(entry.path(), removed);
  }
}

bool ReportSender(const TZorvakExceptionRecord& record, bool /*inBackground*/) {
  // Background sending is chosen by the module's delivery switch, not by the caller's flag.
  if (!record.CurrentModuleOptions) return false;
  return SendBugReportInThread(record, *record.CurrentModuleOptions);
}

}  // namespace veldorin::crash
