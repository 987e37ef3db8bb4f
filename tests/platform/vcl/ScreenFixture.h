// What the screen-layer tests share: the application object, a form built from a table whose
// handlers write a log, an in-memory dataset, and keys sent where the focus is.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/DBCtrls.h"
#include "platform/vcl/DBGrids.h"
#include "platform/vcl/Forms.h"
#include "tests/support/ScriptedDialogs.h"

namespace veldorin::vcl::test {

// ID/NAME rows in memory.
class MemDataSet final : public db::TDataSet {
 public:
  explicit MemDataSet(int rows) : TDataSet("Mem"), rows_(rows) {}

 protected:
  void OpenCursor() override {
    DefineFields({{"ID", db::FieldType::Integer, 0, 0, false}, {"NAME", db::FieldType::String, 20, 0, false}});
    for (int i = 1; i <= rows_; ++i) AddLoadedRecord({db::Value(i), db::Value("row" + std::to_string(i))});
  }

 private:
  int rows_;
};

// A form whose handlers "Enter", "Exit", "Click" log "<event> <component>".
class LogForm : public TForm {
 public:
  LogForm() : TForm("LogForm") {
    RegisterHandler("Enter", TNotifyEvent([this](TComponent& c) { log.push_back("Enter " + c.Name()); }));
    RegisterHandler("Exit", TNotifyEvent([this](TComponent& c) { log.push_back("Exit " + c.Name()); }));
    RegisterHandler("Click", TNotifyEvent([this](TComponent& c) { log.push_back("Click " + c.Name()); }));
  }
  std::vector<std::string> log;
  std::vector<std::string> TakeLog() { return std::exchange(log, {}); }
};

inline std::vector<std::pair<std::string, std::string>> Logged() {
  return {{"OnEnter", "Enter"}, {"OnExit", "Exit"}};
}

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() : app_(argc_, argv_) {}

  void ShowAndWait(TForm& form) {
    form.ShowForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    QApplication::setActiveWindow(form.Widget());
    QTest::qWait(10);
  }

  // Sends a key where Qt's focus is (the grid's cell editor included), else to the active control.
  static void Key(TForm& form, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(Target(form), key, mods);
  }
  // Key by key, as the focus may move while typing (a grid opens its cell editor).
  static void Type(TForm& form, const std::string& text) {
    for (char c : text) QTest::keyClicks(Target(form), QString(QChar(c)));
  }
  static QWidget* Target(TForm& form) {
    QWidget* w = QApplication::focusWidget();
    if (w && w->window() == form.Widget()) return w;
    return form.ActiveControl() ? form.ActiveControl()->FocusWidget() : form.Widget();
  }

  int argc_ = 1;
  char arg0_[8] = "tests";
  char* argv_[2] = {arg0_, nullptr};
  TApplication app_;
  veldorin::test::ScriptedDialogs dialogs_;
};

}  // namespace veldorin::vcl::test
