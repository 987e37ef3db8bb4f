/*
 * Sends mail by starting an external mail client program with the subject, body, attachments and
 * recipients as command-line arguments. How that program ran is turned into success or a MAPI
 * warning. SendMAPIMessage catches every exception and reports it through MAPIError. SendMAPIMail
 * splits an attachment list text, and InstallInternalErrorMailer registers SendMAPIMail as the
 * mailer for internal errors.
 */
#include "crash/delivery/EMAPI.h"

#include <filesystem>
#include <system_error>

#include "crash/core/ECore.h"
#include "crash/core/EInternalError.h"
#include "crash/delivery/EMIME.h"
#include "crash/delivery/EMailProgram.h"

namespace veldorin::crash {

namespace {

namespace fs = std::filesystem;

// The first `limit` bytes of a UTF-8 text, never cutting a character.
std::string CutUtf8(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

void AddAttachment(std::vector<std::string>& args, const std::string& entry) {
  const std::string file = Trim(entry);
  std::error_code ec;
  // Blank entries and paths that do not exist are skipped without a warning; existing ones are
  // passed as absolute paths.
  if (file.empty() || !fs::exists(file, ec)) return;
  args.push_back("--attach");
  args.push_back(fs::absolute(file, ec).string());
}

bool SendThroughMailClient(const std::string& recipients, const std::string& subject,
                           const std::string& body, const std::vector<std::string>* attachmentsList,
                           const std::vector<std::string>& attachmentsArray, int waitMs,
                           std::function<void()> whenComposerEnds) {
  std::vector<std::string> args = {
      kMailClientProgram, "--utf8",
      "--subject", MailTextUTF8(ToSingleLine(ExpandEnvVars(subject))),
      "--body", CutUtf8(MailTextUTF8(ExpandEnvVars(body)), kMailClientBodyLimit)};
  for (const std::string& file : attachmentsArray) AddAttachment(args, file);
  if (attachmentsList)
    for (const std::string& file : *attachmentsList) AddAttachment(args, file);
  // The recipients are split on commas and semicolons, and each becomes one trailing argument.
  for (const std::string& r : SplitText(recipients, ",;", false, false)) args.push_back(r);

  const TMailProgramRun run = RunMailProgram(args, waitMs, std::move(whenComposerEnds));
  switch (run.State) {
    case TMailProgramRun::TState::NotStarted:
      MAPIError("Cannot open the MAPI dll. (\"" + std::string(kMailClientProgram) +
                "\": " + run.Error + ")");
      return false;
    case TMailProgramRun::TState::Exited:
      if (run.ExitCode == 0) return true;
      MAPIError("Cannot send the MAPI message. (\"" + std::string(kMailClientProgram) +
                "\" ended with exit code " + std::to_string(run.ExitCode) + ")");
      return false;
    // A client still running when the wait ends counts as a success.
    case TMailProgramRun::TState::StillRunning:
      return true;
  }
  return false;
}

}  // namespace

void MAPIError(const std::string& text) { ShowInternalWarning(TWarningCode::MAPI, text); }

bool SendMAPIMessage(const std::string& recipients, const std::string& subject,
                     const std::string& body, const std::vector<std::string>* attachmentsList,
                     const std::vector<std::string>& attachmentsArray, int waitMs,
                     std::function<void()> whenComposerEnds) {
  try {
    return SendThroughMailClient(recipients, subject, body, attachmentsList, attachmentsArray,
                                 waitMs, std::move(whenComposerEnds));
  } catch (const std::exception& e) {
    MAPIError(e.what());
  } catch (...) {
    MAPIError("Cannot send the MAPI message.");
  }
  return false;
}

bool SendMAPIMail(const std::string& address, const std::string& subject,
                  const std::string& body, const std::string& attachments, int waitMs) {
  const std::vector<std::string> list = SplitText(attachments, ",;", false, false);
  // The attachment text is split on ',' and ';' and passed as the list, with no array entries.
  return SendMAPIMessage(address, subject, body, &list, {}, waitMs);
}

void InstallInternalErrorMailer() {
  // Internal error mails carry the file as their attachment and have an empty body.
  SetInternalErrorMailer([](const std::string& to, const std::string& subject,
                            const std::string& file) { return SendMAPIMail(to, subject, "", file); });
}

}  // namespace veldorin::crash
