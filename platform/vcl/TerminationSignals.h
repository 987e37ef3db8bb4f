// A request to end the program from outside (SIGTERM from a shutdown or a log-out, SIGINT,
// SIGHUP when the terminal goes) reaches the GUI thread as a call, while the object lives. The
// handler only writes the signal's number into a pipe; a notifier on the event loop reads it.
// The database client installs handlers of its own for some of these signals; the ones in
// force before are put back on destruction. One instance at a time, on the GUI thread.
#pragma once
#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace veldorin::vcl {

class TerminationSignals final {
 public:
  explicit TerminationSignals(std::function<void(int signo)> onSignal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

 private:
  void Read();

  std::function<void(int)> on_signal_;
  int pipe_[2] = {-1, -1};
  struct sigaction previous_[3] = {};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace veldorin::vcl
