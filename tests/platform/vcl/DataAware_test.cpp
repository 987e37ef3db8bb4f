// Data-aware edits and the grid over a dataset: the field is written before OnExit, typing
// edits the record, the grid's row is the dataset's cursor, Insert and Down-at-end append.
#include <QAbstractItemModel>
#include <QClipboard>
#include <QKeyEvent>
#include <QTableView>

#include "tests/platform/vcl/ScreenFixture.h"

namespace veldorin::vcl::test {
namespace {

using K = TComponentKind;
using Log = std::vector<std::string>;
using db::TDataSetState;

// Qt's warnings while an instance lives (Qt prints them on stderr otherwise).
class QtWarnings final {
 public:
  QtWarnings() { previous_ = qInstallMessageHandler(&QtWarnings::Take); }
  ~QtWarnings() { qInstallMessageHandler(previous_); }
  QtWarnings(const QtWarnings&) = delete;
  QtWarnings& operator=(const QtWarnings&) = delete;
  static std::vector<std::string> Taken() { return std::exchange(Store(), {}); }

 private:
  static std::vector<std::string>& Store() {
    static std::vector<std::string> store;
    return store;
  }
  static void Take(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) Store().push_back(text.toStdString());
  }
  QtMessageHandler previous_ = nullptr;
};

class DataAwareTest : public ScreenTest {
 protected:
  DataAwareTest() : data_(3), source_(&data_) {
    data_.Open();
    data_.BeforeInsert = [this](db::TDataSet&) { form_.log.push_back("BeforeInsert"); };
  }
  MemDataSet data_;
  db::TDataSource source_;
  LogForm form_;
};

TEST_F(DataAwareTest, ADataAwareEditWritesItsFieldBeforeOnExit) {
  form_.Build({
      {.name = "DBEdit1", .kind = K::DBEdit, .tabOrder = 0, .dataSource = &source_, .dataField = "NAME",
       .events = {{"OnExit", "Exit"}}},
      {.name = "Edit2", .kind = K::Edit, .tabOrder = 1},
  });
  std::string field_at_exit;
  form_.DBEdit("DBEdit1").OnExit = [&](TComponent&) { field_at_exit = data_.FieldByName("NAME").AsString(); };
  ShowAndWait(form_);
  EXPECT_EQ(form_.DBEdit("DBEdit1").Text(), "row1");
  Type(form_, "X");
  EXPECT_EQ(data_.State(), TDataSetState::dsEdit);
  EXPECT_EQ(data_.FieldByName("NAME").AsString(), "row1");  // not yet: the box keeps it
  Key(form_, Qt::Key_Tab);
  EXPECT_EQ(field_at_exit, "row1X");
  data_.Post();
  data_.Next();
  EXPECT_EQ(form_.DBEdit("DBEdit1").Text(), "row2");
  data_.Prior();
  EXPECT_EQ(form_.DBEdit("DBEdit1").Text(), "row1X");
}

TEST_F(DataAwareTest, PostWritesTheTextOfTheFocusedBoxAndEscRestoresTheField) {
  form_.Build({{.name = "DBEdit1", .kind = K::DBEdit, .dataSource = &source_, .dataField = "NAME"}});
  ShowAndWait(form_);
  Type(form_, "Y");
  data_.Post();
  EXPECT_EQ(data_.FieldByName("NAME").AsString(), "row1Y");
  Type(form_, "Z");
  Key(form_, Qt::Key_Escape);
  EXPECT_EQ(form_.DBEdit("DBEdit1").Text(), "row1Y");
}

TEST_F(DataAwareTest, AReadOnlyBoxTakesNoTypingAndLeavesTheDatasetBrowsing) {
  form_.Build({{.name = "DBEdit14", .kind = K::DBEdit, .dataSource = &source_, .dataField = "NAME",
                .readOnly = true}});
  ShowAndWait(form_);
  Type(form_, "abc");
  EXPECT_EQ(data_.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(form_.DBEdit("DBEdit14").Text(), "row1");
}

// A box over a number takes only a number's characters while typing (others beep); a pasted
// text that still does not convert is refused in Portuguese, the field unchanged and the
// cursor kept in the box.
TEST_F(DataAwareTest, ANumericBoxTakesTheCharactersOfANumberAndRefusesWhatDoesNotConvert) {
  form_.Build({
      {.name = "DBEdit1", .kind = K::DBEdit, .tabOrder = 0, .dataSource = &source_, .dataField = "ID"},
      {.name = "Edit2", .kind = K::Edit, .tabOrder = 1},
  });
  ShowAndWait(form_);
  auto& box = form_.DBEdit("DBEdit1");
  // A whole number's decimal separator is refused with a message, not only a beep.
  dialogs_.Expect("Este campo aceita somente números inteiros.");
  Type(form_, "4x.-2 ");
  EXPECT_EQ(box.Text(), "14-2");
  EXPECT_EQ(dialogs_.Beeps(), 2);
  QApplication::clipboard()->setText("abc");
  Key(form_, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box.Text(), "14-2abc");
  dialogs_.Expect("'14-2abc' não é um número válido.");
  Key(form_, Qt::Key_Tab);
  EXPECT_EQ(form_.ActiveControl(), &box);
  EXPECT_EQ(data_.FieldByName("ID").AsInteger(), 1);
  box.SetText("");
  Type(form_, "-12");
  Key(form_, Qt::Key_Tab);
  EXPECT_EQ(form_.ActiveControl(), &form_.Edit("Edit2"));
  EXPECT_EQ(data_.FieldByName("ID").AsInteger(), -12);
}

// A box over a decimal number reads the clerk's decimal comma as the point: typed or pasted,
// in a box or a grid's cell; a whole number refuses either separator with a message.
TEST_F(DataAwareTest, TheDecimalCommaIsTheDecimalPoint) {
  class Quantidades final : public db::TDataSet {
   public:
    Quantidades() : TDataSet("Quantidades") {}

   protected:
    void OpenCursor() override {
      DefineFields({{"QDE", db::FieldType::BCD, 0, 8, false, 15}, {"N", db::FieldType::Integer, 0, 0, false}});
      AddLoadedRecord({db::Value(db::ParseDecimal("3")), db::Value(1)});
    }
  } quantidades;
  quantidades.Open();
  db::TDataSource fonte(&quantidades);
  form_.Build({
      {.name = "DBEdit1", .kind = K::DBEdit, .tabOrder = 0, .dataSource = &fonte, .dataField = "QDE"},
      {.name = "Grade", .kind = K::DBGrid, .bounds = {0, 40, 300, 100}, .tabOrder = 1, .dataSource = &fonte,
       .columns = {{"QDE", "Quant.", 80, false}, {"N", "N", 60, false}}},
  });
  ShowAndWait(form_);
  auto& box = form_.DBEdit("DBEdit1");
  auto& grade = form_.DBGrid("Grade");
  const struct {
    const char* texto;
    bool colado;
    bool na_grade;
    const char* guardado;
  } casos[] = {
      {"0,5", false, false, "0.50000000"}, {"12,75", true, false, "12.75000000"},
      {"0,125", false, true, "0.12500000"}, {"7,25", true, true, "7.25000000"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.texto);
    if (caso.na_grade) {
      grade.SetFocus();
      grade.SetSelectedIndex(0);
      Key(form_, Qt::Key_F2);
    } else {
      box.SetFocus();
    }
    Key(form_, Qt::Key_A, Qt::ControlModifier);
    if (caso.colado) {
      QApplication::clipboard()->setText(caso.texto);
      Key(form_, Qt::Key_V, Qt::ControlModifier);
    } else {
      Type(form_, caso.texto);
    }
    if (caso.na_grade) Key(form_, Qt::Key_Return);
    else Key(form_, Qt::Key_Tab);
    EXPECT_EQ(quantidades.FieldByName("QDE").AsDecimal().ToString(), caso.guardado);
  }
  EXPECT_EQ(dialogs_.Beeps(), 0);
  grade.SetFocus();
  grade.SetSelectedIndex(1);
  dialogs_.Expect("Este campo aceita somente números inteiros.");
  Type(form_, "0,5");
  EXPECT_EQ(grade.EditorText(), "05");
  Key(form_, Qt::Key_Escape);
  EXPECT_EQ(quantidades.FieldByName("N").AsInteger(), 1);
}

// A one-line box keeps the first line of a pasted text: plain and data-aware boxes, an
// editable combo box and a grid's cell.
TEST_F(DataAwareTest, APastedTextKeepsItsFirstLine) {
  form_.Build({
      {.name = "Edit1", .kind = K::Edit, .tabOrder = 0},
      {.name = "DBEdit2", .kind = K::DBEdit, .tabOrder = 1, .dataSource = &source_, .dataField = "NAME"},
      {.name = "Combo3", .kind = K::ComboBox, .tabOrder = 2},
      {.name = "Grade4", .kind = K::DBGrid, .bounds = {0, 100, 300, 100}, .tabOrder = 3, .dataSource = &source_,
       .columns = {{"NAME", "Nome", 100, false}}},
  });
  ShowAndWait(form_);
  const char* const colados[] = {"Ana Souza\r\nrua B", "Ana Souza\nrua B", "Ana Souza\r"};
  for (const char* colado : colados) {
    SCOPED_TRACE(colado);
    std::vector<std::string> textos;
    for (const char* nome : {"Edit1", "DBEdit2", "Combo3"}) {
      form_.Get<TWinControl>(nome).SetFocus();
      if (auto* e = dynamic_cast<TEdit*>(form_.ActiveControl())) e->SetText("");
      else form_.ComboBox(nome).SetText("");
      QApplication::clipboard()->setText(colado);
      Key(form_, Qt::Key_V, Qt::ControlModifier);
      textos.push_back(dynamic_cast<TEdit*>(form_.ActiveControl()) ? form_.Get<TEdit>(nome).Text()
                                                                   : form_.ComboBox(nome).Text());
    }
    auto& grade = form_.DBGrid("Grade4");
    grade.SetFocus();
    Key(form_, Qt::Key_F2);
    Key(form_, Qt::Key_A, Qt::ControlModifier);
    QApplication::clipboard()->setText(colado);
    Key(form_, Qt::Key_V, Qt::ControlModifier);
    textos.push_back(grade.EditorText());
    Key(form_, Qt::Key_Escape);
    EXPECT_EQ(textos, std::vector<std::string>(4, "Ana Souza"));
  }
}

class GridTest : public DataAwareTest {
 protected:
  void SetUp() override {
    form_.RegisterHandler("ColEnter", TNotifyEvent([this](TComponent&) {
                            form_.log.push_back("ColEnter " + std::to_string(Grid().SelectedIndex()));
                          }));
    form_.RegisterHandler("ColExit", TNotifyEvent([this](TComponent&) {
                            form_.log.push_back("ColExit " + std::to_string(Grid().SelectedIndex()));
                          }));
    form_.Build({
        {.name = "DBGridItens", .kind = K::DBGrid, .bounds = {0, 0, 300, 200}, .tabOrder = 0,
         .dataSource = &source_, .events = {{"OnColEnter", "ColEnter"}, {"OnColExit", "ColExit"}},
         .columns = {{"ID", "Código", 60, true}, {"NAME", "Nome", 120, false}}},
        {.name = "Edit1", .kind = K::Edit, .tabOrder = 1},
    });
    ShowAndWait(form_);
  }
  TDBGrid& Grid() { return form_.DBGrid("DBGridItens"); }
  QTableView* View() { return static_cast<QTableView*>(Grid().Widget()); }
  int GridRows() { return View()->model()->rowCount(); }
  int GridRow() { return View()->currentIndex().row(); }
};

TEST_F(GridTest, TheGridRowIsTheDatasetCursor) {
  EXPECT_EQ(GridRows(), 3);
  EXPECT_EQ(GridRow(), 0);
  Key(form_, Qt::Key_Down);
  EXPECT_EQ(data_.RecNo(), 2);
  data_.Last();
  EXPECT_EQ(GridRow(), 2);
  QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, View()->visualRect(View()->model()->index(0, 1)).center());
  EXPECT_EQ(data_.RecNo(), 1);
  EXPECT_EQ(Grid().SelectedIndex(), 1);
  EXPECT_EQ(form_.TakeLog(), (Log{"ColExit 0", "ColEnter 1"}));
}

TEST_F(GridTest, TypingInACellEditsItsFieldAndMovingOnPostsIt) {
  Key(form_, Qt::Key_Right);
  EXPECT_EQ(form_.TakeLog(), (Log{"ColExit 0", "ColEnter 1"}));
  Type(form_, "Zed");
  EXPECT_TRUE(Grid().EditorMode());
  EXPECT_EQ(data_.State(), TDataSetState::dsEdit);
  Key(form_, Qt::Key_Return);
  EXPECT_FALSE(Grid().EditorMode());
  EXPECT_EQ(data_.FieldByName("NAME").AsString(), "Zed");
  Key(form_, Qt::Key_Down);
  EXPECT_EQ(data_.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(data_.RecNo(), 2);
  data_.First();
  EXPECT_EQ(data_.FieldByName("NAME").AsString(), "Zed");
  EXPECT_EQ(View()->model()->index(0, 1).data().toString(), "Zed");
}

// The first key opens the cell editor with its character: an accented one arrives whole.
TEST_F(GridTest, AnAccentedFirstKeystrokeReachesTheCell) {
  Key(form_, Qt::Key_Right);
  for (const char* texto : {"Álcool", "ção", "é", "Ü9", "plain"}) {
    SCOPED_TRACE(texto);
    const QString q = QString::fromUtf8(texto);
    for (QChar c : q) {
      // QTest types ASCII only: the key events of a keyboard with these letters.
      QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
      QKeyEvent release(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
      QApplication::sendEvent(Target(form_), &press);
      QApplication::sendEvent(Target(form_), &release);
    }
    Key(form_, Qt::Key_Return);
    EXPECT_EQ(data_.FieldByName("NAME").AsString(), texto);
  }
}

// A clerk's mouse work on the cells: a key typed right after a click on the current cell lands
// in it, a click elsewhere writes the cell, a pause after such a click opens the editor, a
// double click opens none; and Qt has nothing to say about the editors on the way.
TEST_F(GridTest, ClicksOnTheCellsKeepTheEditorInStepWithTheView) {
  QtWarnings warnings;
  auto cell = [&](int row, int column) {
    return View()->visualRect(View()->model()->index(row, column)).center();
  };
  auto click = [](QWidget* widget, QPoint at) { QTest::mouseClick(widget, Qt::LeftButton, {}, at); };
  auto pause = [] { QTest::qWait(QApplication::doubleClickInterval() + 150); };
  click(View()->viewport(), cell(0, 1));
  click(View()->viewport(), cell(0, 1));  // the current cell
  Type(form_, "A");
  EXPECT_TRUE(Grid().EditorMode());
  EXPECT_EQ(Grid().EditorText(), "A");
  pause();
  EXPECT_EQ(Grid().EditorText(), "A");
  click(form_.Edit("Edit1").Widget(), QPoint(5, 5));
  EXPECT_EQ(form_.ActiveControl(), &form_.Edit("Edit1"));
  EXPECT_FALSE(Grid().EditorMode());
  EXPECT_EQ(data_.FieldByName("NAME").AsString(), "A");

  click(View()->viewport(), cell(0, 1));  // back on the current cell
  pause();
  EXPECT_TRUE(Grid().EditorMode());
  Type(form_, "B");
  Key(form_, Qt::Key_Return);
  EXPECT_FALSE(Grid().EditorMode());
  EXPECT_EQ(data_.FieldByName("NAME").AsString(), "B");

  click(View()->viewport(), cell(1, 1));
  EXPECT_EQ(data_.RecNo(), 2);
  QTest::mouseDClick(View()->viewport(), Qt::LeftButton, {}, cell(1, 1));
  pause();
  EXPECT_FALSE(Grid().EditorMode());
  Type(form_, "C");
  click(View()->viewport(), cell(2, 1));  // another row: the typed cell is posted
  EXPECT_EQ(data_.RecNo(), 3);
  EXPECT_FALSE(Grid().EditorMode());
  data_.Prior();
  EXPECT_EQ(data_.FieldByName("NAME").AsString(), "C");
  EXPECT_EQ(QtWarnings::Taken(), Log{});
}

TEST_F(GridTest, ReadOnlyColumnsTakeNoTyping) {
  Type(form_, "9");
  EXPECT_FALSE(Grid().EditorMode());
  EXPECT_EQ(data_.State(), TDataSetState::dsBrowse);
}

TEST_F(GridTest, DownOnTheLastRowAppendsAndUpDropsTheUntouchedRow) {
  data_.Last();
  form_.TakeLog();
  Key(form_, Qt::Key_Down);
  EXPECT_EQ(form_.TakeLog(), (Log{"BeforeInsert"}));
  EXPECT_EQ(data_.State(), TDataSetState::dsInsert);
  EXPECT_EQ(GridRows(), 4);
  EXPECT_EQ(GridRow(), 3);
  Key(form_, Qt::Key_Down);  // an untouched new row appends no other
  EXPECT_EQ(GridRows(), 4);
  Key(form_, Qt::Key_Up);
  EXPECT_EQ(data_.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(GridRows(), 3);
  EXPECT_EQ(GridRow(), 2);
}

TEST_F(GridTest, InsertAddsARowThatPostsWhenTheCursorMoves) {
  data_.Next();
  Key(form_, Qt::Key_Right);
  Key(form_, Qt::Key_Insert);
  EXPECT_EQ(data_.State(), TDataSetState::dsInsert);
  EXPECT_EQ(GridRow(), 1);
  Type(form_, "novo");
  Key(form_, Qt::Key_Up);
  EXPECT_EQ(data_.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(data_.RecordCount(), 4);
  EXPECT_EQ(View()->model()->index(1, 1).data().toString(), "novo");
}

TEST_F(GridTest, LeavingTheGridDropsAnUntouchedNewRow) {
  data_.Last();
  Key(form_, Qt::Key_Down);
  ASSERT_EQ(data_.State(), TDataSetState::dsInsert);
  Key(form_, Qt::Key_Tab);  // to the second column
  Key(form_, Qt::Key_Tab);  // out of the grid
  EXPECT_EQ(form_.ActiveControl(), &form_.Edit("Edit1"));
  EXPECT_EQ(data_.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(data_.RecordCount(), 3);
}

}  // namespace
}  // namespace veldorin::vcl::test
