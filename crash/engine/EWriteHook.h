// The standard-output hook of a CGI program: the program's page goes to the web server through
// standard output, and a copy of everything written there is kept as the last HTML page, so a
// report can carry the page the program was answering with. The system's own write routine is
// hooked (not the import slots), so output through stdio and the C++ streams is seen as well.
// The reporter's own error page is not copied.
#pragma once
#include <string>

namespace veldorin::crash {

// Hooks the write routine when the program runs as a CGI program; false when it was not hooked.
bool InstallWriteHook();
// What the program wrote to standard output since start-up, up to kLastHTMLPageLimit bytes.
std::string LastHTMLPage();
// Whether any of the program's output was copied.
bool LastHTMLPageCaptured();

inline constexpr std::size_t kLastHTMLPageLimit = 4u << 20;

// While it lives, the calling thread's writes to standard output are the reporter's own.
class TOwnPageWrite final {
 public:
  TOwnPageWrite();
  ~TOwnPageWrite();
  TOwnPageWrite(const TOwnPageWrite&) = delete;
  TOwnPageWrite& operator=(const TOwnPageWrite&) = delete;
};

}  // namespace veldorin::crash
