#include "tests/support/LoopbackPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace veldorin::test {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Binds a socket of the type to the port (0: any); returns the port bound, 0 when it is taken.
int BindLoopback(int type, int port) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a = Loopback(port);
  int bound = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    bound = ntohs(a.sin_port);
  }
  ::close(fd);
  return bound;
}

}  // namespace

int FreeLoopbackPort(int type) {
  // A UDP port is also asked free for TCP: a DNS server listens on both.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int port = BindLoopback(type, 0);
    if (type != SOCK_DGRAM || BindLoopback(SOCK_STREAM, port) == port) return port;
  }
  return BindLoopback(type, 0);
}

bool PortAccepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

bool WaitForListening(int port, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (PortAccepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return PortAccepts(port);
}

}  // namespace veldorin::test
