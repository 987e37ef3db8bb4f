/*
 * Keeps the reporter's last warning, a self-test flag and the installed mailer and facts source in
 * one lazily built, mutex-guarded State, and each thread's current exception address in a
 * thread_local that TExceptionAddressScope sets. ShowInternalWarning records a warning and echoes
 * it to standard error. InternalErrorReport takes its text from the exception being handled and
 * asks the facts source for context. It writes a CRLF report beside the log, falling back to the
 * per-user folder, then offers to mail it. Callables are copied out under the lock and called
 * after it is released.
 */
#include "crash/core/EInternalError.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>

#include "crash/core/EAddressWidth.h"
#include "crash/core/EClassNames.h"
#include "crash/core/ECore.h"
#include "crash/core/EMemory.h"
#include "crash/core/EScreen.h"
#include "platform/win/Clock.h"

namespace veldorin::crash {

namespace {

struct State {
  std::mutex lock;
  TInternalWarning last;
  bool selfTest = false;
  TInternalErrorMailer mailer;
  TInternalErrorFactsSource facts;
};
// A function-local static is built on first call with thread-safe initialisation, so any thread
// may reach it without a start-up order.
State& Warnings() {
  static State state;
  return state;
}

// Each thread has its own value, so reports worked on by different threads never overwrite each
// other's address.
thread_local std::uintptr_t tCurrentExceptionAddress = 0;

std::string OperatingSystemName() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    // rfind at position 0 matches only a line that starts with the key, and 12 is the length of
    // "PRETTY_NAME=". For PRETTY_NAME="Example OS 1" the value becomes Example OS 1 once the first
    // and last characters are dropped.
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      std::string v = line.substr(12);
      if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
      return v;
    }
  }
  return "Linux";
}

}  // namespace

const char* WarningCodeName(TWarningCode code) {
  switch (code) {
    case TWarningCode::None: return "ewNone";
    case TWarningCode::WebErrorPage: return "ewWebErrorPage";
    case TWarningCode::MAPI: return "ewMAPI";
    case TWarningCode::ShellMail: return "ewShellMail";
    case TWarningCode::SMTP: return "ewSMTP";
    case TWarningCode::HTTP: return "ewHTTP";
    case TWarningCode::HTTPS: return "ewHTTPS";
    case TWarningCode::FTP: return "ewFTP";
    case TWarningCode::Tracker: return "ewTracker";
    case TWarningCode::OptionsStream: return "ewOptionsStream";
    case TWarningCode::Hook: return "ewHook";
    case TWarningCode::ShowError: return "eeShowError";
  }
  return "ewUnknown";
}

void ShowInternalWarning(TWarningCode code, const std::string& text) {
  bool selfTest;
  {
    std::lock_guard guard(Warnings().lock);
    Warnings().last = {code, text};
    selfTest = Warnings().selfTest;
  }
  // One write, so that another thread's output never lands inside the line.
  std::cerr << std::string("[WARNING] - Code: ") + WarningCodeName(code) +
                   " - Address: " + HexAddress(CurrentExceptionAddress()) + " - Message: \"" + text + "\"\n"
            << std::flush;
  const auto n = static_cast<int>(code);
  // Codes 3 to 9 end here unless the self-test flag is set, so the box below is reached only in
  // self-test, for codes 5 to 9 while the send-progress window exists. E.g. SMTP (5) without
  // self-test gives only the standard-error line. Codes 0, 1 and 10 to 12 pass both checks without
  // a box.
  if (n >= 3 && n <= 9 && !selfTest) return;
  if (n >= 5 && n <= 9) {
    auto screen = ScreenServices();
    if (screen && screen->SendProgressWindowExists()) ShowMessageBox(text, "Error.", kBoxIconError | kBoxOnTopOfAll);
  }
}

void ClearInternalWarning() {
  std::lock_guard guard(Warnings().lock);
  Warnings().last = {};
}

TInternalWarning LastInternalWarning() {
  std::lock_guard guard(Warnings().lock);
  return Warnings().last;
}

void SetSelfTestFlag(bool on) {
  std::lock_guard guard(Warnings().lock);
  Warnings().selfTest = on;
}

std::uintptr_t CurrentExceptionAddress() { return tCurrentExceptionAddress; }

// Saving the outer value lets the destructor restore it, so nested scopes must end in reverse
// order, which block scoping gives.
TExceptionAddressScope::TExceptionAddressScope(std::uintptr_t address) : previous_(tCurrentExceptionAddress) {
  tCurrentExceptionAddress = address;
}
TExceptionAddressScope::~TExceptionAddressScope() { tCurrentExceptionAddress = previous_; }

void SetInternalErrorMailer(TInternalErrorMailer mailer) {
  std::lock_guard guard(Warnings().lock);
  Warnings().mailer = std::move(mailer);
}

void SetInternalErrorFactsSource(TInternalErrorFactsSource source) {
  std::lock_guard guard(Warnings().lock);
  Warnings().facts = std::move(source);
}

std::string InternalErrorReport(const std::string& section, const std::string& logFileName) {
  std::string className, message = "General internal error.";
  // std::current_exception is non-null only while a handler is active, so outside a catch block
  // the default message stays and the class name is empty.
  if (std::exception_ptr current = std::current_exception()) {
    className = ExceptionClassName(current);
    message = ExceptionMessage(current);
    if (message.empty()) message = className;
  }
  // The source is copied under the lock and called without it. std::mutex is not recursive, so a
  // source that calls back into these functions would otherwise deadlock.
  TInternalErrorFactsSource source;
  {
    std::lock_guard guard(Warnings().lock);
    source = Warnings().facts;
  }
  TInternalErrorFacts facts;
  if (source) {
    try {
      facts = source();
    } catch (...) {
      // The report goes on with what the failure itself tells.
    }
  }
  // Zero means unknown: with LastAddress 0 the thread's scoped address is used, and the dump
  // address falls back to that in turn.
  const std::uintptr_t address = facts.LastAddress ? facts.LastAddress : CurrentExceptionAddress();
  const std::uintptr_t failureAddress = facts.FailureAddress ? facts.FailureAddress : address;
  std::cerr << "[ERROR] - Section: " + std::string(section) + " - Address: " + HexAddress(address) +
                   " - Message: \"" + message + "\"\n"
            << std::flush;
  if (IsRunningInIDE()) return "";

  // DumpMemory stops at the first unreadable byte, so address 0 or an unmapped one gives an empty
  // or shortened dump.
  const std::string dump = DumpMemory(reinterpret_cast<const void*>(failureAddress), 32);
  const std::string date = win::FormatDateTime("dd/mm/yyyy hh:nn:ss", win::Clock::Current().Now());
  std::string report;
  report += "Version   : " + std::string(kReporterVersion) + "\r\n";
  report += "Date      : " + date + "\r\n";
  report += "OS        : " + OperatingSystemName() + "\r\n";
  report += "RAD       : GCC " __VERSION__ "\r\n";
  report += "Dump      : " + dump + "\r\n";
  report += "Section   : " + section + "\r\n";
  report += "LastExcept: " + facts.LastException + "\r\n";
  report += "Address   : " + HexAddress(address) + "\r\n";
  report += "Exception : " + className + "\r\n";
  report += "Message   : " + message + "\r\n";
  report += "Call Stack: " + facts.CallStack;

  const std::string base = logFileName.empty() ? GetApplicationFileName() : logFileName;
  // For example, a base of /opt/app/zorvak gives /opt/app/zorvak.log, and ZorvakLog.ini gives
  // ZorvakLog.log.
  const std::string named = std::filesystem::path(base).replace_extension(".log").string();
  std::string file = ResolveAccessiblePath(named, false, true);
  int error = WritePrivateFile(file, report);
  if (error != 0) {
    // A full disk or a folder of another user: the per-user folder takes the report.
    const std::string perUser = PerUserFolder() + "/" + std::filesystem::path(named).filename().string();
    // This is skipped when the resolved path already is the per-user file, so the same failing
    // write is not repeated.
    if (perUser != file) {
      ForceFolders(PerUserFolder());
      if (WritePrivateFile(perUser, report) == 0) {
        std::cerr << "[ERROR] - Section: " << section << " - the internal-error report could not be written to \""
                  << file << "\" (" << std::strerror(error) << ")" << std::endl;
        file = perUser;
        error = 0;
      }
    }
  }
  if (error != 0) {
    std::cerr << "[ERROR] - Section: " << section << " - the internal-error report could not be"
              << " written to \"" << file << "\": " << std::strerror(error) << std::endl;
    return "";
  }
  if (file != named)
    std::cerr << "[ERROR] - Section: " << section << " - the internal-error report was written to \"" << file
              << "\"" << std::endl;
  const int answer = ShowMessageBox(
      "Error: '" + message +
          "'\r\n\r\nThis is an internal ZorvakLog bug.\r\nDo you want to send the bug information "
          "to ZorvakLog author?",
      std::string("ZorvakLog ") + kReporterVersion + " critical bug.", kBoxIconQuestion | kBoxYesNo);
  if (answer == kBoxAnswerYes) {
    TInternalErrorMailer mailer;
    {
      std::lock_guard guard(Warnings().lock);
      mailer = Warnings().mailer;
    }
    // A mailer that was never installed counts as a failed send: the user is told the file path to
    // mail by hand.
    if (!mailer || !mailer(kSupportAddress, "Probably internal bug", file)) {
      ShowMessageBox("The mail client could not be reached.\r\nPlease send the file \"" + file +
                         "\" to " + kSupportAddress + " by hand.",
                     "Information", kBoxIconInformation);
    }
  }
  return file;
}

}  // namespace veldorin::crash
