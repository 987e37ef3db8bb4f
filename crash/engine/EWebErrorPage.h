// Which kind of program runs, and for a web-server program (on this system: a CGI program, told
// by its environment) the error page from the options' template that answers the pending request
// instead of a dialog. The other server kinds have no counterpart here and answer no. Nothing
// raises; failures become internal warning 1.
#pragma once
#include <functional>
#include <string>

#include "crash/core/EOptions.h"

namespace veldorin::crash {

inline constexpr const char* kHTMLTag = "<%HTML_TAG%>";
// The status a CGI error page carries: an error, so that clients and proxies see one.
inline constexpr int kWebErrorStatus = 500;

// No windowing services were installed: a program of the console.
bool IsConsoleApp();
// A console program with "REQUEST_METHOD" in its environment.
bool IsCGIApplication();
bool IsWinCGIApplication();
bool IsISAPILibrary();
bool HasWebServerHook();
bool IsWebApplication();
bool IsGUIApplication();

// The message, the ampersand, quotes, apostrophe, angle brackets, double blanks and line breaks
// written as HTML.
std::string HTMLEncode(const std::string& text);
// The template with every placeholder replaced by the message and a fresh page ID comment after
// it; an empty template takes the default one, a template without a title gets one.
std::string BuildErrorPage(const TZorvakModuleOptions& options, const std::string& messageHTML);
std::string ShowWebErrorPage(const TZorvakModuleOptions& options, const std::string& message, bool withOkButton);
// The latest page ID comment.
std::string LastWebPageId();
// The CGI answer's header: status line, content type with its character set (UTF-8), content
// length in bytes, a blank line.
std::string WebErrorPageHeader(const std::string& page);
// Writes header and page to the standard output of a CGI program.
void WriteWebErrorPage(const std::string& page);
// Runs `work` in a process of its own, out of the web server's reach: a session of its own, no
// parent the server waits for, standard input and output on /dev/null (standard error stays, for
// the warnings). Returns once that process runs, without waiting for `work`; false when it could
// not be made, and then nothing ran. Once a CGI program's page is complete the server may end
// the program; what runs here goes on.
bool RunApartFromWebServer(const std::function<void()>& work);
// Creates the file's folder when missing and writes the text; true when every byte was written.
bool WriteTextFile(const std::string& text, const std::string& path);

}  // namespace veldorin::crash
