// Focus moves with the class library's Enter/Exit order, run by the form's own dispatch.
#include <QMessageBox>
#include <QTimer>

#include "platform/vcl/Dialogs.h"
#include "tests/platform/vcl/ScreenFixture.h"

namespace veldorin::vcl::test {
namespace {

using K = TComponentKind;
using Log = std::vector<std::string>;

// Three edits, the middle one on a panel, and a button.
std::vector<ComponentSpec> ThreeEdits() {
  return {
      {.name = "EditA", .kind = K::Edit, .bounds = {10, 10, 100, 20}, .tabOrder = 0, .events = Logged()},
      {.name = "Painel", .kind = K::Panel, .bounds = {10, 40, 200, 40}, .tabOrder = 1},
      {.name = "EditB", .kind = K::Edit, .parent = "Painel", .bounds = {5, 5, 100, 20}, .events = Logged()},
      {.name = "EditC", .kind = K::Edit, .bounds = {10, 90, 100, 20}, .tabOrder = 2, .events = Logged()},
      {.name = "BotOk", .kind = K::Button, .bounds = {10, 120, 80, 25}, .caption = "&Ok", .tabOrder = 3,
       .events = {{"OnEnter", "Enter"}, {"OnExit", "Exit"}, {"OnClick", "Click"}}},
  };
}

class FocusTest : public ScreenTest {
 protected:
  void SetUp() override {
    form_.Build(ThreeEdits());
    ShowAndWait(form_);
  }
  LogForm form_;
};

TEST_F(FocusTest, ShowingEntersTheFirstControlThenTabAndSetFocusExitBeforeEntering) {
  EXPECT_EQ(form_.TakeLog(), (Log{"Enter EditA"}));
  Key(form_, Qt::Key_Tab);
  EXPECT_EQ(form_.TakeLog(), (Log{"Exit EditA", "Enter EditB"}));
  form_.Edit("EditC").SetFocus();
  EXPECT_EQ(form_.TakeLog(), (Log{"Exit EditB", "Enter EditC"}));
  Key(form_, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(form_.TakeLog(), (Log{"Exit EditC", "Enter EditB"}));
  // Forward from the last control wraps to the first.
  form_.SelectNext(&form_.Button("BotOk"));
  EXPECT_EQ(form_.TakeLog(), (Log{"Exit EditB", "Enter EditA"}));
  EXPECT_EQ(QApplication::focusWidget(), form_.Edit("EditA").Widget());
}

TEST_F(FocusTest, HidingOrDisablingTheFocusedControlRunsItsExitAndNoEnter) {
  struct Case {
    const char* focused;
    std::function<void(LogForm&)> act;
    const char* first_after;  // the first focusable control afterwards
  };
  const Case cases[] = {
      {"EditA", [](LogForm& f) { f.Edit("EditA").SetEnabled(false); }, "EditB"},
      {"EditA", [](LogForm& f) { f.Edit("EditA").Hide(); }, "EditB"},
      {"EditB", [](LogForm& f) { f.Panel("Painel").SetEnabled(false); }, "EditA"},
      {"EditB", [](LogForm& f) { f.Panel("Painel").Hide(); }, "EditA"},
  };
  for (const auto& c : cases) {
    for (auto* name : {"EditA", "Painel", "EditB"}) {
      form_.Get<TControl>(name).SetEnabled(true);
      form_.Get<TControl>(name).Show();
    }
    form_.Get<TWinControl>(c.focused).SetFocus();
    form_.TakeLog();
    c.act(form_);
    QTest::qWait(20);  // whatever Qt does with its own focus afterwards
    EXPECT_EQ(form_.TakeLog(), (Log{std::string("Exit ") + c.focused})) << c.focused;
    EXPECT_EQ(form_.ActiveControl(), nullptr);
    // The next Tab starts from the first control again.
    Key(form_, Qt::Key_Tab);
    EXPECT_EQ(form_.TakeLog(), (Log{std::string("Enter ") + c.first_after})) << c.focused;
  }
}

TEST_F(FocusTest, FocusingADisabledOrInvisibleControlRaisesAndRunsNothing) {
  form_.TakeLog();
  form_.Edit("EditC").SetEnabled(false);
  form_.Panel("Painel").Hide();
  for (auto* name : {"EditC", "EditB"}) {
    EXPECT_FALSE(form_.Edit(name).CanFocus()) << name;
    try {
      form_.Edit(name).SetFocus();
      ADD_FAILURE() << name << " took the focus";
    } catch (const EInvalidOperation& e) {
      EXPECT_STREQ(e.what(), "Cannot focus a disabled or invisible window");
    }
  }
  EXPECT_EQ(form_.TakeLog(), Log{});
  EXPECT_EQ(form_.ActiveControl(), &form_.Edit("EditA"));
}

TEST_F(FocusTest, AMessageBoxRunsNoEnterOrExitAndTheFocusStays) {
  ScopedDialogs qt_boxes(*[] {
    // The program's own message boxes, not the script: a real modal window.
    static struct : Dialogs {
      void ShowMessage(const std::string& text) override {
        QTimer::singleShot(50, [] {
          if (QWidget* box = QApplication::activeModalWidget()) static_cast<QMessageBox*>(box)->accept();
        });
        QMessageBox box(QMessageBox::NoIcon, "t", QString::fromStdString(text), QMessageBox::Ok);
        box.exec();
      }
      ModalResult AskYesNo(const std::string&) override { return ModalResult::No; }
      bool ChooseColor(int32_t&) override { return false; }
    } real;
    return &real;
  }());
  form_.Edit("EditB").OnKeyPress = [](TComponent&, char& key) {
    if (key == 'x') {
      key = 0;
      ShowMessage("Mensagem");
    }
  };
  form_.Edit("EditB").SetFocus();
  form_.TakeLog();
  Key(form_, Qt::Key_X);
  QTest::qWait(50);
  QApplication::setActiveWindow(form_.Widget());
  QTest::qWait(50);
  EXPECT_EQ(form_.TakeLog(), Log{});
  EXPECT_EQ(form_.ActiveControl(), &form_.Edit("EditB"));
  Key(form_, Qt::Key_Tab);
  EXPECT_EQ(form_.TakeLog(), (Log{"Exit EditB", "Enter EditC"}));
}

TEST_F(FocusTest, AMouseClickMovesTheFocusWithExitAndEnter) {
  form_.TakeLog();
  QTest::mouseClick(form_.Edit("EditC").Widget(), Qt::LeftButton);
  EXPECT_EQ(form_.TakeLog(), (Log{"Exit EditA", "Enter EditC"}));
  // Also in a window the system did not make active (no focus change is reported then).
  QApplication::setActiveWindow(nullptr);
  QTest::mouseClick(form_.Edit("EditA").Widget(), Qt::LeftButton);
  EXPECT_EQ(form_.TakeLog(), (Log{"Exit EditC", "Enter EditA"}));
  EXPECT_EQ(form_.ActiveControl(), &form_.Edit("EditA"));
}

TEST_F(FocusTest, AnExitThatRaisesKeepsTheFocusAndShowsTheMessage) {
  form_.Edit("EditA").OnExit = [](TComponent&) { throw win::Exception("Valor inválido"); };
  dialogs_.Expect("Valor inválido");
  Key(form_, Qt::Key_Tab);
  EXPECT_EQ(form_.ActiveControl(), &form_.Edit("EditA"));
}

// A focus change made inside OnExit or OnEnter wins: the change around it stops there, and the
// control being left is never exited twice (an exit that moves the focus elsewhere would
// otherwise run itself again without end). By keyboard and by mouse.
TEST_F(FocusTest, AFocusChangeInsideExitOrEnterWinsAndNoExitRunsTwice) {
  struct Case {
    const char* name;
    const char* exit_of_a;   // SetFocus made in EditA's exit (empty: none)
    const char* enter_of_b;  // SetFocus made in EditB's enter
    bool mouse;              // a click on EditB (else Tab from EditA)
    Log log;
    const char* active;
  };
  const Case cases[] = {
      {"exit moves on", "EditC", "", false, {"Exit EditA", "Enter EditC"}, "EditC"},
      {"exit keeps the focus", "EditA", "", false, {"Exit EditA"}, "EditA"},
      {"enter moves on", "", "EditC", false, {"Exit EditA", "Enter EditB", "Exit EditB", "Enter EditC"}, "EditC"},
      {"exit moves on, mouse", "EditC", "", true, {"Exit EditA", "Enter EditC"}, "EditC"},
      {"exit keeps the focus, mouse", "EditA", "", true, {"Exit EditA"}, "EditA"},
      {"enter moves on, mouse", "", "EditC", true, {"Exit EditA", "Enter EditB", "Exit EditB", "Enter EditC"},
       "EditC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form_.Edit("EditA").OnExit = nullptr;
    form_.Edit("EditB").OnEnter = nullptr;
    form_.Edit("EditA").SetFocus();
    form_.TakeLog();
    int exits = 0;
    form_.Edit("EditA").OnExit = [&](TComponent& s) {
      form_.log.push_back("Exit " + s.Name());
      // Bounded, so that a re-entered exit shows in the log instead of overflowing the stack.
      if (++exits < 4 && *c.exit_of_a) form_.Edit(c.exit_of_a).SetFocus();
    };
    form_.Edit("EditB").OnEnter = [&](TComponent& s) {
      form_.log.push_back("Enter " + s.Name());
      if (*c.enter_of_b) form_.Edit(c.enter_of_b).SetFocus();
    };
    if (c.mouse) QTest::mouseClick(form_.Edit("EditB").Widget(), Qt::LeftButton);
    else Key(form_, Qt::Key_Tab);
    EXPECT_EQ(form_.TakeLog(), c.log);
    ASSERT_NE(form_.ActiveControl(), nullptr);
    EXPECT_EQ(form_.ActiveControl()->Name(), c.active);
    EXPECT_EQ(QApplication::focusWidget(), form_.Edit(c.active).Widget());
  }
}

// A click on a button whose focus change the exit refused does not click it; an exit that sends
// the focus elsewhere lets the click happen.
TEST_F(FocusTest, AClickRefusedByAnExitDoesNotClickTheButton) {
  form_.Edit("EditA").OnExit = [&](TComponent& s) {
    form_.log.push_back("Exit " + s.Name());
    form_.Edit("EditA").SetFocus();
  };
  form_.TakeLog();
  QTest::mouseClick(form_.Button("BotOk").Widget(), Qt::LeftButton);
  EXPECT_EQ(form_.TakeLog(), (Log{"Exit EditA"}));
  EXPECT_EQ(form_.ActiveControl(), &form_.Edit("EditA"));
  form_.Edit("EditA").OnExit = [&](TComponent& s) {
    form_.log.push_back("Exit " + s.Name());
    form_.Edit("EditC").SetFocus();
  };
  QTest::mouseClick(form_.Button("BotOk").Widget(), Qt::LeftButton);
  EXPECT_EQ(form_.TakeLog(), (Log{"Exit EditA", "Enter EditC", "Click BotOk"}));
  EXPECT_EQ(form_.ActiveControl(), &form_.Edit("EditC"));
  // Once the exit lets it go, the next click moves the focus and clicks.
  form_.Edit("EditA").SetFocus();
  form_.Edit("EditA").OnExit = nullptr;
  form_.TakeLog();
  QTest::mouseClick(form_.Button("BotOk").Widget(), Qt::LeftButton);
  EXPECT_EQ(form_.TakeLog(), (Log{"Enter BotOk", "Click BotOk"}));
}

}  // namespace
}  // namespace veldorin::vcl::test
