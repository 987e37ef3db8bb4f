// A data-aware grid: one row per record of the bound dataset, one column per field named in
// its columns. The grid's current row is the dataset's cursor (moving the row scrolls the
// dataset, scrolling the dataset moves the row). Typing in an editable cell edits its field;
// Insert inserts a record, Down on the last row appends one (both run BeforeInsert); leaving
// the grid cancels an untouched inserted record. Column changes run OnColExit, then
// OnColEnter. GUI thread only.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPointer>

#include "platform/db/DataSource.h"
#include "platform/vcl/Controls.h"

class QTableView;

namespace veldorin::vcl {

struct TColumn {
  std::string FieldName;
  std::string Title;
  int Width = 64;
  bool ReadOnly = false;
};

class TDBGrid final : public TWinControl {
 public:
  TDBGrid(std::string name, TForm& form, TWinControl* parent);
  ~TDBGrid() override;

  void SetDataSource(db::TDataSource* source);
  db::TDataSource* DataSource() const;
  db::TDataSet* DataSet() const;

  void AddColumn(const std::string& field, const std::string& title, int width, bool readOnly);
  const std::vector<TColumn>& Columns() const { return columns_; }
  TColumn& Column(int index) { return columns_.at(static_cast<size_t>(index)); }

  // The current column.
  int SelectedIndex() const { return selected_; }
  void SetSelectedIndex(int index);
  db::TField* SelectedField() const;

  bool ReadOnly = false;
  bool Editing = true;       // cells may be edited
  bool RowSelect = false;    // whole rows are selected, no editing
  bool Tabs = true;          // Tab moves between columns
  bool CancelOnExit = true;  // leaving drops an untouched inserted record

  // The cell editor.
  bool EditorMode() const;
  void SetEditorMode(bool on);
  // The text in the open cell editor ("" when closed).
  std::string EditorText() const;

  TNotifyEvent OnColEnter, OnColExit, OnCellClick;

  void BindEvent(const std::string& event, const THandler& handler) override;
  void DoExitDefault() override;
  bool DefaultKeyDown(int key, TShiftState shift) override;
  bool DefaultKeyPress(char key) override;
  bool HandleTab(bool forward) override;
  QWidget* FocusWidget() const override;

 private:
  class Model;
  class Delegate;
  class Link;
  class Table;
  friend class Model;
  friend class Delegate;
  friend class Link;
  friend class Table;

  QTableView* View() const;
  Table& TableView() const;
  bool CanEditCell(int column) const;
  bool CanAppend() const;
  bool OpenEditor(const std::string* initial);
  void CommitEditor();
  void DropEditor();
  void EditorClosed(QWidget* editor);
  void WriteCell(int column, const std::string& text);
  void Sync(db::TDataEvent event);
  void ShowCurrent();
  void UserMovedTo(int row, int column);

  std::vector<TColumn> columns_;
  int selected_ = 0;
  bool syncing_ = false;
  bool editor_modified_ = false;
  QPointer<QLineEdit> editor_;
  std::unique_ptr<Model> model_;
  std::unique_ptr<Delegate> delegate_;
  std::unique_ptr<Link> link_;
};

}  // namespace veldorin::vcl
