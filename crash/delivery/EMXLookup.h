// The MX lookup that finds a recipient domain's mail exchangers for direct delivery: one query
// over UDP to each DNS server in turn. The reply parser trusts nothing in the reply: the id, the
// question and every record's bounds are checked and compression pointers may only point back.
// Pure functions apart from the socket; any thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veldorin::crash {

struct TDNSServer {
  std::string Address;
  std::uint16_t Port = 53;
  friend bool operator==(const TDNSServer&, const TDNSServer&) = default;
};

// Asked last, after the machine's own servers.
inline constexpr const char* kFallbackDNSServer = "9.9.9.9";

// The IPv4 "nameserver" lines of the resolver configuration in file order ("0.0.0.0" skipped),
// then `fallback` when it is not empty.
std::vector<TDNSServer> GetDNSServers(const std::string& resolvConf = "/etc/resolv.conf",
                                      const std::string& fallback = kFallbackDNSServer);

// The query packet: header with `id` and recursion desired, one question for MX records of the
// domain (a trailing '.' adds nothing). Empty when the domain is no valid DNS name.
std::string BuildMXQuery(std::string_view domain, std::uint16_t id);

// Reads the (possibly compressed) name at `pos` of the packet. On success the name has no
// trailing '.' and `pos` lies after the first compression pointer, or after the terminating zero.
// False for a name running past the packet, a pointer that does not point back, or a name longer
// than 255 bytes.
bool ReadDNSName(std::string_view packet, std::size_t& pos, std::string& name);

struct TMXRecord {
  std::uint16_t Preference = 0;
  std::string Exchange;
  friend bool operator==(const TMXRecord&, const TMXRecord&) = default;
};

// The MX records of a reply to the query for `domain` with `id`, lowest preference first (equal
// preferences keep their order). Empty for anything but a whole, error-free answer to that
// question: wrong id, not a reply, truncated, an error code, another question, malformed records.
std::vector<TMXRecord> ParseMXReply(std::string_view reply, std::uint16_t id,
                                    std::string_view domain);

// The domain of an address: the text after the first '@' (up to a closing '>'), or the whole
// text without one.
std::string MailDomain(std::string_view address);

// Told which server the lookup asks now.
using TDNSAsking = std::function<void(const TDNSServer&)>;

// The exchangers of the address's domain, lowest preference first: each server in turn, up to
// three tries each. The whole lookup ends within timeoutMs: each server gets an equal share of
// the time still left, its tries a third of their server's time each, the later ones 100 ms more
// while it lasts. Raises EZorvakSocketError "Cannot resolve the "domain" MX record." when no
// server gives any. An empty server list means GetDNSServers().
std::vector<std::string> GetMXServers(std::string_view address, int timeoutMs,
                                      const std::vector<TDNSServer>& servers = {},
                                      const TDNSAsking& asking = {});
// The first of GetMXServers.
std::string GetMXServer(std::string_view address, int timeoutMs,
                        const std::vector<TDNSServer>& servers = {});

}  // namespace veldorin::crash
