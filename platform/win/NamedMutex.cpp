#include "platform/win/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace veldorin::win {

NamedMutex::NamedMutex(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = (runtime && *runtime) ? runtime : "/tmp";
  std::string file = folder + "/veldorin-mutex-" + std::to_string(getuid()) + "-" + name;
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;  // as on Windows, the caller does not test the result
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd_, LOCK_SH);  // converts the lock: later instances see a holder
  } else {
    already_existed_ = true;
    ::flock(fd_, LOCK_SH);
  }
}

NamedMutex::~NamedMutex() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace veldorin::win
