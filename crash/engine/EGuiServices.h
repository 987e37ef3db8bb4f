// What the dispatcher needs of the GUI thread, implemented by the program's screen side and
// installed at start-up. Qt widgets live only on the GUI thread, so anything that shows a window
// runs there: on the raising thread when that is the GUI thread (it serves the handler thread's
// posted procedures while it waits), else through a queued call that the GUI thread answers from
// its event loop or from the dispatcher's waiting loop. Without an installed implementation there
// is no GUI thread: nothing is pumped and no window shows.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace veldorin::crash {

// What the GUI thread did with a probe: answered it with a visible window up, answered it with no
// window to watch yet (or there is no event loop yet), or did not answer in time.
// How long a report waits for the GUI thread to take up a call before it goes on without it.
inline constexpr std::chrono::milliseconds kGuiAnswerTimeout{2000};
// No bound: only for the window of a freeze, which shows once the frozen thread answers again.
inline constexpr std::chrono::milliseconds kGuiNoTimeout = std::chrono::milliseconds::max();

// How often a wait for the GUI thread asks whether it should give up.
inline constexpr std::chrono::milliseconds kGuiGiveUpPoll{50};

enum class TGuiProbe : std::uint8_t { Answered, NoWindow, NotAnswered };

struct TFocusedControl {
  std::uintptr_t Window = 0;
  std::string ClassName;
  std::string Text;  // a password edit's text comes masked with "*"
  // The active form: its class and caption.
  std::string FormClassName;
  std::string FormText;
};

class TGuiServices {
 public:
  virtual ~TGuiServices() = default;
  virtual bool IsGuiThread() = 0;
  // Handles up to 11 queued events of the GUI thread; keyboard and mouse input is dropped with a
  // beep, a request to quit is dropped. Call on the GUI thread only.
  virtual void PumpMessages() = 0;
  // The control that has the focus (call on the GUI thread).
  virtual TFocusedControl FocusedControl() = 0;
  // Runs `code` on the GUI thread and waits for it to end; false when the GUI thread did not
  // start it within `startTimeout` (it is then never run) or it could not be queued there. While
  // the call waits to be taken up, `giveUp` (when given) is asked every kGuiGiveUpPoll: true ends
  // the wait as the timeout would.
  virtual bool RunOnGuiThread(const std::function<void()>& code, std::chrono::milliseconds startTimeout,
                              const std::function<bool()>& giveUp) = 0;
  // Queues a call that does nothing but answer, and waits at most `timeout` for the GUI thread's
  // event loop to run it. While a probe stays unanswered no second one is queued: the next call
  // waits for the same one. Any thread but the GUI thread.
  virtual TGuiProbe ProbeGuiThread(std::chrono::milliseconds timeout) = 0;
  // When the GUI thread last ran its event loop (woke up or went to wait), as far as it is known;
  // a default time point when it is not. Any thread.
  virtual std::chrono::steady_clock::time_point LastActive() { return {}; }
  // Whether the routine that starts at `entry` catches an event handler's exception only to hand
  // it to the application's handler, which reports it: a throw caught there is not one the
  // program handled. Any thread.
  virtual bool IsApplicationHandler(std::uintptr_t /*entry*/) { return false; }
};

// Installs the implementation (nullptr removes it); returns the previous one.
std::shared_ptr<TGuiServices> SetGuiServices(std::shared_ptr<TGuiServices> services);
std::shared_ptr<TGuiServices> GuiServices();
bool IsGuiThread();

}  // namespace veldorin::crash
