// The bounds of every exchange with a peer of the delivery: a mail server's reply, a DNS reply,
// a web or FTP transfer and the page it brings. A peer that trickles or floods ends the send
// with the road's own error instead of holding the sending thread, the global lock and memory.
#pragma once
#include <cstddef>

namespace veldorin::crash {

// What one send can take in all, per recipient: through a relay, the connection, the greeting
// and each command's reply kSMTPReplyTimeoutMs (eleven at most, with AUTH LOGIN) and the message
// kSMTPSendTimeoutMs. Straight to the recipient's exchangers, first the MX lookup,
// kMXLookupTimeoutMs however many DNS servers there are, then each exchanger in turn: one that
// cannot be reached costs its connection, kSMTPReplyTimeoutMs, and passes on to the next one, up to
// kMXExchangersTried of them; the first one reached takes the relay's bounds. The web road: kWebConnectTimeoutMs to connect and
// kWebTransferTimeoutMs for each transfer as a whole.

// One SMTP reply, as a whole.
inline constexpr int kSMTPReplyTimeoutMs = 30000;
// The MX lookup of one recipient, as a whole: every DNS server and every try.
inline constexpr int kMXLookupTimeoutMs = 30000;
// The exchangers of one recipient tried, lowest preference first.
inline constexpr std::size_t kMXExchangersTried = 5;
// One command sent to a mail server as a whole (the message's DATA block above all).
inline constexpr int kSMTPSendTimeoutMs = 300000;
// A reply line of SMTP is at most 512 bytes with its line break; a whole reply a few of them.
inline constexpr std::size_t kSMTPReplyLineLimit = 512;
inline constexpr std::size_t kSMTPReplyLimit = 4096;
// One web or FTP transfer, from the connection to the last byte of the answer.
inline constexpr int kWebTransferTimeoutMs = 300000;
// The connection to a web or FTP server.
inline constexpr int kWebConnectTimeoutMs = 60000;
// A page body (the tracker pages, an upload's answer) and the headers of one answer.
inline constexpr std::size_t kPageBodyLimit = 4u << 20;
inline constexpr std::size_t kPageHeadersLimit = 64u << 10;
// What a socket keeps in its socket log; a longer log ends with "...".
inline constexpr std::size_t kSocketLogLimit = 64u << 10;

// A time bound of the delivery. The tests of hostile peers shorten every bound to the
// milliseconds of VELDORIN_TEST_SEND_TIMEOUT_MS; without it the bound is as given.
int DeliveryTimeoutMs(int bound);

}  // namespace veldorin::crash
