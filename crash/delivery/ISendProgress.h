// What the web delivery reports to the send-progress window: a text shown as it stands and the
// bar's position (0..100). The window implements it; the bar never moves back except through
// ResetProgress. Calls come from the sending thread.
#pragma once

#include <string>

namespace veldorin::crash {

class ISendProgress {
 public:
  virtual ~ISendProgress() = default;
  virtual void SetProgressRawText(const std::string& text) = 0;
  virtual void ResetProgress() = 0;
  virtual void SetProgressPosition(int position) = 0;
  virtual void AddProgress(int delta) = 0;
};

}  // namespace veldorin::crash
