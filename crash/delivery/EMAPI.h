// Delivery through the user's own mail client: the composer opens with recipients, subject, body
// and attachments filled in (xdg-email). Failures are recorded as internal warning 3 and answered
// with false, so the send road can try the "mailto:" handler next. Any thread.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace veldorin::crash {

inline constexpr const char* kMailClientProgram = "xdg-email";
// How long the composer's launcher is waited for; past it the composer counts as open.
inline constexpr int kMailClientWaitMs = 10000;
// The body goes as one argument, which the system limits; longer bodies are cut.
inline constexpr std::size_t kMailClientBodyLimit = 32768;

// Records the text as internal warning 3.
void MAPIError(const std::string& text);

// Recipients are split at ',' and ';'; %NAME% is expanded in subject and body; attachments are
// the array's entries, then the list's (may be null), skipping empty ones and files that do not
// exist. True when the composer opened. When the composer's program outlives the wait,
// whenComposerEnds (when given) runs once it has ended.
bool SendMAPIMessage(const std::string& recipients, const std::string& subject,
                     const std::string& body, const std::vector<std::string>* attachmentsList,
                     const std::vector<std::string>& attachmentsArray,
                     int waitMs = kMailClientWaitMs, std::function<void()> whenComposerEnds = {});

// The attachments text is split at ',' and ';'.
bool SendMAPIMail(const std::string& address, const std::string& subject,
                  const std::string& body, const std::string& attachments,
                  int waitMs = kMailClientWaitMs);

// Lets the reporter's internal-error report mail its file through SendMAPIMail.
void InstallInternalErrorMailer();

}  // namespace veldorin::crash
