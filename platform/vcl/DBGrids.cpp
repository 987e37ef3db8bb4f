/*
 * Shows a dataset in a table view and lets the user move through it and edit its cells. The Model
 * reads display rows by index from the dataset, so painting never moves the cursor; the Link sends
 * every dataset event to Sync, which refreshes or resets the model and moves the view's current
 * cell to the dataset's row. A cell editor is a QLineEdit made by the Delegate and tracked in
 * editor_ with editor_modified_; CommitEditor writes its text through WriteCell and SetFieldText,
 * and DropEditor closes it. User moves go the other way: the view's current-cell change reaches
 * UserMovedTo, which commits and drops the editor before moving the dataset. syncing_ keeps moves
 * made by ShowCurrent from coming back as user moves.
 */
#include "platform/vcl/DBGrids.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "platform/vcl/Application.h"
#include "platform/vcl/DBCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/QtGlue.h"
#include "platform/win/Cp1252.h"

namespace veldorin::vcl {

using db::TDataEvent;
using db::TDataSetState;
using glue::Q;
using glue::S;

// The rows of the dataset as the view reads them, without moving the cursor.
class TDBGrid::Model final : public QAbstractTableModel {
 public:
  explicit Model(TDBGrid& grid) : grid_(grid) {}

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(grid_.columns_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    db::TDataSet* ds = grid_.DataSet();
    // Rows past the dataset's display count give an empty cell instead of failing.
    if (!ds || index.row() >= ds->DisplayRowCount()) return {};
    db::TField* f = ds->FindField(grid_.columns_.at(static_cast<size_t>(index.column())).FieldName);
    if (!f) return {};
    // FieldNo() counts from 1 and row values from 0: a field numbered 3 reads slot 2 of the row,
    // formatted by the field's TextOf.
    return Q(f->TextOf(ds->DisplayValue(index.row(), static_cast<size_t>(f->FieldNo() - 1))));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    // Rows have no header text.
    if (orientation == Qt::Vertical) return {};
    const auto& c = grid_.columns_.at(static_cast<size_t>(section));
    // A column without a title is headed by its field name.
    return Q(c.Title.empty() ? c.FieldName : c.Title);
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Editability follows CanEditCell, so it changes with the grid's options and the dataset's
    // state.
    if (grid_.CanEditCell(index.column())) f |= Qt::ItemIsEditable;
    return f;
  }

  int Rows() const { return rows_; }
  // rows_ changes only between beginResetModel and endResetModel, so Qt never sees the row count
  // move outside a reset.
  void Reset() {
    beginResetModel();
    db::TDataSet* ds = grid_.DataSet();
    rows_ = ds ? ds->DisplayRowCount() : 0;
    endResetModel();
  }
  void Refresh() {
    // Repaints every cell without changing the row count; nothing is sent when there are no rows
    // or columns.
    if (rows_ > 0 && columnCount({}) > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columnCount({}) - 1));
  }
  // A new column changes columnCount, which needs a full reset.
  void ColumnsChanged() { Reset(); }

 private:
  TDBGrid& grid_;
  int rows_ = 0;
};

// Cell editors: a line edit over the cell; the grid writes its text into the field.
class TDBGrid::Delegate final : public QStyledItemDelegate {
 public:
  explicit Delegate(TDBGrid& grid) : grid_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    // No editor for a cell that cannot be edited, or when the dataset stays in browse after Edit.
    if (!grid_.CanEditCell(index.column())) return nullptr;
    bool editing = false;
    Dispatch([&] {
      db::TDataSet* ds = grid_.DataSet();
      // DataSet() is not null here: CanEditCell already returned false when it is.
      if (ds->State() == TDataSetState::dsBrowse) ds->Edit();
      editing = ds->State() != TDataSetState::dsBrowse;
    });
    if (!editing) return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    // Setting editor_ here is how OpenEditor learns, after View()->edit, whether an editor was
    // made.
    grid_.editor_ = editor;
    grid_.editor_modified_ = false;
    glue::KeepOneLine(editor, editor);
    // textEdited fires only for the user's edits, not for setText, so loading the cell text does
    // not mark it modified.
    QObject::connect(editor, &QLineEdit::textEdited, editor, [g = &grid_] { g->editor_modified_ = true; });
    return editor;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // Only when the editor opens: later record changes must not replace the user's text.
    auto* line = static_cast<QLineEdit*>(editor);
    // Qt calls this again whenever the cell's data changes, as on each model refresh; the property
    // makes only the first call load text.
    if (line->property("veldorin_loaded").toBool()) return;
    line->setProperty("veldorin_loaded", true);
    line->setText(index.data(Qt::EditRole).toString());
  }
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    // Qt commits when the editor loses the focus to another window or widget.
    if (editor != grid_.editor_ || !grid_.editor_modified_) return;
    const std::string text = S(static_cast<QLineEdit*>(editor)->text());
    Dispatch([&] {
      grid_.WriteCell(index.column(), text);
      grid_.editor_modified_ = false;
    });
  }

 private:
  TDBGrid& grid_;
};

// The table view. The grid alone opens its cell editor: Qt's own edit triggers are off, since
// an editor Qt opened later (its delayed edit on a click) refused the one a typed key asked for
// meanwhile, and the key was lost. A click on the current cell still opens the editor once no
// double click can follow. The view tells the grid of every editor it closes itself (the
// current cell moved, the focus went to another window), so the grid never keeps one that the
// view has let go.
class TDBGrid::Table final : public QTableView {
 public:
  Table(TDBGrid& grid, QWidget* parent) : QTableView(parent), grid_(grid) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    click_edit_.setSingleShot(true);
    // The timer fires once the double-click interval has passed; the editor opens only if the same
    // cell is still current and the grid still has the focus.
    QObject::connect(&click_edit_, &QTimer::timeout, this, [this] {
      if (!clicked_.isValid() || currentIndex() != clicked_ || !grid_.Focused()) return;
      Dispatch([this] { grid_.OpenEditor(nullptr); });
    });
  }

  void StopClickEdit() { click_edit_.stop(); }
  void Close(QWidget* editor) { closeEditor(editor, QAbstractItemDelegate::NoHint); }

 protected:
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
    // After Qt closes an editor the grid is told, so it forgets editor_ when it is that editor.
    QTableView::closeEditor(editor, hint);
    grid_.EditorClosed(editor);
  }
  void mousePressEvent(QMouseEvent* event) override {
    click_edit_.stop();
    const QModelIndex at = indexAt(event->position().toPoint());
    // A left press on the cell that is already current, with no editor open; a press elsewhere
    // moves the current cell and never opens an editor.
    on_current_ = event->button() == Qt::LeftButton && at.isValid() && at == currentIndex() && !grid_.editor_;
    QTableView::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const QModelIndex at = indexAt(event->position().toPoint());
    QTableView::mouseReleaseEvent(event);
    if (on_current_ && event->button() == Qt::LeftButton && at.isValid() && at == currentIndex()) {
      clicked_ = at;
      // A double click within the interval stops this timer, so it only acts when no second click
      // followed.
      click_edit_.start(QApplication::doubleClickInterval());
    }
    on_current_ = false;
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    click_edit_.stop();
    on_current_ = false;
    QTableView::mouseDoubleClickEvent(event);
  }

 private:
  TDBGrid& grid_;
  QTimer click_edit_;
  // A persistent index goes invalid when its row is removed or the model is reset, and the timer
  // then does nothing.
  QPersistentModelIndex clicked_;
  bool on_current_ = false;
};

class TDBGrid::Link final : public db::TDataLink {
 public:
  explicit Link(TDBGrid& grid) : grid_(grid) {}
  // Every dataset event goes to Sync, whatever its kind.
  void DataEvent(TDataEvent event, db::TField*) override { grid_.Sync(event); }

 private:
  TDBGrid& grid_;
};

TDBGrid::TDBGrid(std::string name, TForm& form, TWinControl* parent)
    : TWinControl(std::move(name), form, parent, new Table(*this, parent ? parent->Widget() : form.Widget())),
      model_(std::make_unique<Model>(*this)), delegate_(std::make_unique<Delegate>(*this)),
      link_(std::make_unique<Link>(*this)) {
  QTableView* view = View();
  view->setModel(model_.get());
  view->setItemDelegate(delegate_.get());
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->verticalHeader()->setDefaultSectionSize(20);
  // Tab is not used by the view to move between cells; HandleTab moves columns instead.
  view->setTabKeyNavigation(false);
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, Context(),
                   [this](const QModelIndex& current) {
                     // Moves made by ShowCurrent, and a cleared current index, are not user moves.
                     if (syncing_ || !current.isValid()) return;
                     Dispatch([&] { UserMovedTo(current.row(), current.column()); });
                   });
  QObject::connect(view, &QTableView::doubleClicked, Context(), [this] {
    Dispatch([this] { if (OnDblClick) OnDblClick(*this); });
  });
  QObject::connect(view, &QTableView::clicked, Context(), [this] {
    Dispatch([this] { if (OnCellClick) OnCellClick(*this); });
  });
}

TDBGrid::~TDBGrid() {
  // The link is detached first so no event reaches a grid being destroyed; the view then drops the
  // model and delegate before the grid's unique_ptrs delete them.
  link_->SetDataSource(nullptr);
  if (QTableView* view = View()) {
    view->setItemDelegate(nullptr);
    view->setModel(nullptr);
  }
}

// The widget is always the Table built in the constructor, so both casts hold.
QTableView* TDBGrid::View() const { return static_cast<QTableView*>(Widget()); }
TDBGrid::Table& TDBGrid::TableView() const { return *static_cast<Table*>(Widget()); }
// While a cell is being edited, its editor is the widget that takes the keys.
QWidget* TDBGrid::FocusWidget() const { return editor_ ? static_cast<QWidget*>(editor_) : View(); }

void TDBGrid::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  // Treated as a dataset change, rebuilding the rows and the current cell.
  Sync(TDataEvent::deDataSetChange);
}

db::TDataSource* TDBGrid::DataSource() const { return link_->DataSource(); }
db::TDataSet* TDBGrid::DataSet() const {
  db::TDataSet* ds = link_->DataSet();
  // An inactive dataset counts as none everywhere in the grid.
  return ds && ds->Active() ? ds : nullptr;
}

void TDBGrid::AddColumn(const std::string& field, const std::string& title, int width, bool readOnly) {
  columns_.push_back({field, title, width, readOnly});
  model_->ColumnsChanged();
  // Every column's width is set again after the model reset.
  for (size_t i = 0; i < columns_.size(); ++i) View()->setColumnWidth(static_cast<int>(i), columns_[i].Width);
  ShowCurrent();
}

db::TField* TDBGrid::SelectedField() const {
  db::TDataSet* ds = DataSet();
  // Null when selected_ is outside the columns or no active dataset is bound.
  if (!ds || selected_ < 0 || selected_ >= static_cast<int>(columns_.size())) return nullptr;
  return ds->FindField(columns_[static_cast<size_t>(selected_)].FieldName);
}

bool TDBGrid::CanEditCell(int column) const {
  db::TDataSet* ds = DataSet();
  // Both the grid options (Editing, RowSelect, ReadOnly) and the dataset must allow changes before
  // any column is checked.
  if (!ds || !Editing || RowSelect || ReadOnly || !ds->CanModify()) return false;
  if (column < 0 || column >= static_cast<int>(columns_.size())) return false;
  const auto& c = columns_[static_cast<size_t>(column)];
  return !c.ReadOnly && ds->FindField(c.FieldName);
}

bool TDBGrid::CanAppend() const {
  db::TDataSet* ds = DataSet();
  // The same tests as CanEditCell without a column, used for insert, append and delete keys.
  return ds && Editing && !RowSelect && !ReadOnly && ds->CanModify();
}

// ---- following the dataset ----

void TDBGrid::Sync(TDataEvent event) {
  // Before a post or a return to browse, the open editor's pending text goes into its field; the
  // editor stays open.
  switch (event) {
    case TDataEvent::deUpdateRecord:
    case TDataEvent::deCheckBrowseMode:
      CommitEditor();
      return;
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      // A changed value only needs a repaint, not a new row count or current cell.
      model_->Refresh();
      return;
    default:
      break;
  }
  db::TDataSet* ds = DataSet();
  const int rows = ds ? ds->DisplayRowCount() : 0;
  // A different row count rebuilds the model; editor_ is cleared beforehand without committing its
  // text.
  if (rows != model_->Rows() || event == TDataEvent::deUpdateState) {
    if (rows != model_->Rows()) {
      editor_ = nullptr;
      model_->Reset();
    }
  }
  model_->Refresh();
  ShowCurrent();
}

void TDBGrid::ShowCurrent() {
  db::TDataSet* ds = DataSet();
  const int row = ds ? ds->DisplayRow() : -1;
  // The guard clears syncing_ on every exit, the early return included.
  syncing_ = true;
  struct Done {
    bool& f;
    ~Done() { f = false; }
  } done{syncing_};
  // No current row or no columns leaves the view with no current cell.
  if (row < 0 || columns_.empty()) {
    View()->selectionModel()->clearCurrentIndex();
    return;
  }
  // selected_ is clamped into the columns: with 3 columns, 5 becomes 2 and -1 becomes 0.
  QModelIndex index = model_->index(row, std::clamp(selected_, 0, static_cast<int>(columns_.size()) - 1));
  if (View()->currentIndex() != index) {
    // With RowSelect the whole row is selected; NoUpdate adds no flag, so only the cell is.
    View()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         (RowSelect ? QItemSelectionModel::Rows
                                                                    : QItemSelectionModel::NoUpdate));
  }
  View()->scrollTo(index);
}

// The user clicked another cell: the dataset follows, then the column.
void TDBGrid::UserMovedTo(int row, int column) {
  db::TDataSet* ds = DataSet();
  if (ds) {
    // Rows are compared by display position, not by record.
    const int current = ds->DisplayRow();
    if (row != current) {
      try {
        // The editor's text is written before leaving the row; if the write is refused, the view
        // is put back on the dataset's row and the exception goes on.
        CommitEditor();
        DropEditor();
        if (ds->State() == TDataSetState::dsInsert) {
          // The target bookmark is taken while the row numbers still count the inserted row; a
          // null bookmark leaves the dataset where CheckBrowseMode put it.
          const db::TBookmark target = ds->DisplayBookmark(row);
          ds->CheckBrowseMode();
          if (target) ds->GotoBookmark(target);
        } else {
          // Relative move: from display row 2 to row 5 is MoveBy(3).
          ds->MoveBy(row - current);
        }
      } catch (...) {
        ShowCurrent();
        throw;
      }
    }
  }
  // Column moves go through SetSelectedIndex so OnColExit and OnColEnter fire.
  if (column != selected_) SetSelectedIndex(column);
  else ShowCurrent();
}

void TDBGrid::SetSelectedIndex(int index) {
  // Indexes outside the columns are ignored.
  if (index < 0 || index >= static_cast<int>(columns_.size())) return;
  if (index == selected_) {
    ShowCurrent();
    return;
  }
  // If the commit is refused, selected_ stays and neither event fires.
  CommitEditor();
  DropEditor();
  // OnColExit sees the old column, OnColEnter the new one.
  if (!EventsStopped() && OnColExit) OnColExit(*this);
  selected_ = index;
  ShowCurrent();
  if (!EventsStopped() && OnColEnter) OnColEnter(*this);
}

// ---- the cell editor ----

bool TDBGrid::EditorMode() const { return editor_ != nullptr; }

void TDBGrid::SetEditorMode(bool on) {
  // Turning the editor off keeps the typed text by committing before closing.
  if (on) OpenEditor(nullptr);
  else {
    CommitEditor();
    DropEditor();
  }
}

std::string TDBGrid::EditorText() const { return editor_ ? S(editor_->text()) : std::string(); }

bool TDBGrid::OpenEditor(const std::string* initial) {
  // Stops a pending click-open, which would otherwise open the editor a second time.
  TableView().StopClickEdit();
  if (editor_) return true;
  if (!CanEditCell(selected_)) return false;
  // Makes the view's current cell the selected column before editing it.
  ShowCurrent();
  QModelIndex index = View()->currentIndex();
  if (!index.isValid()) return false;
  View()->edit(index);
  // No editor means the delegate refused, for instance because the dataset stayed in browse.
  if (!editor_) return false;
  {
    TForm::FocusGuard guard(Form());
    editor_->setFocus(Qt::OtherFocusReason);
  }
  // A typed key replaces the cell's text and counts as modified, so it is written even with
  // nothing typed after it; otherwise the old text is selected for overwriting.
  if (initial) {
    editor_->setText(Q(*initial));
    editor_modified_ = true;
  } else {
    editor_->selectAll();
  }
  return true;
}

void TDBGrid::WriteCell(int column, const std::string& text) {
  db::TDataSet* ds = DataSet();
  if (!ds) return;
  db::TField& f = ds->FieldByName(columns_.at(static_cast<size_t>(column)).FieldName);
  // Starts editing when the dataset is still browsing, so a write never happens in browse.
  if (ds->State() == TDataSetState::dsBrowse) ds->Edit();
  SetFieldText(f, text);
}

// Writes the editor's pending text into its field (it stays open).
void TDBGrid::CommitEditor() {
  if (!editor_ || !editor_modified_) return;
  const std::string text = S(editor_->text());
  // The flag is cleared before the write and restored if the write throws, so a refused text stays
  // pending for the next commit.
  editor_modified_ = false;
  try {
    WriteCell(selected_, text);
  } catch (...) {
    editor_modified_ = true;
    throw;
  }
}

void TDBGrid::DropEditor() {
  if (!editor_) return;
  QPointer<QLineEdit> editor = editor_;
  // editor_ is cleared before closing, so the EditorClosed call that closing triggers finds no
  // match; the text is not committed here.
  editor_ = nullptr;
  editor_modified_ = false;
  TForm::FocusGuard guard(Form());
  TableView().Close(editor);
  // The focus goes back to the table so keys keep reaching the grid.
  View()->setFocus(Qt::OtherFocusReason);
}

void TDBGrid::EditorClosed(QWidget* editor) {
  // Closes of editors the grid no longer tracks change nothing.
  if (editor != editor_) return;
  editor_ = nullptr;
  editor_modified_ = false;
}

void TDBGrid::DoExitDefault() {
  TableView().StopClickEdit();
  db::TDataSet* ds = DataSet();
  if (!ds) return;
  // Leaving the grid on an inserted row with nothing typed cancels it, so no empty record is left
  // behind.
  if (CancelOnExit && ds->State() == TDataSetState::dsInsert && !ds->Modified() && !editor_modified_) {
    DropEditor();
    ds->Cancel();
    return;
  }
  CommitEditor();
  DropEditor();
}

// ---- keys ----

bool TDBGrid::DefaultKeyDown(int key, TShiftState shift) {
  db::TDataSet* ds = DataSet();
  if (!ds) return false;
  const bool ctrl = shift & ssCtrl;
  // An inserted row nothing was typed into, neither in the dataset nor in the editor.
  auto untouched_insert = [&] {
    return ds->State() == TDataSetState::dsInsert && !ds->Modified() && !editor_modified_;
  };
  switch (key) {
    case VK_UP:
      // Up from an untouched inserted row cancels it instead of moving; Ctrl+Up goes to the first
      // record.
      if (untouched_insert()) {
        DropEditor();
        ds->Cancel();
      } else {
        CommitEditor();
        DropEditor();
        ctrl ? ds->First() : static_cast<void>(ds->MoveBy(-1));
      }
      return true;
    case VK_DOWN:
      if (ctrl) {
        CommitEditor();
        DropEditor();
        ds->Last();
        return true;
      }
      if (untouched_insert()) {
        // Down at the end from an untouched inserted row does nothing, so repeated Down appends no
        // more rows.
        if (ds->Eof()) return true;
        DropEditor();
        ds->Cancel();
      } else {
        CommitEditor();
        DropEditor();
        ds->MoveBy(1);
      }
      // Moving down past the last row appends a new record when the grid allows it.
      if (ds->Eof() && CanAppend()) ds->Append();
      return true;
    case VK_PRIOR:
    case VK_NEXT:
      CommitEditor();
      DropEditor();
      // Page keys move ten records at a time.
      ds->MoveBy(key == VK_NEXT ? 10 : -10);
      return true;
    case VK_INSERT:
      if (!CanAppend()) return true;
      CommitEditor();
      DropEditor();
      ds->Insert();
      return true;
    case VK_DELETE:
      // Only Ctrl+Delete deletes; plain Delete passes on so an open editor can delete text.
      if (!ctrl || !CanAppend() || ds->IsEmpty()) return false;
      if (Dialogs::Current().AskYesNo(SDeleteRecordQuestion) == ModalResult::Yes) {
        DropEditor();
        ds->Delete();
      }
      return true;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END:
      if (editor_) return false;  // the editor moves its text cursor
      if (ctrl && (key == VK_HOME || key == VK_END)) {
        key == VK_HOME ? ds->First() : ds->Last();
        return true;
      }
      // Example: in column 0 Left gives max(0, -1) = 0, which only re-shows the current cell.
      SetSelectedIndex(key == VK_LEFT    ? std::max(0, selected_ - 1)
                       : key == VK_RIGHT ? std::min(static_cast<int>(columns_.size()) - 1, selected_ + 1)
                       : key == VK_HOME  ? 0
                                         : static_cast<int>(columns_.size()) - 1);
      return true;
    case VK_F1 + 1:  // F2 opens the editor
      OpenEditor(nullptr);
      return true;
    default:
      return false;
  }
}

bool TDBGrid::DefaultKeyPress(char key) {
  // Enter toggles: with an editor it writes and closes it, without one it opens one.
  if (key == 13) {
    if (editor_) {
      CommitEditor();
      DropEditor();
    } else {
      OpenEditor(nullptr);
    }
    return true;
  }
  if (key == 27) {
    db::TDataSet* ds = DataSet();
    // Escape closes the editor without writing its text, then cancels any edit or insert of the
    // dataset.
    DropEditor();
    if (ds && ds->State() != TDataSetState::dsBrowse) ds->Cancel();
    return true;
  }
  // Checked before the editor test, so keys are filtered both in an open editor and as the key
  // that opens one; DataSet() is not null since CanEditCell passed.
  if (static_cast<unsigned char>(key) >= 32 && CanEditCell(selected_)) {
    const db::TField* f = DataSet()->FindField(columns_.at(static_cast<size_t>(selected_)).FieldName);
    if (f && !IsValidChar(*f, key)) {
      RefuseKey(*f, key);
      return true;
    }
  }
  if (editor_) return false;  // the editor types it
  if (static_cast<unsigned char>(key) >= 32) {
    // Key characters are Windows-1252, as the class library's; the editor takes UTF-8.
    const std::string initial = win::Cp1252ToUtf8(std::string(1, key));
    // The printable key becomes the editor's initial text.
    OpenEditor(&initial);
  }
  // Control characters with no editor open are consumed.
  return true;
}

bool TDBGrid::HandleTab(bool forward) {
  if (!Tabs || RowSelect) return false;
  const int next = selected_ + (forward ? 1 : -1);
  // Example: with 3 columns, Tab on column 2 gives 3, out of range, so false leaves the key to the
  // caller.
  if (next < 0 || next >= static_cast<int>(columns_.size())) return false;
  SetSelectedIndex(next);
  return true;
}

void TDBGrid::BindEvent(const std::string& event, const THandler& handler) {
  auto assign = [&](TNotifyEvent& slot) {
    // These events take only a plain notify handler; any other name goes to the base control.
    if (auto* h = std::get_if<TNotifyEvent>(&handler)) slot = *h;
    else throw EInvalidOperation("Event " + event + " of " + Name() + " cannot take this handler");
  };
  if (event == "OnColEnter") assign(OnColEnter);
  else if (event == "OnColExit") assign(OnColExit);
  else if (event == "OnCellClick") assign(OnCellClick);
  else TWinControl::BindEvent(event, handler);
}

}  // namespace veldorin::vcl
