/*
 * Implements a blocking IPv4 client socket on top of a non-blocking descriptor: every wait goes
 * through poll with a deadline, so connect, send and receive are each bounded by the timeout.
 * Connect resolves the host, connects and starts the socket log; SendCommand sends a line through
 * SendString and SendChunk, logs it and reads the reply through ReadWithTimeout and ReadUntil,
 * which grows the reply log until ReplyComplete, the quiet time, a close or the deadline ends it.
 * Every failure goes through RaiseSocketError, which merges the message with both logs. The SMTP
 * subclass sets reply bounds, requires the 220 greeting and ends a reply at its last SMTP line.
 */
#include "crash/delivery/ESockets.h"

#include "crash/delivery/EDeliveryLimits.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <memory>
#include <optional>

namespace veldorin::crash {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string ErrorText(int error) { return std::strerror(error); }

struct AddrInfoFree {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

// A sent command longer than this shows in the socket log by its start and its length.
constexpr std::size_t kLoggedCommandLimit = 1024;

// Clamped to 0 because poll treats a negative timeout as an infinite wait.
int RemainingMs(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// Example: a NUL byte becomes "\x00" and DEL becomes "\x7F", while tab, CR, LF and bytes 0x80 and
// up pass unchanged.
std::string EscapePeerText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\t' && c != '\r' && c != '\n') || b == 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string ComposeSocketErrorText(const std::string& message, const std::string& replyLog,
                                   const std::string& socketLog) {
  // Normal case: the message does not contain the socket log, so both logs are appended after it.
  if (socketLog.empty() || message.find(socketLog) == std::string::npos)
    return message + "\r\n\r\nError log:\r\n" + replyLog + "\r\n\r\nSocket log:\r\n" + socketLog;
  // SendCommand passes the socket log itself as the message, so the message is placed as the
  // socket log, with the reply log shown first, instead of repeating it.
  if (message.starts_with(socketLog))
    return "Error log:\r\n" + replyLog + "\r\n\r\nSocket log:\r\n" + message;
  return message + "\r\n\r\nError log:\r\n" + replyLog;
}

// address_ stays zero apart from its family until Connect fills it from the resolver.
TZorvakClientSocket::TZorvakClientSocket(std::string host, int timeoutMs, bool stream,
                                         std::uint16_t port)
    : host_(std::move(host)),
      port_(port),
      socketType_(stream ? SOCK_STREAM : SOCK_DGRAM),
      timeoutMs_(timeoutMs) {
  address_.sin_family = AF_INET;
}

TZorvakClientSocket::~TZorvakClientSocket() {
  try {
    // Disconnect can raise when close fails; it has already marked the handle as -1, so the
    // CloseHandle below does nothing more.
    if (connected_) Disconnect();
  } catch (...) {
    // A close that fails on the way out has nobody left to tell.
  }
  CloseHandle();
}

void TZorvakClientSocket::CloseHandle() noexcept {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
  connected_ = false;
}

void TZorvakClientSocket::Connect() {
  if (connected_) return;
  CloseHandle();
  // The descriptor is non-blocking so that connect, send and recv never hang; each wait is done
  // with poll and a timeout.
  handle_ = ::socket(AF_INET, socketType_ | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (handle_ < 0) RaiseSocketError("Invalid socket: \"" + ErrorText(errno) + "\".");

  // A host that does not resolve is an error: connecting to 0.0.0.0 would reach this machine.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = socketType_;
  addrinfo* found = nullptr;
  // With AF_INET in the hints, the first result is a sockaddr_in, which is why its bytes can be
  // copied into address_.
  const int rc = ::getaddrinfo(host_.c_str(), nullptr, &hints, &found);
  std::unique_ptr<addrinfo, AddrInfoFree> info(found);
  if (rc != 0 || !info) {
    CloseHandle();
    RaiseSocketError("Connection error: \"" + host_ + ": " +
                     (rc == EAI_SYSTEM ? ErrorText(errno) : std::string(gai_strerror(rc))) + "\"");
  }
  std::memcpy(&address_, info->ai_addr, sizeof address_);
  address_.sin_port = htons(port_);

  int error = 0;
  if (::connect(handle_, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      // ETIMEDOUT is preset so that a poll that times out reports a timeout; when the socket
      // becomes writable, SO_ERROR replaces it with the real result, 0 on success.
      error = ETIMEDOUT;
      if (WaitFor(POLLOUT, timeoutMs_)) {
        socklen_t len = sizeof error;
        if (::getsockopt(handle_, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
      }
    }
  }
  if (error != 0) {
    CloseHandle();
    RaiseSocketError("Connection error: \"" + ErrorText(error) + " (" + host_ + " port " +
                     std::to_string(port_) + ")\"");
  }
  connected_ = true;
  // sin_addr is in network byte order, so its four bytes read in order give the dotted address.
  const auto* b = reinterpret_cast<const unsigned char*>(&address_.sin_addr);
  socketLog_ = "Connected to " + std::to_string(b[0]) + "." + std::to_string(b[1]) + "." +
               std::to_string(b[2]) + "." + std::to_string(b[3]) + " port " +
               std::to_string(port_) + "\r\n";
  replyLog_.clear();
}

void TZorvakClientSocket::Disconnect() {
  // State is cleared before close so that, if close raises, the object is already disconnected and
  // the destructor will not close the handle again.
  const int handle = handle_;
  handle_ = -1;
  connected_ = false;
  address_ = {};
  address_.sin_family = AF_INET;
  socketLog_.clear();
  replyLog_.clear();
  if (handle >= 0 && ::close(handle) != 0)
    RaiseSocketError("Cannot close the socket: \"" + ErrorText(errno) + "\"");
}

// Returns true for any event poll reports, including error or hang-up, so the following send or
// recv surfaces the actual error; EINTR retries with only the time left.
bool TZorvakClientSocket::WaitFor(short events, int timeoutMs) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p{handle_, events, 0};
    const int n = ::poll(&p, 1, RemainingMs(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

long TZorvakClientSocket::SocketSend(const char* buffer, std::size_t length) {
  return SendChunk(buffer, length, false);
}

long TZorvakClientSocket::SendChunk(const char* buffer, std::size_t length, bool more) {
  if (!connected_) return -1;
  // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a signal.
  const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::send(handle_, buffer + done, length - done, flags);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      // A peer that takes the bytes slowly has the time of the whole text, no more.
      const int wait = sendDeadline_ ? std::min(timeoutMs_, RemainingMs(*sendDeadline_)) : timeoutMs_;
      if (wait > 0 && WaitFor(POLLOUT, wait)) continue;
      error = ETIMEDOUT;
    }
    // The logs stay for the error text; the connection is gone.
    CloseHandle();
    RaiseSocketError("Error into \"send\": \"" + ErrorText(error) + "\"");
  }
  // The reply log holds only bytes received since the last send, so a send starts it anew.
  replyLog_.clear();
  return static_cast<long>(done);
}

long TZorvakClientSocket::SocketRecv(char* buffer, long length) {
  if (!connected_) return -1;
  if (length == -1) {
    int waiting = 0;
    // FIONREAD reports how many bytes can be read now without blocking.
    if (::ioctl(handle_, FIONREAD, &waiting) != 0) return -1;
    return waiting;
  }
  for (;;) {
    const ssize_t n = ::recv(handle_, buffer, static_cast<std::size_t>(length), MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    const int error = errno;
    if (error == EINTR) continue;
    // EAGAIN returns -1 meaning nothing is waiting now; ReadUntil then decides whether to wait or
    // stop.
    if (error == EAGAIN || error == EWOULDBLOCK) return -1;
    CloseHandle();
    RaiseSocketError("Error into \"recv\": \"" + ErrorText(error) + "\"");
  }
}

std::size_t TZorvakClientSocket::SendString(std::string_view text) {
  constexpr std::size_t kChunk = 1024;
  std::size_t sent = 0;
  sendDeadline_.reset();
  if (MaxSendTime > 0) sendDeadline_ = SteadyClock::now() + std::chrono::milliseconds(MaxSendTime);
  // The guard clears the deadline on every exit, including an exception from SendChunk, so a later
  // plain SocketSend is not bound by it.
  struct TDeadlineEnd {
    std::optional<SteadyClock::time_point>& deadline;
    ~TDeadlineEnd() { deadline.reset(); }
  } end{sendDeadline_};
  while (sent < text.size()) {
    const std::size_t len = std::min(kChunk, text.size() - sent);
    // The chunks keep the progress moving; MSG_MORE lets the kernel send them as full segments.
    const long n = SendChunk(text.data() + sent, len, sent + len < text.size());
    // SendChunk returns -1 only when not connected; the caller sees the short count.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
    if (OnProgress)
      OnProgress(*this, static_cast<std::int64_t>(sent) + 1, static_cast<std::int64_t>(text.size()));
  }
  return sent;
}

std::string TZorvakClientSocket::ReadAvailable() {
  return ReadUntil(SteadyClock::now() + std::chrono::milliseconds(timeoutMs_));
}

void TZorvakClientSocket::AppendToSocketLog(std::string_view text) {
  static constexpr std::string_view kCut = "...";
  if (socketLog_.size() >= kSocketLogLimit) return;
  // The text is appended whole while the log stays within the limit minus the three-dot marker;
  // otherwise it is cut to fill up to that point and "..." marks the end, after which the early
  // return above ignores every later call.
  if (socketLog_.size() + text.size() <= kSocketLogLimit - kCut.size()) {
    socketLog_ += text;
    return;
  }
  socketLog_ += text.substr(0, kSocketLogLimit - kCut.size() - std::min(socketLog_.size(), kSocketLogLimit - kCut.size()));
  socketLog_ += kCut;
}

void TZorvakClientSocket::CheckReplyBounds(std::string_view reply, std::size_t newBytes) {
  if (MaxLineBytes != 0) {
    // Only the lines the new bytes reach can have grown.
    const std::size_t from = reply.size() - newBytes;
    std::size_t start = 0;
    if (const auto nl = from == 0 ? std::string_view::npos : reply.rfind('\n', from - 1); nl != std::string_view::npos)
      start = nl + 1;
    while (start < reply.size()) {
      const std::size_t end = reply.find('\n', start);
      // A line's length includes its '\n'; example: for "250-a\r\n25" with 2 new bytes, from is 7,
      // the '\n' at 6 gives start 7, and only the line "25" (length 2) is checked.
      const std::size_t length = (end == std::string_view::npos ? reply.size() : end + 1) - start;
      if (length > MaxLineBytes)
        RaiseSocketError("Error into \"recv\": \"A reply line is longer than " + std::to_string(MaxLineBytes) +
                         " bytes.\"");
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  if (reply.size() > MaxReplyBytes)
    RaiseSocketError("Error into \"recv\": \"The reply is longer than " + std::to_string(MaxReplyBytes) +
                     " bytes.\"");
}

std::string TZorvakClientSocket::ReadUntil(SteadyClock::time_point deadline) {
  // The reply is read into the reply log (bytes since the last send; for a datagram socket the
  // last datagram), the socket log keeps a bounded copy, and the caller gets this reply's part.
  if (socketType_ == SOCK_DGRAM) replyLog_.clear();
  const std::size_t start = replyLog_.size();
  const auto reply = [&] { return std::string_view(replyLog_).substr(start); };
  char buffer[65536];
  for (;;) {
    bool closed = false;
    for (;;) {
      // One byte more than a stream reply may hold shows a reply that is too long.
      const std::size_t room =
          socketType_ == SOCK_DGRAM ? sizeof buffer
                                    : std::min(sizeof buffer, MaxReplyBytes + 1 - std::min(MaxReplyBytes, reply().size()));
      const long n = SocketRecv(buffer, static_cast<long>(room));
      if (n < 0) break;
      // A zero-length recv on a stream means the peer closed; a zero-length datagram is kept as a
      // reply.
      if (n == 0 && socketType_ == SOCK_STREAM) {
        closed = true;
        break;
      }
      const std::string_view got(buffer, static_cast<std::size_t>(n));
      replyLog_ += got;
      AppendToSocketLog(got);
      if (socketType_ == SOCK_DGRAM) return std::string(reply());
      CheckReplyBounds(reply(), got.size());
    }
    // After a close, the bytes already read are returned as the reply; a close before any byte of
    // this reply raises.
    if (closed) {
      CloseHandle();
      if (reply().empty())
        RaiseSocketError("Error into \"recv\": \"Connection closed by " + host_ + "\"");
      return std::string(reply());
    }
    // An empty reply returns at once so that ReadWithTimeout can go back to waiting within its own
    // deadline.
    if (reply().empty() || ReplyComplete(reply())) return std::string(reply());
    // A peer that keeps sending a reply without its end has the reply's time, no more.
    const int left = RemainingMs(deadline);
    if (left <= 0) RaiseSocketError("Socket timeout.");
    // The wait is the shorter of the quiet time and the time left; example: QuietTime 1000 and 400
    // ms left wait 400 ms, and silence then raises a timeout, whereas with 5000 ms left one quiet
    // second returns the partial reply.
    if (!WaitFor(POLLIN, std::min(QuietTime, left))) {
      if (QuietTime < left) return std::string(reply());
      RaiseSocketError("Socket timeout.");
    }
  }
}

// With no protocol end, a base stream reply ends only by the quiet time, a close or the deadline.
bool TZorvakClientSocket::ReplyComplete(std::string_view) const { return false; }

std::string TZorvakClientSocket::ReadWithTimeout() { return ReadWithTimeout(timeoutMs_); }

// The same deadline bounds both the wait for a first byte and ReadUntil, so the whole reply fits
// within timeoutMs; a wake-up that brought no bytes loops within the time that is left.
std::string TZorvakClientSocket::ReadWithTimeout(int timeoutMs) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (!connected_) return {};
    const int left = RemainingMs(deadline);
    if (left <= 0 || !WaitFor(POLLIN, left)) return {};
    std::string reply = ReadUntil(deadline);
    if (!reply.empty()) return reply;
  }
}

std::string TZorvakClientSocket::ReadReply() {
  std::string reply = ReadWithTimeout();
  if (reply.empty()) RaiseSocketError("Socket timeout.");
  return reply;
}

bool TZorvakClientSocket::CheckReply(std::initializer_list<std::uint16_t> allowed) {
  const std::string reply = ReadReply();
  std::size_t digits = 0;
  // At most five digits are parsed, so stoi cannot overflow; example: "250 OK" gives 250, and "354
  // go" is accepted only when 354 is allowed.
  while (digits < reply.size() && digits < 5 && reply[digits] >= '0' && reply[digits] <= '9')
    ++digits;
  if (digits == 0) return false;
  const int code = std::stoi(reply.substr(0, digits));
  for (std::uint16_t a : allowed)
    if (a == code) return true;
  return false;
}

bool TZorvakClientSocket::SendCommand(std::string_view command,
                                      std::initializer_list<std::uint16_t> allowed, bool secret) {
  if (command.empty()) return false;
  // A DATA block already ends with its line break and runs to megabytes: no copy of it is made.
  std::string withBreak;
  // The line break is added only when missing, so a DATA block ending in CR LF is sent from the
  // caller's buffer without a copy.
  if (!command.ends_with("\r\n")) withBreak = std::string(command) + "\r\n";
  const std::string_view line = withBreak.empty() ? command : std::string_view(withBreak);
  if (SendString(line) != line.size()) RaiseSocketError(socketLog_);
  if (secret) {
    AppendToSocketLog(std::string(kMaskedCommand) + "\r\n");
  } else if (line.size() > kLoggedCommandLimit) {
    // A DATA block runs to megabytes: its start tells enough.
    AppendToSocketLog(line.substr(0, kLoggedCommandLimit));
    AppendToSocketLog("... (" + std::to_string(line.size()) + " bytes)\r\n");
  } else {
    AppendToSocketLog(line);
  }
  // Cleared again so the reply read next and any error text show only this command's reply.
  replyLog_.clear();
  if (!CheckReply(allowed)) RaiseSocketError(socketLog_);
  return true;
}

void TZorvakClientSocket::RaiseSocketError(const std::string& message) {
  std::string text = EscapePeerText(ComposeSocketErrorText(message, replyLog_, socketLog_));
  // OnError gets the whole escaped text before it is cut to kSocketErrorTextLimit.
  if (OnError) OnError(*this, -1, text);
  if (text.size() > kSocketErrorTextLimit) {
    text.resize(kSocketErrorTextLimit);
    text += "...";
  }
  // With SilentErrors, EAbort is thrown in place of EZorvakSocketError.
  if (SilentErrors) throw win::EAbort();
  throw EZorvakSocketError(text);
}

bool SMTPReplyComplete(std::string_view received) {
  // Examples: "250-a\r\n250 b\r\n" is complete, "250-a\r\n" is not (hyphen), "250\r\n" is, and
  // text without a final '\n' is not.
  if (!received.ends_with('\n')) return false;
  std::string_view body = received.substr(0, received.size() - 1);
  if (body.ends_with('\r')) body.remove_suffix(1);
  const auto start = body.rfind('\n');
  const std::string_view last = start == std::string_view::npos ? body : body.substr(start + 1);
  if (last.size() < 3) return false;
  for (int i = 0; i < 3; ++i)
    if (last[i] < '0' || last[i] > '9') return false;
  return last.size() == 3 || last[3] == ' ';
}

TZorvakClientSMTP::TZorvakClientSMTP(std::string host, int timeoutMs, bool stream, std::uint16_t port)
    : TZorvakClientSocket(std::move(host), timeoutMs, stream, port) {
  // The SMTP limits replace the base defaults of a 65536-byte reply and uncounted lines.
  MaxReplyBytes = kSMTPReplyLimit;
  MaxLineBytes = kSMTPReplyLineLimit;
}

void TZorvakClientSMTP::Connect() {
  TZorvakClientSocket::Connect();
  // Any greeting other than 220 raises with the socket log, which holds the server's greeting.
  if (!CheckReply({220})) RaiseSocketError(SocketLog());
}

bool TZorvakClientSMTP::ReplyComplete(std::string_view received) const {
  return SMTPReplyComplete(received);
}

}  // namespace veldorin::crash
