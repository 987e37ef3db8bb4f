// The exit exception ends the event loop with its code, and no form event runs after it.
#include <QTimer>
#include <csignal>

#include "tests/platform/vcl/ScreenFixture.h"

namespace veldorin::vcl::test {
namespace {

using K = TComponentKind;
using Log = std::vector<std::string>;

// A main form whose first timer ends the program with code 7; a later timer, the button, the
// close and the edit's Enter must then stay silent.
class FimForm final : public LogForm {
 public:
  FimForm() {
    RegisterHandler("Termina", TNotifyEvent([this](TComponent&) {
                      log.push_back("Timer1");
                      throw win::EProgramExit(7);
                    }));
    RegisterHandler("Depois", TNotifyEvent([this](TComponent&) { log.push_back("Timer2"); }));
    OnShow = [this](TComponent&) { log.push_back("Show"); };
    OnActivate = [this](TComponent&) { log.push_back("Activate"); };
    OnClose = [this](TComponent&, TCloseAction&) { log.push_back("Close"); };
    Build({
        {.name = "Edit1", .kind = K::Edit, .events = {{"OnEnter", "Enter"}, {"OnExit", "Exit"}}},
        {.name = "Edit2", .kind = K::Edit, .events = {{"OnEnter", "Enter"}}},
        {.name = "BotOk", .kind = K::Button, .caption = "&Ok", .events = {{"OnClick", "Click"}}},
        {.name = "Timer1", .kind = K::Timer, .events = {{"OnTimer", "Termina"}}, .enabled = false, .interval = 20},
        {.name = "Timer2", .kind = K::Timer, .events = {{"OnTimer", "Depois"}}, .interval = 60},
    });
    OnCreate = [this](TComponent&) {
      log.push_back("Create");
      Timer("Timer1").SetEnabled(true);
    };
  }
};

class ProgramExitTest : public ScreenTest {};

TEST_F(ProgramExitTest, TheExitExceptionEndsTheLoopWithItsCodeAndNoFormEventFollows) {
  FimForm* form = nullptr;
  app_.CreateForm(form);
  EXPECT_EQ(app_.Run(), 7);
  EXPECT_TRUE(app_.Terminated());
  EXPECT_EQ(form->TakeLog(), (Log{"Create", "Show", "Activate", "Enter Edit1", "Timer1"}));
  QTest::qWait(120);  // Timer2 is due
  QTest::mouseClick(form->Button("BotOk").Widget(), Qt::LeftButton);
  QTest::keyClick(form->Edit("Edit1").Widget(), Qt::Key_Tab);
  form->Close();
  EXPECT_EQ(form->TakeLog(), Log{});
}

TEST_F(ProgramExitTest, OutsideTheEventLoopTheExitExceptionUnwindsToTheCaller) {
  struct Form final : LogForm {
    Form() { OnCreate = [](TComponent&) { throw win::EProgramExit(3); }; }
  };
  Form* form = nullptr;
  try {
    app_.CreateForm(form);
    ADD_FAILURE() << "no exit";
  } catch (const win::EProgramExit& e) {
    EXPECT_EQ(e.Code(), 3);
  }
}

TEST_F(ProgramExitTest, AModalFormEndedByTheExitExceptionUnwindsItsCaller) {
  LogForm main_form;
  main_form.Build({{.name = "BotAbre", .kind = K::Button, .caption = "&Abre"}});
  LogForm modal;
  modal.Build({{.name = "Timer1", .kind = K::Timer, .interval = 10}});
  modal.Timer("Timer1").OnTimer = [](TComponent&) { throw win::EProgramExit(5); };
  bool after_modal = false;
  main_form.Button("BotAbre").OnClick = [&](TComponent&) {
    modal.ShowModal();
    after_modal = true;
  };
  ShowAndWait(main_form);
  main_form.Button("BotAbre").Widget()->setFocus();
  QTest::keyClick(main_form.Button("BotAbre").Widget(), Qt::Key_A, Qt::AltModifier);
  EXPECT_TRUE(app_.Terminated());
  EXPECT_EQ(app_.ExitCode(), 5);
  EXPECT_FALSE(after_modal);
  EXPECT_FALSE(modal.IsShown());
}

TEST_F(ProgramExitTest, ShowModalReturnsTheModalResultOfTheButton) {
  LogForm modal;
  modal.Build({{.name = "Edit1", .kind = K::Edit},
               {.name = "BotOk", .kind = K::Button, .caption = "&Ok", .isDefault = true, .modalResult = mrOk}});
  QTimer::singleShot(30, [&] { QTest::keyClick(modal.Edit("Edit1").Widget(), Qt::Key_Return); });
  EXPECT_EQ(modal.ShowModal(), mrOk);
  EXPECT_FALSE(modal.IsShown());
}

// A shutdown, an interrupt or a hang-up runs the main form's close and ends the program, also
// while a modal form is open; the code after ShowModal does not run.
// Each case needs an application of its own (the end of the program is final).
class TerminationSignalsTest : public ::testing::Test {
 protected:
  int argc_ = 1;
  char arg0_[8] = "tests";
  char* argv_[2] = {arg0_, nullptr};
};

TEST_F(TerminationSignalsTest, RunTheMainFormsCloseThenEndTheProgram) {
  struct sigaction antes = {};
  sigaction(SIGTERM, nullptr, &antes);
  struct Caso {
    int sinal;
    bool modal;
  };
  for (const Caso& c : {Caso{SIGTERM, false}, Caso{SIGINT, false}, Caso{SIGHUP, true}}) {
    SCOPED_TRACE(c.sinal);
    struct Principal final : LogForm {
      Principal() {
        OnClose = [this](TComponent&, TCloseAction&) { log.push_back("Close"); };
        Build({{.name = "BotAbre", .kind = K::Button, .caption = "&Abre"}});
      }
    };
    TApplication app(argc_, argv_);
    Principal* main_form = nullptr;
    app.CreateForm(main_form);
    LogForm modal;
    modal.Build({{.name = "Edit1", .kind = K::Edit}});
    bool after_modal = false;
    QTimer::singleShot(20, [&] {
      if (!c.modal) return (void)std::raise(c.sinal);
      QTimer::singleShot(40, [&] { std::raise(c.sinal); });
      Dispatch([&] {
        modal.ShowModal();
        after_modal = true;
      });
    });
    EXPECT_EQ(app.Run(), 128 + c.sinal);
    EXPECT_EQ(main_form->TakeLog(), Log{"Close"});
    EXPECT_FALSE(after_modal);
    EXPECT_FALSE(modal.IsShown());
    EXPECT_FALSE(main_form->IsShown());
  }
  // The handlers in force before are back.
  struct sigaction atual = {};
  sigaction(SIGTERM, nullptr, &atual);
  EXPECT_EQ(atual.sa_handler, antes.sa_handler);
}

}  // namespace
}  // namespace veldorin::vcl::test
