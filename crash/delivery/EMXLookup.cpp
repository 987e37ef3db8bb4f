/*
 * Finds the mail exchangers of an address's domain by asking DNS servers directly over UDP.
 * GetMXServers takes the domain from MailDomain and the servers from the resolver configuration,
 * and builds a query with a fresh random id for each try. ParseMXReply checks each datagram,
 * reading names with ReadDNSName, and keeps only the MX records of an error-free answer with that
 * id. One deadline covers the whole lookup and is split among servers and tries. The first server
 * that yields any exchanger ends the lookup; when none does, a socket error is thrown.
 */
#include "crash/delivery/EMXLookup.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "crash/core/ECore.h"
#include "crash/delivery/ESockets.h"

namespace veldorin::crash {

namespace {

// Record type MX, class IN, the fixed 12-byte header, the longest name in bytes, and a cap on the
// compression pointers followed within one name.
constexpr std::uint16_t kTypeMX = 15;
constexpr std::uint16_t kClassIN = 1;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxName = 255;
constexpr int kMaxJumps = 127;

// Reads the big-endian 16-bit value at `at`; every caller first checks that both bytes are there.
std::uint16_t Word(std::string_view packet, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(packet[at]) << 8) |
                                    static_cast<unsigned char>(packet[at + 1]));
}

void PutWord(std::string& packet, std::uint16_t value) {
  packet += static_cast<char>(value >> 8);
  packet += static_cast<char>(value & 0xFF);
}

std::string LowerAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string_view WithoutFinalDot(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  return name;
}

// A fresh random id for each try means a late reply to an earlier try fails the id check.
std::uint16_t NewQueryId() {
  std::random_device rd;
  return static_cast<std::uint16_t>(rd() & 0xFFFF);
}

}  // namespace

std::vector<TDNSServer> GetDNSServers(const std::string& resolvConf, const std::string& fallback) {
  std::vector<TDNSServer> servers;
  std::ifstream in(resolvConf);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string keyword, address;
    // Lines other than "nameserver <address>" are skipped, and so is a missing file, which leaves
    // only the fallback.
    if (!(words >> keyword >> address) || keyword != "nameserver") continue;
    in_addr parsed{};
    // inet_pton with AF_INET accepts only dotted IPv4 addresses, so IPv6 nameserver lines are
    // skipped.
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1 || address == "0.0.0.0") continue;
    servers.push_back({address, 53});
  }
  if (!fallback.empty()) servers.push_back({fallback, 53});
  return servers;
}

std::string BuildMXQuery(std::string_view domain, std::uint16_t id) {
  domain = WithoutFinalDot(domain);
  // 253 is the longest name as text without its final dot.
  if (domain.empty() || domain.size() > 253) return {};
  std::string packet;
  PutWord(packet, id);
  PutWord(packet, 0x0100);  // recursion desired
  // Then one question, and zero answer, authority and additional records.
  PutWord(packet, 1);
  PutWord(packet, 0);
  PutWord(packet, 0);
  PutWord(packet, 0);
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = domain.find('.', start);
    const std::string_view label =
        domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Each label gets a length byte: "mail.example" becomes 4 mail 7 example 0. An empty label
    // (from "a..b" or a leading dot) or a label over 63 bytes makes the whole query empty.
    if (label.empty() || label.size() > 63) return {};
    packet += static_cast<char>(label.size());
    packet += label;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  packet += '\0';
  PutWord(packet, kTypeMX);
  PutWord(packet, kClassIN);
  return packet;
}

bool ReadDNSName(std::string_view packet, std::size_t& pos, std::string& name) {
  name.clear();
  std::size_t p = pos;
  std::size_t after = 0;
  int jumps = 0;
  for (;;) {
    if (p >= packet.size()) return false;
    const auto len = static_cast<unsigned char>(packet[p]);
    // A byte with both top bits set starts a two-byte pointer whose low 14 bits are an offset in
    // the packet: C0 0C points to offset 12, the question's name.
    if ((len & 0xC0) == 0xC0) {
      if (p + 1 >= packet.size()) return false;
      const std::size_t target = ((len & 0x3Fu) << 8) | static_cast<unsigned char>(packet[p + 1]);
      // Only pointers to earlier bytes: a reply cannot send the reader round in a loop.
      if (target >= p || ++jumps > kMaxJumps) return false;
      // The caller's position continues after the first pointer, not after the bytes it jumped to.
      if (jumps == 1) after = p + 2;
      p = target;
      continue;
    }
    if (len & 0xC0) return false;  // label types of no use here
    if (len == 0) {
      ++p;
      break;
    }
    if (p + 1 + len > packet.size()) return false;
    // Each label is followed by a dot, removed once at the end; the 255-byte limit counts those
    // dots.
    name.append(packet.substr(p + 1, len)).append(".");
    if (name.size() > kMaxName) return false;
    p += 1 + len;
  }
  if (!name.empty()) name.pop_back();
  // Example: a name at offset 12 spelled 7 example 3 com 0 gives "example.com" and pos 25; the
  // pointer C0 0C at offset 40 gives the same name and pos 42.
  pos = jumps > 0 ? after : p;
  return true;
}

std::vector<TMXRecord> ParseMXReply(std::string_view reply, std::uint16_t id,
                                    std::string_view domain) {
  if (reply.size() < kHeaderSize || Word(reply, 0) != id) return {};
  const std::uint16_t flags = Word(reply, 2);
  // QR (0x8000) marks a reply and TC (0x0200) a truncated one; the opcode sits in bits 11–14 and
  // the response code in the low four bits, so NXDOMAIN (3) yields no records.
  const bool isReply = flags & 0x8000, truncated = flags & 0x0200;
  const unsigned opcode = (flags >> 11) & 0x0F, rcode = flags & 0x0F;
  // Word 4 counts the questions, and the reply must repeat exactly one.
  if (!isReply || truncated || opcode != 0 || rcode != 0 || Word(reply, 4) != 1) return {};
  const std::uint16_t answers = Word(reply, 6);

  std::size_t pos = kHeaderSize;
  std::string name;
  // The echoed question must name the asked domain, compared ignoring case and a final dot, with
  // type MX and class IN.
  if (!ReadDNSName(reply, pos, name) ||
      LowerAscii(name) != LowerAscii(WithoutFinalDot(domain)) || pos + 4 > reply.size() ||
      Word(reply, pos) != kTypeMX || Word(reply, pos + 2) != kClassIN)
    return {};
  pos += 4;

  std::vector<TMXRecord> records;
  for (std::uint16_t i = 0; i < answers; ++i) {
    if (!ReadDNSName(reply, pos, name) || pos + 10 > reply.size()) return {};
    const std::uint16_t type = Word(reply, pos), klass = Word(reply, pos + 2);
    // Each record is a name, type, class and a four-byte TTL, then the data length at offset 8 and
    // the data at offset 10.
    const std::size_t length = Word(reply, pos + 8), data = pos + 10;
    if (data + length > reply.size()) return {};
    pos = data + length;
    if (type != kTypeMX || klass != kClassIN) continue;  // a CNAME on the way, for example
    // An MX record holds a two-byte preference and at least one byte of name.
    if (length < 3) return {};
    // The exchange's own labels must lie inside the record; its pointers may point back anywhere.
    std::size_t at = data + 2;
    TMXRecord record{Word(reply, data), {}};
    if (!ReadDNSName(reply.substr(0, data + length), at, record.Exchange)) return {};
    // An empty exchange (".") says the domain takes no mail.
    if (!record.Exchange.empty()) records.push_back(std::move(record));
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const TMXRecord& a, const TMXRecord& b) { return a.Preference < b.Preference; });
  return records;
}

std::string MailDomain(std::string_view address) {
  const auto at = address.find('@');
  if (at != std::string_view::npos) address.remove_prefix(at + 1);
  // "Name <user@domain>" ends the domain at the bracket.
  return Trim(address.substr(0, address.find_first_of(">")));
}

std::vector<std::string> GetMXServers(std::string_view address, int timeoutMs,
                                      const std::vector<TDNSServer>& servers, const TDNSAsking& asking) {
  const std::string domain = MailDomain(address);
  // An empty list rereads the resolver configuration on every call.
  const std::vector<TDNSServer> list = servers.empty() ? GetDNSServers() : servers;
  // One deadline for the whole lookup: each server gets an equal share of what is left, so
  // silent servers ahead of a live one cannot stretch it past its bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::string> exchangers;
  for (std::size_t index = 0; index < list.size(); ++index) {
    const TDNSServer& server = list[index];
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    // Example: 9000 ms and three servers give the first server 3000 ms. A server that gives up
    // early leaves more time for the later ones, which split what remains.
    const auto serverEnd = now + (deadline - now) / static_cast<int>(list.size() - index);
    if (asking) asking(server);
    for (int attempt = 0; attempt < 3 && exchangers.empty(); ++attempt) {
      const long left = std::chrono::duration_cast<std::chrono::milliseconds>(serverEnd - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      // Three tries share the server's time, the later ones a little longer.
      const int tryTime = static_cast<int>(std::max(1L, std::min(left, left / (3 - attempt) + attempt * 100L)));
      const std::uint16_t id = NewQueryId();
      const std::string query = BuildMXQuery(domain, id);
      // An invalid domain sends no query at all, so the lookup ends in the exception.
      if (query.empty()) break;
      try {
        TZorvakClientSocket socket(server.Address, tryTime, false, server.Port);
        socket.Connect();
        // A short send counts as a failed try and moves on to the next attempt.
        if (socket.SendString(query) != query.size()) continue;
        // Datagrams that answer another query (a wrong id) are dropped while the time lasts.
        const auto tryEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(tryTime);
        for (;;) {
          const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                                tryEnd - std::chrono::steady_clock::now()).count();
          if (wait <= 0) break;
          const std::string reply = socket.ReadWithTimeout(static_cast<int>(wait));
          if (reply.empty()) break;
          for (TMXRecord& r : ParseMXReply(reply, id, domain))
            exchangers.push_back(std::move(r.Exchange));
          // A reply with this id ends the try even when it has no records, such as an error
          // answer; the next try asks again.
          if (!exchangers.empty() || (reply.size() >= 2 && Word(reply, 0) == id)) break;
        }
      } catch (const EZorvakSocketError&) {
        // A server that refuses (an ICMP answer) or cannot be reached: the next try or server.
      }
    }
    if (!exchangers.empty()) return exchangers;
  }
  // Reached when every server has been tried, or the deadline has passed, with no exchanger found.
  throw EZorvakSocketError("Cannot resolve the \"" + domain + "\" MX record.");
}

std::string GetMXServer(std::string_view address, int timeoutMs,
                        const std::vector<TDNSServer>& servers) {
  // GetMXServers returns only a non-empty list and throws otherwise, so there is always a first
  // element.
  return GetMXServers(address, timeoutMs, servers, {}).front();
}

}  // namespace veldorin::crash
