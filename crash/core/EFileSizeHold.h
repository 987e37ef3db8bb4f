// TFileSizeHold: while it lives, a write of the calling thread past the file-size limit
// (RLIMIT_FSIZE) fails with EFBIG instead of ending the process by SIGXFSZ, so the reporter
// takes it back or goes elsewhere, as on a full disk. The signal the kernel raises meanwhile is
// taken away before the thread's mask is restored; one the thread had pending before stays.
// Only system calls: safe in a signal handler. One object per thread at a time, on the stack.
#pragma once
#include <signal.h>

namespace veldorin::crash {

class TFileSizeHold final {
 public:
  TFileSizeHold();
  ~TFileSizeHold();
  TFileSizeHold(const TFileSizeHold&) = delete;
  TFileSizeHold& operator=(const TFileSizeHold&) = delete;

 private:
  sigset_t previous_;
  bool pendingBefore_ = false;
};

}  // namespace veldorin::crash
