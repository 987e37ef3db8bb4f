// The send road of one report: the files to send (a temporary copy of the report, the XML
// report) are written in a private folder, every attachment is packed into one "BugReport.zip",
// the report goes by mail (the mail client with the "mailto:" handler after it, or the own SMTP
// client) and then over the web, the user is told the outcome, a dated copy of the zip is kept
// when asked, and the temporary files go. Nothing raises out of the road; failures become
// internal warnings, the result box and a false result. A background send runs on a TSendThread
// that holds the global lock for its whole length and always releases it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crash/engine/EExceptionRecord.h"
#include "crash/core/EOptions.h"
#include "crash/delivery/ESMTP.h"
#include "crash/delivery/ISendProgress.h"

namespace veldorin::crash {

// How many dated copies of the zip the log folder keeps.
inline constexpr std::size_t kKeptZipCopies = 10;
// The result of a send whose mail went to the desktop's mail program: the user sends it there.
inline constexpr const char* kHandedToMailProgramText = "The message was handed to the mail program.";
// The folders of the mail program's copies in the temporary folder: prefix, process id, '.', a
// unique part.
inline constexpr const char* kMailCopyPrefix = "ZorvakMail.";

// The send-progress window, made by the screen layer when a road starts a try and closed when
// the object dies; `background` tells a window of a background send. Null: no window.
using TSendProgressWindowFactory =
    std::function<std::unique_ptr<ISendProgress>(const TZorvakModuleOptions& options, bool background)>;
void SetSendProgressWindow(TSendProgressWindowFactory factory);

// The progress helpers the senders call: a step-of-count prefix in front of every text, a bar
// that never moves back but through ResetProgress. Every call does nothing without a window.
class TSendProgress final : public ISendProgress {
 public:
  explicit TSendProgress(std::string messageWord);
  // Opens the window for these options; the caller asks only when they show it (delivery bit 0).
  void Show(const TZorvakModuleOptions& options, bool background);
  void SetStep(int step, int steps);
  // "<text 111> step/steps: " and the text.
  void SetProgressText(const std::string& text);
  void SetProgressRawText(const std::string& text) override;
  void SetProgressPosition(int position) override;
  void AddProgress(int delta) override;
  void ResetProgress() override;
  void CloseProgress();
  bool IsOpen() const { return window_ != nullptr; }
  int Position() const { return position_; }

 private:
  std::string messageWord_;
  std::unique_ptr<ISendProgress> window_;
  int step_ = 1, steps_ = 1;
  int position_ = 0;
};

// Adds every file that exists, under its own name, to a new zip at zipPath; nothing is written
// for an empty list. A file that cannot be read (locked, not ours to read, gone) gets no entry
// and is named in `unread`; the others still go. False when the zip could not be written whole.
bool ZipAttachedFiles(const std::string& zipPath, const std::string& password,
                      const std::vector<std::string>& files, std::vector<std::string>* unread = nullptr);

// The dated copies: moves the zip into folder under its tagged name, then deletes the oldest
// "BugReport*.zip" there beyond the newest kKeptZipCopies, oldest by their date tag (by when
// they were written when they carry none), whatever computer made them; the new copy stays.
void KeepZipCopy(const std::string& zipPath, const std::string& folder, const std::string& taggedName);

// The whole road for one report with the options in force; true when every road that was asked
// for delivered it. Never raises.
bool SendBugReport(const TZorvakExceptionRecord& record, const TZorvakModuleOptions& options);

// Sends at once, or (delivery bit 7) on a TSendThread over private copies of the record and
// the options; false when a send at once failed.
bool SendBugReportInThread(const TZorvakExceptionRecord& record, const TZorvakModuleOptions& options);
// Waits until no background send runs (for the program's end and the tests).
void WaitForSendThreads();
// At the program's start: removes this user's mail program copies left by desks that no longer
// run.
void RemoveStaleMailCopies();

// The report sender the core procedure calls.
bool ReportSender(const TZorvakExceptionRecord& record, bool inBackground);

}  // namespace veldorin::crash
