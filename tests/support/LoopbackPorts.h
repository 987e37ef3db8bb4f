// Loopback ports for the peers tests start: a port that was free a moment ago, and whether
// (or once) a server accepts connections on it.
#pragma once
#include <sys/socket.h>

namespace veldorin::test {

// A port on 127.0.0.1 of the socket type (SOCK_STREAM or SOCK_DGRAM) that was free a moment ago;
// a UDP port is free for TCP too.
int FreeLoopbackPort(int type = SOCK_STREAM);
// A TCP server accepts connections on 127.0.0.1:port.
bool PortAccepts(int port);
// Waits up to `ms` milliseconds for a TCP server on the port.
bool WaitForListening(int port, int ms = 5000);

}  // namespace veldorin::test
