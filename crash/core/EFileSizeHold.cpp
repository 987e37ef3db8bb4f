// TFileSizeHold; see EFileSizeHold.h.
#include "crash/core/EFileSizeHold.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace veldorin::crash {
namespace {

sigset_t FileSizeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGXFSZ);
  return set;
}

}  // namespace

TFileSizeHold::TFileSizeHold() {
  const sigset_t fileSize = FileSizeSignal();
  sigprocmask(SIG_BLOCK, &fileSize, &previous_);
  sigset_t pending;
  pendingBefore_ = sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
}

TFileSizeHold::~TFileSizeHold() {
  const sigset_t fileSize = FileSizeSignal();
  if (!pendingBefore_) {
    // The raw call: the library's sigtimedwait may not be called from a handler.
    const timespec none{0, 0};
    while (syscall(SYS_rt_sigtimedwait, &fileSize, nullptr, &none, sizeof(unsigned long)) == SIGXFSZ) {
    }
  }
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace veldorin::crash
