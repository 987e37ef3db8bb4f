#include "crash/delivery/EURL.h"

#include <cctype>

namespace veldorin::crash {

namespace {

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

bool AllNameChars(std::string_view text) {
  for (char c : text)
    if (!IsNameChar(c)) return false;
  return true;
}

// A decimal port of 1 to 5 digits up to 65535.
bool ParsePort(std::string_view text, uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

bool SplitURL(std::string_view url, TURLParts& parts) {
  parts = TURLParts{};
  std::string text(TrimView(url));
  if (text.empty() || text.back() != '/') text += '/';

  std::string_view rest(text);
  if (const auto sep = rest.find("://"); sep != std::string_view::npos && sep > 0 && AllNameChars(rest.substr(0, sep))) {
    parts.scheme = std::string(rest.substr(0, sep));
    rest.remove_prefix(sep + 3);
  }

  // The port the program's own form writes after the path: ":digits" before the final '/'.
  std::string body(rest);
  bool endPort = false;
  if (const auto colon = body.rfind(':'); colon != std::string::npos) {
    const std::string_view tail = std::string_view(body).substr(colon + 1, body.size() - 1 - (colon + 1));
    if (tail.find_first_of("/@]") == std::string_view::npos) {
      if (!ParsePort(tail, parts.port)) return false;
      body.erase(colon, tail.size() + 1);
      endPort = true;
    }
  }

  const auto slash = body.find('/');
  std::string_view authority = std::string_view(body).substr(0, slash);
  std::string_view path = std::string_view(body).substr(slash + 1);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);

  // User and password only when an '@' comes before the path.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view info = authority.substr(0, at);
    const auto colon = info.find(':');
    parts.user = std::string(info.substr(0, colon));
    if (colon != std::string_view::npos) parts.password = std::string(info.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }

  // A port written between host and path.
  std::string_view host = authority;
  const auto bracket = host.rfind(']');
  if (const auto colon = host.rfind(':');
      colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    uint16_t port = 0;
    const std::string_view portText = host.substr(colon + 1);
    if (!portText.empty() && !ParsePort(portText, port)) return false;
    if (!endPort) parts.port = port;
    host = host.substr(0, colon);
  }
  const bool literal6 = host.size() > 2 && host.front() == '[' && host.back() == ']';
  if (literal6 || AllNameChars(host)) {
    parts.host = std::string(literal6 ? host.substr(1, host.size() - 2) : host);
    parts.path = std::string(path);
  } else {
    // Not a host name: everything is the path.
    std::string_view all(body);
    if (!all.empty() && all.back() == '/') all.remove_suffix(1);
    parts.path = std::string(all);
  }
  return true;
}

std::string BuildURL(std::string_view url, std::string_view user, std::string_view password, uint16_t port) {
  std::string result(url);
  if (port != 0) result += ":" + std::to_string(port);
  if (!user.empty() || !password.empty()) {
    const std::string login = std::string(user) + ":" + std::string(password) + "@";
    const auto sep = result.find("://");
    result.insert(sep == std::string::npos ? 0 : sep + 3, login);
  }
  return result;
}

std::string URLEncode(std::string_view text, std::string_view kept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // ASCII only: isalnum would follow the locale and pass raw 8-bit letters.
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
        kept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace veldorin::crash
