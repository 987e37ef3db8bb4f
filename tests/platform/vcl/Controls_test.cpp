// Combo boxes run OnChange for the user's changes only; the data-aware combo writes its field;
// the navigator moves its dataset; the colour dialog answers through the Dialogs service; a
// table that names an unknown handler is refused.
#include "tests/platform/vcl/ScreenFixture.h"

namespace veldorin::vcl::test {
namespace {

using K = TComponentKind;
using Log = std::vector<std::string>;

class ControlsTest : public ScreenTest {
 protected:
  // data_ is declared before source_, so it is built first and source_ can point at it; the three
  // rows are open before any control binds.
  ControlsTest() : data_(3), source_(&data_) { data_.Open(); }
  MemDataSet data_;
  db::TDataSource source_;
  LogForm form_;
};

TEST_F(ControlsTest, ComboOnChangeRunsForTheUserNotForTheProgram) {
  // Muda logs "Change" plus the combo's name, so the log shows whether OnChange ran.
  form_.RegisterHandler("Muda", TNotifyEvent([this](TComponent& c) { form_.log.push_back("Change " + c.Name()); }));
  form_.Build({{.name = "DBComboBox5", .kind = K::DBComboBox, .dataSource = &source_, .dataField = "NAME",
                .events = {{"OnChange", "Muda"}, {"OnClick", "Click"}}, .items = {"row1", "Pedido", "Orçam"},
                .dropDownList = true}});
  ShowAndWait(form_);
  auto& combo = form_.DBComboBox("DBComboBox5");
  EXPECT_EQ(combo.Text(), "row1");
  // Setting the index in code and scrolling the dataset are program changes, so the log must stay
  // empty.
  combo.SetItemIndex(2);
  data_.Next();
  EXPECT_EQ(form_.TakeLog(), Log{});
  data_.Prior();
  Key(form_, Qt::Key_Down);  // the user picks the next item
  // Click is logged before Change.
  EXPECT_EQ(form_.TakeLog(), (Log{"Click DBComboBox5", "Change DBComboBox5"}));
  EXPECT_EQ(data_.State(), db::TDataSetState::dsEdit);
  data_.Post();
  // Down from item 0, "row1", selects item 1, "Pedido", which Post writes to NAME.
  EXPECT_EQ(data_.FieldByName("NAME").AsString(), "Pedido");
}

TEST_F(ControlsTest, TheNavigatorMovesItsDatasetThenRunsOnClick) {
  form_.Build({{.name = "DBNavigator2", .kind = K::DBNavigator, .dataSource = &source_}});
  auto& nav = form_.DBNavigator("DBNavigator2");
  std::vector<TNavigateBtn> clicked;
  nav.OnNavClick = [&](TComponent&, TNavigateBtn b) { clicked.push_back(b); };
  // On the first of three records, Prior is disabled.
  EXPECT_FALSE(nav.ButtonEnabled(TNavigateBtn::nbPrior));
  // BtnClick moves the dataset first, to record 3 of 3, and only then calls OnNavClick.
  nav.BtnClick(TNavigateBtn::nbLast);
  EXPECT_EQ(data_.RecNo(), 3);
  EXPECT_TRUE(nav.ButtonEnabled(TNavigateBtn::nbPrior));
  nav.BtnClick(TNavigateBtn::nbEdit);
  // After Edit, the dataset is in dsEdit, which enables Post.
  EXPECT_TRUE(nav.ButtonEnabled(TNavigateBtn::nbPost));
  EXPECT_EQ(clicked, (std::vector<TNavigateBtn>{TNavigateBtn::nbLast, TNavigateBtn::nbEdit}));
}

TEST_F(ControlsTest, AMemoHoldsItsLinesReadOnlyInItsFont) {
  form_.Build({{.name = "RelPed", .kind = K::Memo, .readOnly = true, .fontSize = 10,
                .items = std::vector<std::string>(3, ""), .fontName = "Courier New"}});
  ShowAndWait(form_);
  auto& memo = form_.Memo("RelPed");
  EXPECT_EQ(memo.Lines(), std::vector<std::string>(3, ""));
  EXPECT_TRUE(memo.ReadOnly());
  EXPECT_EQ(memo.FontName(), "Courier New");
  EXPECT_EQ(memo.FontSize(), 10);
  memo.SetLines({"  ", "REQUISIÇÃO N. 01.7", ""});
  EXPECT_EQ(memo.Lines(), (std::vector<std::string>{"  ", "REQUISIÇÃO N. 01.7", ""}));
  memo.SetFocus();
  Key(form_, Qt::Key_A);  // typing changes nothing
  EXPECT_EQ(memo.Lines()[1], "REQUISIÇÃO N. 01.7");
  memo.SetLines({});
  EXPECT_EQ(memo.Lines(), std::vector<std::string>{});
}

TEST_F(ControlsTest, TheColourDialogAnswersThroughTheDialogsService) {
  form_.Build({{.name = "ColorDialog1", .kind = K::ColorDialog}});
  auto& dialog = form_.ColorDialog("ColorDialog1");
  // The queued answers are taken in order: red is chosen first, then the dialog is cancelled, so
  // Execute returns false and Color keeps red.
  dialogs_.ExpectColor(clRed).ExpectColor(std::nullopt);
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Color, clRed);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.Color, clRed);
}

TEST_F(ControlsTest, PopupMenuItemsComeFromTheTable) {
  // Item1 is attached to the popup through its parent name, and the panel takes the popup through
  // its name.
  form_.Build({{.name = "PopupMenu1", .kind = K::PopupMenu},
               {.name = "Item1", .kind = K::MenuItem, .parent = "PopupMenu1", .caption = "Cor de fundo",
                .events = {{"OnClick", "Click"}}},
               {.name = "PainelPedidos", .kind = K::Panel, .popupMenu = "PopupMenu1"}});
  ASSERT_EQ(form_.Popup("PopupMenu1").Items.size(), 1u);
  EXPECT_EQ(form_.Panel("PainelPedidos").PopupMenu, &form_.Popup("PopupMenu1"));
  form_.MenuItem("Item1").Click();
  EXPECT_EQ(form_.TakeLog(), (Log{"Click Item1"}));
}

TEST_F(ControlsTest, ATableWithAnUnknownHandlerParentOrEventIsRefused) {
  // Each table breaks one rule: an unknown handler, an unknown parent, an OnEnter on a Label, an
  // OnKeyPress bound to Enter, or a name given twice.
  const std::vector<ComponentSpec> bad[] = {
      {{.name = "Edit1", .kind = K::Edit, .events = {{"OnEnter", "Inexistente"}}}},
      {{.name = "Edit1", .kind = K::Edit, .parent = "PainelInexistente"}},
      {{.name = "Label1", .kind = K::Label, .events = {{"OnEnter", "Enter"}}}},
      {{.name = "Edit1", .kind = K::Edit, .events = {{"OnKeyPress", "Enter"}}}},
      {{.name = "Edit1", .kind = K::Edit}, {.name = "Edit1", .kind = K::Edit}},
  };
  for (const auto& table : bad) {
    LogForm form;
    EXPECT_THROW(form.Build(table), EInvalidOperation) << table.back().name;
  }
}

// One name, one handler: a second registration would leave the first one never running.
TEST_F(ControlsTest, AHandlerNameIsRegisteredOnce) {
  LogForm form;
  // LogForm already registers "Enter", so a second registration under that name throws.
  EXPECT_THROW(form.RegisterHandler("Enter", TNotifyEvent([](TComponent&) {})), EInvalidOperation);
  form.Build({{.name = "Edit1", .kind = K::Edit, .events = Logged()}});
  // Calling OnEnter directly runs the registered handler once, logging the edit's name.
  form.Edit("Edit1").OnEnter(form.Edit("Edit1"));
  EXPECT_EQ(form.TakeLog(), (Log{"Enter Edit1"}));
}

}  // namespace
}  // namespace veldorin::vcl::test
