/*
 * Sends a message over SMTP. SendSMTPMessage expands the subject and builds the MIME body once,
 * splits the recipients and, for each, hands the message to the configured server or, in direct
 * mode, looks up the recipient's mail exchangers and tries them in turn. SMTPSendOne runs one
 * connection's dialogue and reports whether the server was never reached, was reached but failed,
 * or took the message. The helpers build the From and To headers, the whole message and the
 * dot-stuffed DATA text.
 */
#include "crash/delivery/ESMTP.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "crash/core/ECore.h"
#include "crash/core/EInternalError.h"
#include "crash/core/EBase64.h"
#include "crash/delivery/ESockets.h"
#include "platform/win/Clock.h"

namespace veldorin::crash {

namespace {

std::string LocalHostName() {
  char name[251] = {};
  // One byte below the buffer's size is passed, so the name stays NUL-terminated even when cut.
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// Milliseconds since the system started, as the Message-ID's number.
std::string TickCount() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::to_string(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                        static_cast<std::uint64_t>(now.tv_nsec) / 1000000);
}

void SMTPWarning(const std::string& message) {
  ShowInternalWarning(TWarningCode::SMTP, "[SMTP] " + message);
}

void SMTPGeneralWarning() { ShowInternalWarning(TWarningCode::SMTP, "General 'SMTP' error."); }

bool IsPlainName(std::string_view name) {
  // Bytes above 0x7E fail either way: as a signed char they fall below 0x20, as an unsigned one
  // above 0x7E.
  for (char c : name)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

std::string QuotedName(std::string_view name) {
  if (!IsPlainName(name)) return EncodeHeaderText(name);
  std::string out = "\"";
  for (char c : name) {
    // Example: the name a "b" becomes "a \"b\"" inside quotes.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

TSMTPOutcome SMTPSendOne(const std::string& host, std::uint16_t port, const std::string& user,
                         const std::string& password, const std::string& from,
                         const std::string& recipient, const std::string& subject,
                         const std::string& mimeBody, const TSMTPProgress& progress,
                         const TSMTPTransport& transport) {
  auto show = [&](int text) {
    if (progress.ShowText) progress.ShowText(text);
  };
  auto pump = [&] {
    if (progress.PumpMessages) progress.PumpMessages();
  };
  // reached splits the failures: an exception before Connect returns gives Unreachable, any later
  // one Failed.
  bool reached = false;
  try {
    show(kTextConnecting);
    TZorvakClientSMTP socket(host, transport.Timeout, true, port);
    socket.MaxSendTime = transport.SendTimeout;
    pump();
    socket.Connect();
    reached = true;
    pump();
    // Messages are pumped before and after each command so the progress window keeps answering
    // during the wait.
    auto command = [&](const std::string& text, std::initializer_list<std::uint16_t> allowed,
                       bool secret = false) {
      pump();
      const bool ok = socket.SendCommand(text, allowed, secret);
      pump();
      return ok;
    };
    // An empty command (an empty user name, say) must not end the send without a word.
    auto stopped = [&] {
      throw EZorvakSocketError("The SMTP dialogue stopped at an empty command.\r\n\r\nSocket log:\r\n" +
                               socket.SocketLog());
    };

    const std::string fromHeader = MailFromHeader(
        from, transport.SenderName.empty() ? MailSenderName() : transport.SenderName);
    const std::string address = MailFromAddress(fromHeader);

    show(kTextConnected);
    bool ok;
    // Without credentials the dialogue uses HELO; with either credential it uses EHLO and AUTH
    // LOGIN, sending the user name and password Base64 encoded. A 500 or 502 reply to those three
    // steps is accepted, and the dialogue goes on to MAIL FROM.
    if (user.empty() && password.empty()) {
      ok = command("HELO " + LocalHostName(), {250}) && command("RSET", {250}) &&
           command("MAIL FROM:<" + address + ">", {250});
    } else {
      ok = command("EHLO " + LocalHostName(), {250}) && command("RSET", {250}) &&
           command("AUTH LOGIN", {334, 500, 502}) &&
           command(Base64EncodeStr(user), {334, 500, 502}, true) &&
           command(Base64EncodeStr(password), {235, 500, 502}, true) &&
           command("MAIL FROM:<" + address + ">", {250});
    }
    if (!ok) stopped();

    show(kTextSendingMessage);
    const std::string message =
        BuildMailMessage(FormatMailDate(win::Clock::Current().Now()), fromHeader, subject,
                         recipient, "<" + TickCount() + "@" + std::string(kMessageIdHost) + ">",
                         mimeBody);
    // The envelope takes the bare address; the name stays in the To header.
    if (!command("RCPT TO:<" + MailFromAddress(ToSingleLine(recipient)) + ">", {250, 251}) ||
        !command("DATA", {354}))
      stopped();
    // The callback captures progress by reference, so it is removed again right after DATA.
    if (progress.Position)
      socket.OnProgress = [&](TZorvakClientSocket&, std::int64_t position, std::int64_t total) {
        progress.Position(position, total);
      };
    ok = command(SMTPDataText(message), {250});
    socket.OnProgress = nullptr;
    if (!ok) stopped();
    // The message is taken; a server that answers QUIT badly changes nothing.
    try {
      command("QUIT", {221});
    } catch (const std::exception&) {
    }
    return TSMTPOutcome::Sent;
  } catch (const std::exception& e) {
    // The error becomes a warning, not an exception; the outcome alone tells the caller.
    SMTPWarning(e.what());
  } catch (...) {
    SMTPGeneralWarning();
  }
  return reached ? TSMTPOutcome::Failed : TSMTPOutcome::Unreachable;
}

std::string MailSenderName() {
  std::string name;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // The first comma-separated field of the GECOS entry is the name; then the login name, then
  // USER; the result may still be empty.
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) {
    if (found->pw_gecos) {
      name = found->pw_gecos;
      name = Trim(name.substr(0, name.find(',')));
    }
    if (name.empty() && found->pw_name) name = found->pw_name;
  }
  if (name.empty())
    if (const char* user = std::getenv("USER")) name = user;
  return name;
}

std::string MailFromHeader(std::string_view from, std::string_view senderName) {
  // A sender holding a quote or an angle bracket is taken as a whole header; otherwise it is a
  // bare address that gets angle brackets and the sender name before it.
  if (from.find('"') != std::string_view::npos || from.find('<') != std::string_view::npos) {
    const std::string header = ToSingleLine(from);
    // A display name that is not plain ASCII goes as encoded words, as the subject does.
    const auto open = header.rfind('<');
    if (open == std::string::npos) return header;
    std::string name = Trim(std::string_view(header).substr(0, open));
    if (IsPlainName(name)) return header;
    // Unquoting drops each backslash that escapes a character before the closing quote, so
    // QuotedName can quote or encode the name afresh.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      std::string unquoted;
      for (std::size_t i = 1; i + 1 < name.size(); ++i) {
        if (name[i] == '\\' && i + 2 < name.size()) ++i;
        unquoted += name[i];
      }
      name = unquoted;
    }
    return QuotedName(name) + " " + header.substr(open);
  }
  const std::string address = "<" + ToSingleLine(Trim(from)) + ">";
  // Example: "x@y" with the sender name Ops gives "Ops" <x@y>.
  return senderName.empty() ? address : QuotedName(ToSingleLine(senderName)) + " " + address;
}

std::string MailFromAddress(std::string_view fromHeader) {
  // The last '<' is used, so a name holding '<' does not cut the address; "Ops" <x@y> gives x@y.
  const auto open = fromHeader.rfind('<');
  if (open != std::string_view::npos) {
    const auto close = fromHeader.find('>', open);
    if (close != std::string_view::npos) return Trim(fromHeader.substr(open + 1, close - open - 1));
  }
  return Trim(fromHeader);
}

std::string BuildMailMessage(std::string_view date, std::string_view fromHeader,
                             std::string_view subject, std::string_view recipient,
                             std::string_view messageId, std::string_view mimeBody) {
  std::string m;
  m.reserve(mimeBody.size() + 512);
  m.append("Date: ").append(date).append("\r\n");
  m.append("From: ").append(fromHeader).append("\r\n");
  m.append("Subject: ").append(EncodeHeaderText(ToSingleLine(subject))).append("\r\n");
  // With an empty sender name, a bare recipient becomes just <address>.
  m.append("To: ").append(MailFromHeader(recipient, "")).append("\r\n");
  m.append(MIMEContentTypeLine()).append("\r\n");
  // The blank line ends the headers before the MIME body.
  m.append("Message-ID: ").append(messageId).append("\r\n\r\n");
  m.append(mimeBody);
  return m;
}

std::string SMTPDataText(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 64 + 8);
  ForEachLine(message, [&](std::string_view line, bool) {
    // Dot-stuffing: a line ".x" goes as "..x", so no body line can pass for the lone "." that ends
    // DATA.
    if (line.starts_with('.')) out += '.';
    out += line;
    out += "\r\n";
  });
  // Every line already ends in CR LF, so this completes the CR LF "." CR LF terminator.
  out += ".\r\n";
  return out;
}

bool SendSMTPMessage(bool direct, const std::string& from, const std::string& host,
                     std::uint16_t port, const std::string& user, const std::string& password,
                     const std::string& recipients, const std::string& subject,
                     const std::string& body, const std::vector<std::string>& attachmentsList,
                     const std::vector<std::string>& attachmentsArray,
                     const TSMTPProgress& progress, const TSMTPTransport& transport) {
  bool result = false;
  try {
    // Direct mode sends to each recipient's exchangers on DirectPort, with no credentials, instead
    // of to host.
    if (direct) port = transport.DirectPort;
    const std::string expandedSubject = ExpandEnvVars(subject);
    const std::string mimeBody = BuildMIMEBody(ExpandEnvVars(body), attachmentsList,
                                               attachmentsArray, transport.FileNameTags);
    // Recipients are split on commas and semicolons.
    const std::vector<std::string> list = SplitText(recipients, ",;", false, false);
    const int steps = static_cast<int>(list.size());
    for (int i = 0; i < steps; ++i) {
      const std::string& recipient = list[static_cast<std::size_t>(i)];
      // Position is reset and Step advanced before each recipient; result becomes true once any
      // recipient's message is taken.
      if (progress.Position) progress.Position(0, 0);
      if (progress.Step) progress.Step(i + 1, steps);
      // Each recipient stands alone: one that fails leaves the others to be tried.
      try {
        if (!direct) {
          result |= SMTPSendOne(host, port, user, password, from, recipient, expandedSubject,
                                mimeBody, progress, transport) == TSMTPOutcome::Sent;
          continue;
        }
        // The window names the server the lookup waits for: a silent one shows.
        const TDNSAsking asking = [&progress](const TDNSServer& server) {
          if (progress.ShowTextAbout)
            progress.ShowTextAbout(kTextResolvingDNS, server.Address + ":" + std::to_string(server.Port));
          else if (progress.ShowText)
            progress.ShowText(kTextResolvingDNS);
        };
        std::size_t tried = 0;
        for (const std::string& exchanger :
             GetMXServers(recipient, transport.MXTimeout, transport.DNSServers, asking)) {
          // A reply may list thousands of exchangers: each unreachable one costs its connection.
          if (++tried > kMXExchangersTried) break;
          const TSMTPOutcome outcome = SMTPSendOne(exchanger, port, "", "", from, recipient,
                                                   expandedSubject, mimeBody, progress, transport);
          result |= outcome == TSMTPOutcome::Sent;
          // Only an exchanger that cannot be reached passes the message on to the next one.
          if (outcome != TSMTPOutcome::Unreachable) break;
        }
      } catch (const std::exception& e) {
        SMTPWarning(e.what());
      } catch (...) {
        SMTPGeneralWarning();
      }
    }
  } catch (const std::exception& e) {
    SMTPWarning(e.what());
  } catch (...) {
    SMTPGeneralWarning();
  }
  // Reached on every path, after an exception too, so the progress window is always closed.
  if (progress.CloseProgress) progress.CloseProgress();
  return result;
}

}  // namespace veldorin::crash
