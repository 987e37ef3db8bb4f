// The window, message-box and clipboard services that the reporter's helpers need from the
// screen layer. The screen layer implements TScreenServices and installs it at start-up; every
// call runs on the GUI thread (the implementation marshals there). Without an installed
// implementation the helpers answer "no window" and message boxes answer 0.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace veldorin::crash {

using WindowId = std::uintptr_t;

struct TWindowRect {
  int Left = -1, Top = -1, Right = -1, Bottom = -1;
  friend bool operator==(const TWindowRect&, const TWindowRect&) = default;
};

// The style bits of a message box and the answers it returns: the platform's own message-box
// values, which the screen layer reads as they stand, so every value here is fixed.
inline constexpr unsigned kBoxYesNo = 0x4;  // the buttons, in the low four bits; 0: OK alone
inline constexpr unsigned kBoxButtonsMask = 0xF;
inline constexpr unsigned kBoxIconError = 0x10;  // the icon, in the next four bits
inline constexpr unsigned kBoxIconQuestion = 0x20;
inline constexpr unsigned kBoxIconWarning = 0x30;
inline constexpr unsigned kBoxIconInformation = 0x40;
inline constexpr unsigned kBoxIconMask = 0xF0;
inline constexpr unsigned kBoxIconShift = 4;
inline constexpr unsigned kBoxTaskModal = 0x2000;
inline constexpr unsigned kBoxTopmost = 0x40000;
inline constexpr unsigned kBoxServiceNotification = 0x200000;
// Over every other window, the reporter's send window included.
inline constexpr unsigned kBoxOnTopOfAll = kBoxTaskModal | kBoxTopmost | kBoxServiceNotification;
inline constexpr int kBoxAnswerNone = 0;  // no box could show
inline constexpr int kBoxAnswerOK = 1;
inline constexpr int kBoxAnswerYes = 6;
inline constexpr int kBoxAnswerNo = 7;

struct TScreenFacts {
  int Width = 0, Height = 0, Depth = 0, DpiY = 0;
};

class TScreenServices {
 public:
  virtual ~TScreenServices() = default;
  // The process's first visible top-level application window with a non-empty rectangle; 0 none.
  // An application window is a normal window or dialog owned by no other window (a tool window
  // between them is skipped); popups, tooltips, splash screens and tool windows are not.
  virtual WindowId FindProcessWindow() = 0;
  // Whether the process has a window of the development environment's main class.
  virtual bool ProcessHasIDEWindow() { return false; }
  // The top-level windows of this process, for the saved-window tests.
  virtual std::vector<WindowId> ProcessWindows() = 0;
  // Bounding rectangle of the visible windows; all -1 when none.
  virtual TWindowRect GetProcessWindowsRect() = 0;
  virtual bool CopyTextToClipboard(const std::string& text) = 0;
  // A modal message box of the kBox style bits; returns the button pressed (kBoxAnswerOK,
  // kBoxAnswerYes, kBoxAnswerNo), kBoxAnswerNone when none could show.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned style) = 0;
  // Whether the send-progress window exists.
  virtual bool SendProgressWindowExists() = 0;
  // Restores the window when minimised, lets one pending event through, shows it normally and
  // brings it to the foreground; false when it cannot.
  virtual bool RestoreAndActivate(WindowId) { return false; }
  // The primary screen: size in pixels, colour depth and vertical logical dots per inch; zeros
  // when there is no screen.
  virtual TScreenFacts PrimaryScreen() { return {}; }
  // The default printer's name and its driver; empty when none.
  virtual std::pair<std::string, std::string> DefaultPrinter() { return {}; }
};

// Installs the screen layer's implementation (nullptr removes it); returns the previous one.
std::shared_ptr<TScreenServices> SetScreenServices(std::shared_ptr<TScreenServices> services);
std::shared_ptr<TScreenServices> ScreenServices();

// The helpers of the reporter over the installed services.
WindowId FindProcessWindow();
bool ProcessHasIDEWindow();
TWindowRect GetProcessWindowsRect();
void SaveProcessWindows();
bool IsNewProcessWindow(WindowId window);
bool IsWindowOfCurrentProcess(WindowId window);
bool CopyTextToClipboard(const std::string& text);
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style);
// Brings the program's main window to the front (restored when minimised); false without one.
bool BringApplicationToFront();
TScreenFacts PrimaryScreenFacts();
std::pair<std::string, std::string> DefaultPrinterFacts();

}  // namespace veldorin::crash
