// TZorvakLog: the component through which a form receives the reporter's events. Its handler set
// joins the reporter's events when it is created and leaves them when it is destroyed; created
// and destroyed on the GUI thread.
#pragma once
#include <string>

#include "crash/engine/EZorvakLogEvents.h"
#include "platform/vcl/DataModule.h"

namespace veldorin::crash {

class TZorvakLog final : public vcl::TComponent, public TZorvakLogEvents {
 public:
  explicit TZorvakLog(std::string name);
  ~TZorvakLog() override;
};

}  // namespace veldorin::crash
