// Keys: KeyPreview, swallowed and changed keys, Enter to the next control or the Default
// button, Esc to the Cancel button, Alt accelerators, programmatic clicks.
#include "tests/platform/vcl/ScreenFixture.h"

namespace veldorin::vcl::test {
namespace {

using K = TComponentKind;
using Log = std::vector<std::string>;

// Fixture for the key tests: an edit that moves on with Enter, a plain edit, and three buttons,
// one of them Default and one Cancel.
class KeysTest : public ScreenTest {
 protected:
  void SetUp() override {
    // Enter in EditNome moves on, as the screens' key-press handlers do.
    form_.RegisterHandler("EnterAvanca", TKeyPressEvent([this](TComponent&, char& key) {
                            // 13 is the carriage-return character that Enter produces. Setting key
                            // to 0 swallows it, so the form does not go on to click the Default
                            // button.
                            if (key == 13) {
                              key = 0;
                              form_.SelectNext(form_.ActiveControl());
                            }
                          }));
    // "Click" logs "Click <name>", which is what TakeLog returns in the tests below.
    const std::vector<std::pair<std::string, std::string>> click = {{"OnClick", "Click"}};
    // The tab orders put EditNome first, so showing the form focuses it.
    form_.Build({
        {.name = "EditNome", .kind = K::Edit, .tabOrder = 0, .events = {{"OnKeyPress", "EnterAvanca"}}},
        {.name = "EditSenha", .kind = K::Edit, .tabOrder = 1},
        {.name = "BotOk", .kind = K::Button, .caption = "&Ok", .tabOrder = 2, .events = click, .isDefault = true},
        {.name = "BotOutro", .kind = K::Button, .caption = "Ou&tro", .tabOrder = 3, .events = click},
        {.name = "BotSair", .kind = K::Button, .caption = "Sai&r", .tabOrder = 4, .events = click, .isCancel = true},
    });
    ShowAndWait(form_);
  }
  LogForm form_;
};

TEST_F(KeysTest, EnterSwallowedByTheHandlerMovesToTheNextControlWithoutClickingTheDefault) {
  EXPECT_EQ(form_.ActiveControl(), &form_.Edit("EditNome"));
  Key(form_, Qt::Key_Return);
  EXPECT_EQ(form_.ActiveControl(), &form_.Edit("EditSenha"));
  // An empty log proves that BotOk, the Default button, was not clicked.
  EXPECT_EQ(form_.TakeLog(), Log{});
}

TEST_F(KeysTest, DefaultAndCancelButtonsFollowTheirRunTimeSettings) {
  // The focus goes to EditSenha because EditNome's handler would swallow Enter.
  form_.Edit("EditSenha").SetFocus();
  struct Case {
    std::function<void(LogForm&)> arrange;
    Qt::Key key;
    Log clicks;
  };
  // The cases run in order on one form, so each change carries over to the next. In the third case
  // BotOutro, now Default, is disabled, so Enter clicks nothing. In the sixth case BotOk, now
  // Cancel, is hidden, so Esc clicks nothing.
  const Case cases[] = {
      {[](LogForm&) {}, Qt::Key_Return, {"Click BotOk"}},
      {[](LogForm& f) { f.Button("BotOk").Default = false; f.Button("BotOutro").Default = true; }, Qt::Key_Return,
       {"Click BotOutro"}},
      {[](LogForm& f) { f.Button("BotOutro").SetEnabled(false); }, Qt::Key_Return, {}},
      {[](LogForm&) {}, Qt::Key_Escape, {"Click BotSair"}},
      {[](LogForm& f) { f.Button("BotSair").Cancel = false; f.Button("BotOk").Cancel = true; }, Qt::Key_Escape,
       {"Click BotOk"}},
      {[](LogForm& f) { f.Button("BotOk").Hide(); }, Qt::Key_Escape, {}},
  };
  // i numbers the case in the failure message.
  int i = 0;
  for (const auto& c : cases) {
    c.arrange(form_);
    Key(form_, c.key);
    EXPECT_EQ(form_.TakeLog(), c.clicks) << "case " << i++;
  }
}

TEST_F(KeysTest, EnterOnAFocusedButtonClicksThatButtonNotTheDefault) {
  form_.Button("BotOutro").SetFocus();
  Key(form_, Qt::Key_Return);
  EXPECT_EQ(form_.TakeLog(), (Log{"Click BotOutro"}));
}

// Alt+R clicks BotSair and Alt+T clicks BotOutro. Alt+O reaches the disabled BotOk and clicks
// nothing. The edit's empty text shows that accelerators are not typed into it.
TEST_F(KeysTest, AltAcceleratorsClickEnabledButtonsOnce) {
  Key(form_, Qt::Key_R, Qt::AltModifier);
  Key(form_, Qt::Key_T, Qt::AltModifier);
  form_.Button("BotOk").SetEnabled(false);
  Key(form_, Qt::Key_O, Qt::AltModifier);
  EXPECT_EQ(form_.TakeLog(), (Log{"Click BotSair", "Click BotOutro"}));
  EXPECT_EQ(form_.Edit("EditNome").Text(), "");
}

// With KeyPreview set, the form's handlers run before the edit's. The key codes 65 to 68 are 'A'
// to 'D'. In the form's KeyDown, 'B' is set to 0, which skips the edit's KeyDown. In the form's
// KeyPress, 'c' is set to 0, so the edit never sees it, and 'd' becomes 'D', which reaches the
// edit and is typed.
TEST_F(KeysTest, KeyPreviewSeesKeysFirstAndSwallowedKeysStaySwallowed) {
  Log seen;
  form_.KeyPreview = true;
  form_.OnKeyDown = [&](TComponent&, int& key, TShiftState) {
    seen.push_back("form down " + std::to_string(key));
    if (key == 'B') key = 0;
  };
  form_.OnKeyPress = [&](TComponent&, char& key) {
    seen.push_back(std::string("form press ") + key);
    if (key == 'c') key = 0;
    if (key == 'd') key = 'D';
  };
  auto& edit = form_.Edit("EditSenha");
  edit.SetFocus();
  edit.OnKeyDown = [&](TComponent&, int& key, TShiftState) { seen.push_back("edit down " + std::to_string(key)); };
  edit.OnKeyPress = [&](TComponent&, char& key) { seen.push_back(std::string("edit press ") + key); };
  Type(form_, "abcd");
  // KeyDown set to 0 still gives the key press; a key press set to 0 types nothing.
  EXPECT_EQ(seen, (Log{"form down 65", "edit down 65", "form press a", "edit press a",  //
                       "form down 66", "form press b", "edit press b",                   //
                       "form down 67", "edit down 67", "form press c",                   //
                       "form down 68", "edit down 68", "form press d", "edit press D"}));
  EXPECT_EQ(edit.Text(), "abD");
}

// Click() calls OnClick directly and skips the enabled check that keys and the mouse go through.
TEST_F(KeysTest, ClickRunsOnClickEvenWhenDisabled) {
  form_.Button("BotOk").SetEnabled(false);
  form_.Button("BotOk").Click();
  EXPECT_EQ(form_.TakeLog(), (Log{"Click BotOk"}));
}

// The replaced OnClick throws and logs nothing, and its message goes to dialogs_. The following
// Esc still clicks BotSair, which shows the event loop kept running.
TEST_F(KeysTest, AFailingHandlerShowsItsMessageAndTheLoopGoesOn) {
  form_.Button("BotOk").OnClick = [](TComponent&) { throw win::Exception("Falhou"); };
  dialogs_.Expect("Falhou");
  form_.Edit("EditSenha").SetFocus();
  Key(form_, Qt::Key_Return);
  Key(form_, Qt::Key_Escape);
  EXPECT_EQ(form_.TakeLog(), (Log{"Click BotSair"}));
}

}  // namespace
}  // namespace veldorin::vcl::test
