// The exception of a freeze report: the GUI thread did not answer for the freeze time. Nobody
// throws it; the freeze detector dispatches it as if the GUI thread had raised it where it hangs.
#pragma once
#include "platform/win/SysUtils.h"

namespace veldorin::crash {

class EFrozenApplication final : public win::Exception {
 public:
  using win::Exception::Exception;
};

}  // namespace veldorin::crash
