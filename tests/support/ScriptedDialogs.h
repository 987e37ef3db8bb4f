// A message-box script for tests: each expected text with its answer, in order. An unexpected
// box fails the test; boxes left unshown fail it when the script dies. Installs itself as the
// program's dialogs service while it lives.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/Dialogs.h"

namespace veldorin::test {

class ScriptedDialogs final : public vcl::Dialogs {
 public:
  ScriptedDialogs();
  ~ScriptedDialogs() override;

  ScriptedDialogs& Expect(std::string text, vcl::ModalResult answer = vcl::ModalResult::Ok);

  void ShowMessage(const std::string& text) override;
  vcl::ModalResult AskYesNo(const std::string& text) override;
  // The colour dialog's answers, in order (nullopt: cancelled).
  ScriptedDialogs& ExpectColor(std::optional<int32_t> answer);
  bool ChooseColor(int32_t& color) override;
  void Beep() override { ++beeps_; }
  int Beeps() const { return beeps_; }

  // Every text shown so far.
  const std::vector<std::string>& Shown() const { return shown_; }

 private:
  vcl::ModalResult Next(const std::string& text);

  struct Step {
    std::string text;
    vcl::ModalResult answer;
  };
  std::deque<Step> script_;
  std::deque<std::optional<int32_t>> colors_;
  std::vector<std::string> shown_;
  int beeps_ = 0;
  vcl::ScopedDialogs scope_{*this};
};

}  // namespace veldorin::test
