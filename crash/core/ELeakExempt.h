// While a TLeakExempt lives, the calling thread's allocations are no leaks: the reporter's own
// state, kept for the thread's or the program's life. In a program without the leak detector it
// does nothing.
#pragma once

namespace veldorin::crash {

// The leak detector's switch, linked only into the programs that ask for it: while exempt, the
// calling thread's allocations get no header and are never leaks. Returns the previous value.
[[gnu::weak]] bool SetLeakExempt(bool exempt);

class TLeakExempt final {
 public:
  TLeakExempt() : was_(&SetLeakExempt != nullptr && SetLeakExempt(true)) {}
  ~TLeakExempt() {
    if (&SetLeakExempt != nullptr) SetLeakExempt(was_);
  }
  TLeakExempt(const TLeakExempt&) = delete;
  TLeakExempt& operator=(const TLeakExempt&) = delete;

 private:
  bool was_;
};

}  // namespace veldorin::crash
