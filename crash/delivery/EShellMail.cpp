/*
 * Builds a mailto URL from the address, subject and body, cuts an overlong body between characters
 * and closes it with a note, then hands the URL to the desktop handler program. SendShellMailTo
 * wraps OpenMailtoHandler so that an exception becomes a ShellMail internal warning and a false
 * result. A handler that cannot start, or that exits with a non-zero code, also ends as a warning;
 * a handler still running after the wait counts as success.
 */
#include "crash/delivery/EShellMail.h"

#include "crash/core/ECore.h"
#include "crash/core/EInternalError.h"
#include "crash/delivery/EMIME.h"
#include "crash/delivery/EMailProgram.h"
#include "crash/delivery/EURL.h"

namespace veldorin::crash {

std::string URLEncodeMailText(std::string_view text) { return URLEncode(MailTextUTF8(text), kMailtoKept); }

std::string BuildMailtoURL(const std::string& address, const std::string& subject,
                           const std::string& body, const std::string& cutNote) {
  std::string url = "mailto:" + address + "?Subject=" + URLEncodeMailText(subject) + "&Body=";
  std::string encoded = URLEncodeMailText(body);
  // The limit counts the whole URL, including prefix, address and subject, but only the body is
  // ever shortened, so a long subject leaves less room for the body.
  if (url.size() + encoded.size() > kMailtoURLLimit) {
    // The reader learns the report is not whole: the note goes after the cut, within the limit.
    const std::string note = URLEncodeMailText("\r\n\r\n" + cutNote);
    // Whole escapes and whole characters only: a cut never splits "%XX" nor a UTF-8 sequence.
    auto continues = [&](std::size_t at) {
      // An escape whose first hex digit is 8, 9, A or B encodes a UTF-8 continuation byte (0x80 to
      // 0xBF), so cutting just before it would split a character.
      return at + 1 < encoded.size() && encoded[at] == '%' &&
             std::string_view("89AB").find(encoded[at + 1]) != std::string_view::npos;
    };
    const std::size_t used = url.size() + note.size();
    // When prefix and note already fill the limit, room is 0 and the whole body is dropped,
    // leaving only the note.
    const std::size_t room = kMailtoURLLimit > used ? kMailtoURLLimit - used : 0;
    std::size_t at = 0, keep = 0;
    while (at < encoded.size()) {
      const std::size_t len = encoded[at] == '%' ? 3 : 1;
      if (at + len > room) break;
      at += len;
      // keep advances only to a point where a character starts: for a two-byte character "%C3%A9",
      // at=3 is skipped, so a room of 4 keeps none of it and a room of 6 keeps both escapes.
      if (!continues(at)) keep = at;
    }
    encoded.resize(keep);
    encoded += note;
  }
  return url + encoded;
}

std::string MailtoCutNote(const std::string& wholeReportFile) {
  const std::string cut = "[The report was cut here: a mail link holds at most " +
                          std::to_string(kMailtoURLLimit) + " characters.";
  if (wholeReportFile.empty()) return cut + " The whole report was not kept in a file.]";
  return cut + " The whole report is in \"" + wholeReportFile + "\".]";
}

namespace {

bool OpenMailtoHandler(const std::string& address, const std::string& subject,
                       const std::string& body, const std::string& reportText,
                       const std::string& wholeReportFile, int waitMs) {
  const std::string url = BuildMailtoURL(address, ExpandEnvVars(subject),
                                         ExpandEnvVars(body) + "\r\n\r\n\r\n" + reportText,
                                         MailtoCutNote(wholeReportFile));
  const TMailProgramRun run = RunMailProgram({kMailtoHandlerProgram, url}, waitMs);
  switch (run.State) {
    case TMailProgramRun::TState::NotStarted:
      ShowInternalWarning(TWarningCode::ShellMail,
                          "\"" + std::string(kMailtoHandlerProgram) + "\": " + run.Error);
      return false;
    case TMailProgramRun::TState::Exited:
      if (run.ExitCode == 0) return true;
      // A handler that could not open the mail has not sent anything.
      ShowInternalWarning(TWarningCode::ShellMail, "\"" + std::string(kMailtoHandlerProgram) +
                                                       "\" ended with exit code " +
                                                       std::to_string(run.ExitCode));
      return false;
    case TMailProgramRun::TState::StillRunning:
      // A handler still running after waitMs has not reported a failure, and that is taken as
      // success.
      return true;
  }
  // Reached only for a state value outside the three handled above.
  return false;
}

}  // namespace

bool SendShellMailTo(const std::string& address, const std::string& subject,
                     const std::string& body, const std::string& reportText,
                     const std::string& wholeReportFile, int waitMs) {
  // Any exception raised while building the URL or running the handler becomes a ShellMail warning
  // and false, so the caller only ever sees a result.
  try {
    return OpenMailtoHandler(address, subject, body, reportText, wholeReportFile, waitMs);
  } catch (const std::exception& e) {
    ShowInternalWarning(TWarningCode::ShellMail, e.what());
  } catch (...) {
    ShowInternalWarning(TWarningCode::ShellMail, "\"" + std::string(kMailtoHandlerProgram) + "\" failed.");
  }
  return false;
}

}  // namespace veldorin::crash
