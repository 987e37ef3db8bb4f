// URLs of the web delivery: the parts of a URL, the program's own URL form that carries the port
// after the path, and the encoding of form names and values. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veldorin::crash {

// What each road keeps unencoded besides letters and digits: form names and values nothing, a
// mail link's subject and body the hyphen, a MIME parameter RFC 5987's attr-char.
inline constexpr std::string_view kFormFieldKept = "";
inline constexpr std::string_view kMailtoKept = "-";
inline constexpr std::string_view kMIMEParameterKept = "!#$&+-.^_`|~";

struct TURLParts {
  std::string scheme;
  std::string user;
  std::string password;
  std::string host;
  uint16_t port = 0;  // 0: not given
  std::string path;   // without the leading and the final '/'
};

// Splits "scheme://user:password@host/path:port" (the form BuildURL writes) as well as the usual
// "scheme://user:password@host:port/path". False when a port is not a number.
bool SplitURL(std::string_view url, TURLParts& parts);

// Appends ":port" (when not 0) at the end of the text and inserts "user:password@" after "://"
// (or in front) when a user or a password is given.
std::string BuildURL(std::string_view url, std::string_view user, std::string_view password, uint16_t port);

// Percent-encoding: ASCII letters and digits and the bytes of `kept` pass; every other byte
// becomes '%' and two upper-case hexadecimal digits.
std::string URLEncode(std::string_view text, std::string_view kept = kFormFieldKept);

}  // namespace veldorin::crash
