// Stand-in for a Windows named mutex used only to mark that an instance runs: a lock file in
// the user's runtime folder. Every holder keeps a shared lock for its lifetime; AlreadyExisted
// tells whether another process held it when this one opened it. Never refuses anyone.
#pragma once
#include <string>

namespace veldorin::win {

class NamedMutex final {
 public:
  explicit NamedMutex(const std::string& name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  bool AlreadyExisted() const { return already_existed_; }
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool already_existed_ = false;
};

}  // namespace veldorin::win
