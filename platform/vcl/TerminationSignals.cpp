/*
 * Routes SIGTERM, SIGINT and SIGHUP to a callback on the event loop through a self-pipe. The
 * handler writes the signal number as one byte, and a read notifier on the other end calls Read,
 * which passes the number on. The constructor installs the handlers and saves the ones they
 * replace; the destructor puts those back before it closes the pipe.
 */
#include "platform/vcl/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace veldorin::vcl {
namespace {

// The write end of the live instance's pipe; the handler may touch nothing else.
std::atomic<int> g_write_fd{-1};

void OnSignal(int signo) {
  // The write can change errno, and the interrupted code may be about to read errno.
  const int saved = errno;
  const int fd = g_write_fd.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signo);
    // A full pipe already holds a request: this one may be dropped.
    [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal) : on_signal_(std::move(onSignal)) {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error(std::string("pipe for the termination signals: ") + std::strerror(errno));
  // The write end is published before the handlers go in, so a signal that arrives at once already
  // finds it.
  g_write_fd.store(pipe_[1]);
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Read(); });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous_[i]);
}

TerminationSignals::~TerminationSignals() {
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  g_write_fd.store(-1);
  notifier_.reset();
  close(pipe_[0]);
  close(pipe_[1]);
}

void TerminationSignals::Read() {
  unsigned char byte = 0;
  int signo = 0;
  while (read(pipe_[0], &byte, 1) == 1) signo = byte;
  if (signo != 0 && on_signal_) on_signal_(signo);
}

}  // namespace veldorin::vcl
