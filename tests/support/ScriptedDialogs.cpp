/*
 * Implements the scripted dialogs service. Expect and ExpectColor queue answers; each ShowMessage,
 * AskYesNo or ChooseColor call takes the front of its queue, and every message text is recorded
 * for Shown. The destructor fails the test for anything still queued. Expect and ExpectColor
 * return *this so that calls can be chained.
 */
#include "tests/support/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace veldorin::test {

ScriptedDialogs::ScriptedDialogs() = default;

ScriptedDialogs::~ScriptedDialogs() {
  // ADD_FAILURE records the failure and carries on, which also works inside a destructor.
  for (const auto& step : script_) ADD_FAILURE() << "message box never shown: " << step.text;
  if (!colors_.empty()) ADD_FAILURE() << colors_.size() << " colour dialog(s) never shown";
}

ScriptedDialogs& ScriptedDialogs::Expect(std::string text, vcl::ModalResult answer) {
  script_.push_back({std::move(text), answer});
  return *this;
}

vcl::ModalResult ScriptedDialogs::Next(const std::string& text) {
  shown_.push_back(text);
  if (script_.empty()) {
    ADD_FAILURE() << "unexpected message box: " << text;
    // Cancel is answered for a message box that was not scripted.
    return vcl::ModalResult::Cancel;
  }
  Step step = script_.front();
  script_.pop_front();
  // A wrong text still uses up the step and returns its answer, so later boxes are matched in
  // order.
  EXPECT_EQ(text, step.text) << "message box out of script";
  return step.answer;
}

void ScriptedDialogs::ShowMessage(const std::string& text) { Next(text); }

vcl::ModalResult ScriptedDialogs::AskYesNo(const std::string& text) { return Next(text); }

ScriptedDialogs& ScriptedDialogs::ExpectColor(std::optional<int32_t> answer) {
  colors_.push_back(answer);
  return *this;
}

bool ScriptedDialogs::ChooseColor(int32_t& color) {
  if (colors_.empty()) {
    ADD_FAILURE() << "unexpected colour dialog";
    return false;
  }
  auto answer = colors_.front();
  colors_.pop_front();
  // nullopt stands for a cancelled dialog: color is left unchanged and false is returned.
  if (answer) color = *answer;
  return answer.has_value();
}

}  // namespace veldorin::test
