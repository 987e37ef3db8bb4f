// The reporter's own blocking client socket (TCP or UDP over IPv4) and the SMTP client derived
// from it. A socket keeps two logs: the socket log (the connection line, every command sent and
// every byte received) and the reply log (bytes received since the last send). Every failure is
// raised as EZorvakSocketError with both logs in its text.
// One socket is used by one thread; it closes its connection when it dies.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <netinet/in.h>
#include <string>
#include <string_view>

#include "platform/win/SysUtils.h"

namespace veldorin::crash {

class EZorvakSocketError : public win::Exception {
 public:
  using Exception::Exception;
};

// The text of a socket error: the message, the reply log and the socket log, combined so that the
// socket log appears once.
std::string ComposeSocketErrorText(const std::string& message, const std::string& replyLog,
                                   const std::string& socketLog);
// Error texts longer than this are cut and end with "...".
inline constexpr std::size_t kSocketErrorTextLimit = 1024;
// A peer's bytes as a warning shows them: control bytes other than tab and line breaks (a NUL
// would end the text where it is read as a C string) become "\xNN".
std::string EscapePeerText(std::string_view text);
// What the socket log shows in place of a secret command (AUTH LOGIN user and password).
inline constexpr std::string_view kMaskedCommand = "*****";

class TZorvakClientSocket {
 public:
  using TErrorEvent = std::function<void(TZorvakClientSocket& sender, int code,
                                         const std::string& message)>;
  using TProgressEvent = std::function<void(TZorvakClientSocket& sender, std::int64_t position,
                                            std::int64_t total)>;

  // Stores the peer; nothing is opened before Connect. `timeoutMs` bounds the wait for the first
  // byte of a reply (and the connection and every send).
  TZorvakClientSocket(std::string host, int timeoutMs, bool stream, std::uint16_t port);
  virtual ~TZorvakClientSocket();
  TZorvakClientSocket(const TZorvakClientSocket&) = delete;
  TZorvakClientSocket& operator=(const TZorvakClientSocket&) = delete;

  virtual void Connect();
  virtual void Disconnect();

  // Bytes sent, or -1 when the socket would block past the timeout or is not connected.
  long SocketSend(const char* buffer, std::size_t length);
  // With length -1 the number of bytes waiting; otherwise one receive.
  long SocketRecv(char* buffer, long length);
  // Sends in chunks of at most 1024 bytes, calling OnProgress after each one.
  std::size_t SendString(std::string_view text);
  // Everything that arrives until the reply is complete: for a datagram, one datagram; for a
  // stream, when the protocol says so (see ReplyComplete) or after the quiet time without a byte.
  // The whole reply takes at most the timeout ("Socket timeout." when the peer is still sending)
  // and at most MaxReplyBytes, each line at most MaxLineBytes (a socket error when longer).
  std::string ReadAvailable();
  // ReadAvailable once something arrived; empty when nothing came within the timeout, which
  // bounds the whole reply.
  std::string ReadWithTimeout();
  std::string ReadWithTimeout(int timeoutMs);
  // ReadWithTimeout; nothing raises "Socket timeout.".
  std::string ReadReply();
  // Whether the leading decimal code of the reply (first line) is one of `allowed`.
  bool CheckReply(std::initializer_list<std::uint16_t> allowed);
  // Sends the command (CRLF added) and checks the reply; a code not allowed or a short send raises
  // a socket error with the socket log. An empty command returns false. A secret command shows in
  // the socket log as kMaskedCommand.
  bool SendCommand(std::string_view command, std::initializer_list<std::uint16_t> allowed,
                   bool secret = false);

  const std::string& Host() const { return host_; }
  std::uint16_t Port() const { return port_; }
  bool Connected() const { return connected_; }
  const sockaddr_in& Address() const { return address_; }
  const std::string& SocketLog() const { return socketLog_; }
  const std::string& ReplyLog() const { return replyLog_; }
  int Timeout() const { return timeoutMs_; }

  TErrorEvent OnError;
  TProgressEvent OnProgress;
  bool SilentErrors = false;
  // Silence after which a reply without a protocol end counts as complete.
  int QuietTime = 1000;
  // The longest time one SendString may take as a whole, in ms (0: each wait for the peer to
  // take more bytes has the timeout, with no bound on the whole).
  int MaxSendTime = 0;
  // The longest reply, and the longest line of one (0: lines are not counted).
  std::size_t MaxReplyBytes = 65536;
  std::size_t MaxLineBytes = 0;

 protected:
  // Composes the error text, tells OnError, cuts the text and raises it (or aborts silently).
  [[noreturn]] void RaiseSocketError(const std::string& message);
  // Whether the bytes read so far make a whole reply. The base socket knows no protocol: false.
  virtual bool ReplyComplete(std::string_view received) const;

 private:
  bool WaitFor(short events, int timeoutMs);
  // ReadAvailable with the end of the whole reply given.
  std::string ReadUntil(std::chrono::steady_clock::time_point deadline);
  // Raises when the reply read so far is longer than the bounds allow.
  void CheckReplyBounds(std::string_view reply, std::size_t newBytes);
  // Appends to the socket log within kSocketLogLimit.
  void AppendToSocketLog(std::string_view text);
  long SendChunk(const char* buffer, std::size_t length, bool more);
  void CloseHandle() noexcept;

  sockaddr_in address_{};
  std::string host_;
  std::uint16_t port_;
  int socketType_;
  int timeoutMs_;
  bool connected_ = false;
  int handle_ = -1;
  std::string socketLog_;
  std::string replyLog_;
  // The end of the SendString under way, when it has one.
  std::optional<std::chrono::steady_clock::time_point> sendDeadline_;
};

// The SMTP client: Connect expects the 220 greeting; a reply is complete at its last line
// ("NNN text" without a hyphen after the code).
class TZorvakClientSMTP final : public TZorvakClientSocket {
 public:
  TZorvakClientSMTP(std::string host, int timeoutMs, bool stream, std::uint16_t port);
  void Connect() override;

 protected:
  bool ReplyComplete(std::string_view received) const override;
};

// Whether `received` ends with the last line of an SMTP reply.
bool SMTPReplyComplete(std::string_view received);

}  // namespace veldorin::crash
