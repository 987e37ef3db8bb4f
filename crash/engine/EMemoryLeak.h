// The exceptions of the leak detector's reports: the leaks left at the end of the program, a block
// freed twice, a block written past its end. Nobody throws them (free and delete cannot throw);
// they are dispatched where the fault was found.
#pragma once
#include "platform/win/SysUtils.h"

namespace veldorin::crash {

class EMemoryLeak : public win::Exception {
 public:
  using win::Exception::Exception;
};

class EMultiFree final : public EMemoryLeak {
 public:
  using EMemoryLeak::EMemoryLeak;
};

class EMemoryOverrun final : public EMemoryLeak {
 public:
  using EMemoryLeak::EMemoryLeak;
};

}  // namespace veldorin::crash
