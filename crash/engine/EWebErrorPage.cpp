#include "crash/engine/EWebErrorPage.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "crash/engine/EGuiServices.h"
#include "crash/engine/EWriteHook.h"
#include "crash/core/EInternalError.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;

std::mutex& PageIdLock() {
  static std::mutex lock;
  return lock;
}
std::string& PageId() {
  static std::string id;
  return id;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string NewPageId() {
  static std::mutex lock;
  static std::mt19937 random{std::random_device{}()};
  std::uint32_t value = 0;
  {
    std::lock_guard guard(lock);
    value = static_cast<std::uint32_t>(random());
  }
  char text[64];
  std::snprintf(text, sizeof text, "<!-- ZorvakLog ID: %08X -->", value);
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool IsConsoleApp() { return !GuiServices(); }

bool IsCGIApplication() { return IsConsoleApp() && std::getenv("REQUEST_METHOD") != nullptr; }

bool IsWinCGIApplication() { return false; }
bool IsISAPILibrary() { return false; }
bool HasWebServerHook() { return false; }

bool IsWebApplication() {
  return IsISAPILibrary() || IsCGIApplication() || IsWinCGIApplication() || HasWebServerHook();
}

bool IsGUIApplication() { return !IsWebApplication() && !IsConsoleApp(); }

std::string HTMLEncode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "<br>";
        break;
      case '\n': out += "<br>"; break;
      case ' ':
        out += i + 1 < text.size() && text[i + 1] == ' ' ? "&nbsp;" : " ";
        break;
      default: out += c;
    }
  }
  return out;
}

std::string BuildErrorPage(const TZorvakModuleOptions& options, const std::string& messageHTML) {
  std::string page = options.HTMLPageTemplate();
  std::string blanked = page;
  for (char& c : blanked)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  if (blanked.find_first_not_of(' ') == std::string::npos) page = kDefaultHTMLPageTemplate;
  // The placeholder in any case becomes the one spelling replaced below.
  const std::string tag = kHTMLTag;
  std::string upper = Upper(page);
  for (std::size_t at = upper.find(tag); at != std::string::npos; at = upper.find(tag, at + tag.size()))
    page.replace(at, tag.size(), tag);
  upper = Upper(page);
  const std::size_t title = upper.find("<TITLE>");
  if (title == std::string::npos || upper.find("</TITLE>", title) == std::string::npos)
    page = "<title>" + options.GetCustomizedText(kTextDialogCaption) + "</title>" + page;
  const std::string id = NewPageId();
  {
    std::lock_guard guard(PageIdLock());
    PageId() = id;
  }
  for (std::size_t at = page.find(tag); at != std::string::npos; at = page.find(tag, at + messageHTML.size())) {
    page.replace(at, tag.size(), messageHTML);
  }
  return page + id;
}

std::string ShowWebErrorPage(const TZorvakModuleOptions& options, const std::string& message, bool withOkButton) {
  std::string html = HTMLEncode(message);
  if (withOkButton)
    html +=
        "<br><input type=button value=\"Ok\" OnClick=\"history.go(-1)\" "
        "style=\"width:75;height:25;z-index:100;font-style:normal;font-size:10pt;text-decoration:none;\">";
  return BuildErrorPage(options, html);
}

std::string LastWebPageId() {
  std::lock_guard guard(PageIdLock());
  return PageId();
}

std::string WebErrorPageHeader(const std::string& page) {
  return "Status: " + std::to_string(kWebErrorStatus) + " Error\r\n" + "Content-Type: text/html; charset=utf-8\r\n" +
         "Content-Length: " + std::to_string(page.size()) + "\r\n" + "Content:\r\n\r\n";
}

void WriteWebErrorPage(const std::string& page) {
  if (!IsCGIApplication()) {
    ShowInternalWarning(TWarningCode::WebErrorPage, "Web error page: this kind of web program is not supported.");
    return;
  }
  std::fflush(stdout);
  const TOwnPageWrite own;
  if (!WriteAll(STDOUT_FILENO, WebErrorPageHeader(page))) {
    ShowInternalWarning(TWarningCode::WebErrorPage, "CGI: Cannot write in the ouput file.");
    return;
  }
  WriteAll(STDOUT_FILENO, page);
}

namespace {
// Longer than the bounds of a send's steps together (EDeliveryLimits.h) for several recipients.
constexpr unsigned kApartSendBoundSeconds = 3600;
}  // namespace

bool RunApartFromWebServer(const std::function<void()>& work) {
  // The worker tells through the pipe that it runs: a program that ignores SIGCHLD cannot wait
  // for its children, and the report must go exactly once.
  int started[2];
  if (::pipe2(started, O_CLOEXEC) != 0) return false;
  const pid_t middle = ::fork();
  if (middle < 0) {
    ::close(started[0]);
    ::close(started[1]);
    return false;
  }
  if (middle == 0) {
    ::close(started[0]);
    // A new session leaves the server's process group; the middle process ends at once, so the
    // worker belongs to no process the server knows or waits for.
    ::setsid();
    const pid_t worker = ::fork();
    if (worker != 0) ::_exit(worker < 0 ? 1 : 0);
    ::signal(SIGHUP, SIG_IGN);
    // Every step of a send has its own bound; this one also ends a worker that a lock held by
    // another thread at the fork would keep for ever.
    ::signal(SIGALRM, SIG_DFL);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    ::alarm(kApartSendBoundSeconds);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      // The server reads the answer until its output closes: the worker holds none of it.
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    } else {
      ::close(STDIN_FILENO);
      ::close(STDOUT_FILENO);
    }
    const char running = 1;
    if (::write(started[1], &running, 1) != 1) ::_exit(1);
    ::close(started[1]);
    try {
      work();
    } catch (...) {
      ShowInternalWarning(TWarningCode::WebErrorPage, "CGI: the report's send failed.");
    }
    // Not the program's exit: its handlers and buffers belong to the process that answers.
    ::_exit(0);
  }
  ::close(started[1]);
  char running = 0;
  ssize_t n = 0;
  // Bounded: another thread's fork may hold a copy of the pipe's end. A worker that started
  // writes at once; past the bound it is taken as started (a send missed, never one made twice).
  pollfd ready{started[0], POLLIN, 0};
  int polled = 0;
  while ((polled = ::poll(&ready, 1, 10000)) < 0 && errno == EINTR) {
  }
  if (polled == 0) n = 1;
  while (polled > 0 && (n = ::read(started[0], &running, 1)) < 0 && errno == EINTR) {
  }
  ::close(started[0]);
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  return n == 1;
}

bool WriteTextFile(const std::string& text, const std::string& path) {
  std::error_code ec;
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty()) fs::create_directories(folder, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace veldorin::crash
