// The last e-mail road: the desktop's "mailto:" handler opens a new mail with the address, the
// subject and the body (the user's text and the report) filled in (xdg-open). Failures are
// recorded as internal warning 4. Any thread.
#pragma once
#include <string>
#include <string_view>

namespace veldorin::crash {

inline constexpr const char* kMailtoHandlerProgram = "xdg-open";
inline constexpr int kMailtoWaitMs = 10000;
// The URL goes as one argument, which the system limits; the body is cut to keep under this.
inline constexpr std::size_t kMailtoURLLimit = 100000;

// Every byte but '-', digits and ASCII letters becomes '%' and two upper-case hexadecimal digits;
// the text is UTF-8 (other texts are read as Windows-1252 first), so non-ASCII characters become
// the escapes of their UTF-8 bytes.
std::string URLEncodeMailText(std::string_view text);

// "mailto:" + address + "?Subject=" + subject + "&Body=" + body, three line breaks and the report
// text, each encoded; the body is cut, between characters, to keep the URL within the limit.
std::string BuildMailtoURL(const std::string& address, const std::string& subject,
                           const std::string& body);

// %NAME% is expanded in subject and body. True when the handler ended with exit code 0 or still
// runs after the bounded wait.
bool SendShellMailTo(const std::string& address, const std::string& subject,
                     const std::string& body, const std::string& reportText,
                     int waitMs = kMailtoWaitMs);

}  // namespace veldorin::crash
