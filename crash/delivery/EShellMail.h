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

// "mailto:" + address + "?Subject=" + subject + "&Body=" + body, each encoded; a body too long is
// cut, between characters, and ends with `cutNote` after a blank line, all within the limit.
std::string BuildMailtoURL(const std::string& address, const std::string& subject,
                           const std::string& body, const std::string& cutNote);

// The line that ends a cut body: it says the report was cut and names `wholeReportFile`, the
// file that holds all of it (none: the report is in no file).
std::string MailtoCutNote(const std::string& wholeReportFile);

// The body is the message, three line breaks and the report text; %NAME% is expanded in subject
// and message. True when the handler ended with exit code 0 or still runs after the bounded wait.
bool SendShellMailTo(const std::string& address, const std::string& subject,
                     const std::string& body, const std::string& reportText,
                     const std::string& wholeReportFile, int waitMs = kMailtoWaitMs);

}  // namespace veldorin::crash
