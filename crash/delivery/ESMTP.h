// The reporter's own SMTP sender: one MIME message per recipient, over a relay (host, port, an
// optional AUTH LOGIN) or, in direct mode, straight to the recipient domain's mail exchangers.
// Failures end as internal warning 5 ("[SMTP] ..." with the server's reply and the socket log,
// credentials masked) and a false result; nothing is raised. Blocking; runs on the send thread
// or inline.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "crash/core/ETexts.h"
#include "crash/delivery/EDeliveryLimits.h"
#include "crash/delivery/EMIME.h"
#include "crash/delivery/EMXLookup.h"

namespace veldorin::crash {

// The host name of the Message-ID.
inline constexpr std::string_view kMessageIdHost = "bugreport.veldorin.invalid";

// What the send road shows while mail goes out; every member may be empty.
struct TSMTPProgress {
  std::function<void(int textIndex)> ShowText;
  // A text with what it waits for after it (the DNS server asked); empty: ShowText alone.
  std::function<void(int textIndex, const std::string& about)> ShowTextAbout;
  std::function<void(int step, int steps)> Step;
  std::function<void(std::int64_t position, std::int64_t total)> Position;
  // Keeps a modeless progress window of the calling thread alive around each command.
  std::function<void()> PumpMessages;
  std::function<void()> CloseProgress;
};

// Where and how mail goes; the defaults are the program's own.
struct TSMTPTransport {
  // Empty: the servers of /etc/resolv.conf and the fallback.
  std::vector<TDNSServer> DNSServers;
  std::uint16_t DirectPort = 25;
  // One reply, as a whole; the MX lookup of one recipient, as a whole.
  int Timeout = DeliveryTimeoutMs(kSMTPReplyTimeoutMs);
  int MXTimeout = DeliveryTimeoutMs(kMXLookupTimeoutMs);
  // One command sent, as a whole (the message's DATA block).
  int SendTimeout = DeliveryTimeoutMs(kSMTPSendTimeoutMs);
  // Attachment names in the mail; empty: the files' own names.
  TFileNameTagger FileNameTags;
  // The display name of a bare from address; empty: MailSenderName().
  std::string SenderName;
};

// The user's full name from the account entry, else the login name.
std::string MailSenderName();
// The From header: a bare address gets the quoted display name ("name" <address>, RFC 2047
// words for a non-ASCII name); anything else is taken as one line, its display name before the
// last '<' given as RFC 2047 words when it is not plain ASCII.
std::string MailFromHeader(std::string_view from, std::string_view senderName);
// The envelope address of a From or To header ("Name <address>" or a bare address): the text
// inside its last <...>, else the whole header.
std::string MailFromAddress(std::string_view fromHeader);
// The message: Date, From, Subject, To (the recipient as MailFromHeader gives it without a
// sender name), the multipart Content-Type and MIME-Version, Message-ID,
// a blank line and the MIME body.
std::string BuildMailMessage(std::string_view date, std::string_view fromHeader,
                             std::string_view subject, std::string_view recipient,
                             std::string_view messageId, std::string_view mimeBody);
// The DATA block of a message: CR LF line breaks, every line that starts with '.' gets another
// one, and the final "." line.
std::string SMTPDataText(std::string_view message);

// How the message to one recipient fared at one server: taken, refused (or lost) once the
// server answered, or the server never reached, so the next exchanger may be tried.
enum class TSMTPOutcome { Sent, Failed, Unreachable };

// Sends one message to one recipient through one server; the MIME body is built once for all
// recipients. Failures end as internal warning 5.
TSMTPOutcome SMTPSendOne(const std::string& host, std::uint16_t port, const std::string& user,
                         const std::string& password, const std::string& from,
                         const std::string& recipient, const std::string& subject,
                         const std::string& mimeBody, const TSMTPProgress& progress,
                         const TSMTPTransport& transport);

// The send road's call: %NAME% expanded in subject and body, recipients split at ',' and ';',
// one message each (direct mode: port 25, no AUTH, each recipient's exchangers lowest preference
// first, the next one only when one cannot be reached). True when at least one recipient's
// server took the message.
bool SendSMTPMessage(bool direct, const std::string& from, const std::string& host,
                     std::uint16_t port, const std::string& user, const std::string& password,
                     const std::string& recipients, const std::string& subject,
                     const std::string& body, const std::vector<std::string>& attachmentsList,
                     const std::vector<std::string>& attachmentsArray,
                     const TSMTPProgress& progress = {}, const TSMTPTransport& transport = {});

}  // namespace veldorin::crash
