#include "crash/delivery/ESockets.h"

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
#include <memory>

namespace veldorin::crash {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string ErrorText(int error) { return std::strerror(error); }

struct AddrInfoFree {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

int RemainingMs(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::string ComposeSocketErrorText(const std::string& message, const std::string& replyLog,
                                   const std::string& socketLog) {
  if (socketLog.empty() || message.find(socketLog) == std::string::npos)
    return message + "\r\n\r\nError log:\r\n" + replyLog + "\r\n\r\nSocket log:\r\n" + socketLog;
  if (message.starts_with(socketLog))
    return "Error log:\r\n" + replyLog + "\r\n\r\nSocket log:\r\n" + message;
  return message + "\r\n\r\nError log:\r\n" + replyLog;
}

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
  handle_ = ::socket(AF_INET, socketType_ | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (handle_ < 0) RaiseSocketError("Invalid socket: \"" + ErrorText(errno) + "\".");

  // A host that does not resolve is an error: connecting to 0.0.0.0 would reach this machine.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = socketType_;
  addrinfo* found = nullptr;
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
  const auto* b = reinterpret_cast<const unsigned char*>(&address_.sin_addr);
  socketLog_ = "Connected to " + std::to_string(b[0]) + "." + std::to_string(b[1]) + "." +
               std::to_string(b[2]) + "." + std::to_string(b[3]) + " port " +
               std::to_string(port_) + "\r\n";
  replyLog_.clear();
}

void TZorvakClientSocket::Disconnect() {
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
      if (WaitFor(POLLOUT, timeoutMs_)) continue;
      error = ETIMEDOUT;
    }
    // The logs stay for the error text; the connection is gone.
    CloseHandle();
    RaiseSocketError("Error into \"send\": \"" + ErrorText(error) + "\"");
  }
  replyLog_.clear();
  return static_cast<long>(done);
}

long TZorvakClientSocket::SocketRecv(char* buffer, long length) {
  if (!connected_) return -1;
  if (length == -1) {
    int waiting = 0;
    if (::ioctl(handle_, FIONREAD, &waiting) != 0) return -1;
    return waiting;
  }
  for (;;) {
    const ssize_t n = ::recv(handle_, buffer, static_cast<std::size_t>(length), MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) return -1;
    CloseHandle();
    RaiseSocketError("Error into \"recv\": \"" + ErrorText(error) + "\"");
  }
}

std::size_t TZorvakClientSocket::SendString(std::string_view text) {
  constexpr std::size_t kChunk = 1024;
  std::size_t sent = 0;
  while (sent < text.size()) {
    const std::size_t len = std::min(kChunk, text.size() - sent);
    // The chunks keep the progress moving; MSG_MORE lets the kernel send them as full segments.
    const long n = SendChunk(text.data() + sent, len, sent + len < text.size());
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
    if (OnProgress)
      OnProgress(*this, static_cast<std::int64_t>(sent) + 1, static_cast<std::int64_t>(text.size()));
  }
  return sent;
}

std::string TZorvakClientSocket::ReadAvailable() {
  std::string result;
  char buffer[65536];
  for (;;) {
    bool closed = false;
    for (;;) {
      const long n = SocketRecv(buffer, sizeof buffer);
      if (n < 0) break;
      if (n == 0 && socketType_ == SOCK_STREAM) {
        closed = true;
        break;
      }
      result.append(buffer, static_cast<std::size_t>(n));
      socketLog_.append(buffer, static_cast<std::size_t>(n));
      replyLog_.append(buffer, static_cast<std::size_t>(n));
      // One datagram is one whole reply.
      if (socketType_ == SOCK_DGRAM) return result;
    }
    if (closed) {
      CloseHandle();
      if (result.empty())
        RaiseSocketError("Error into \"recv\": \"Connection closed by " + host_ + "\"");
      return result;
    }
    if (result.empty() || ReplyComplete(result)) return result;
    if (!WaitFor(POLLIN, QuietTime)) return result;
  }
}

bool TZorvakClientSocket::ReplyComplete(std::string_view) const { return false; }

std::string TZorvakClientSocket::ReadWithTimeout() { return ReadWithTimeout(timeoutMs_); }

std::string TZorvakClientSocket::ReadWithTimeout(int timeoutMs) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (!connected_) return {};
    const int left = RemainingMs(deadline);
    if (left <= 0 || !WaitFor(POLLIN, left)) return {};
    std::string reply = ReadAvailable();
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
  if (!command.ends_with("\r\n")) withBreak = std::string(command) + "\r\n";
  const std::string_view line = withBreak.empty() ? command : std::string_view(withBreak);
  if (SendString(line) != line.size()) RaiseSocketError(socketLog_);
  if (secret)
    socketLog_.append(kMaskedCommand).append("\r\n");
  else
    socketLog_ += line;
  replyLog_.clear();
  if (!CheckReply(allowed)) RaiseSocketError(socketLog_);
  return true;
}

void TZorvakClientSocket::RaiseSocketError(const std::string& message) {
  std::string text = ComposeSocketErrorText(message, replyLog_, socketLog_);
  if (OnError) OnError(*this, -1, text);
  if (text.size() > kSocketErrorTextLimit) {
    text.resize(kSocketErrorTextLimit);
    text += "...";
  }
  if (SilentErrors) throw win::EAbort();
  throw EZorvakSocketError(text);
}

bool SMTPReplyComplete(std::string_view received) {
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

void TZorvakClientSMTP::Connect() {
  TZorvakClientSocket::Connect();
  if (!CheckReply({220})) RaiseSocketError(SocketLog());
}

bool TZorvakClientSMTP::ReplyComplete(std::string_view received) const {
  return SMTPReplyComplete(received);
}

}  // namespace veldorin::crash
