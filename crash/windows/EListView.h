// The call-stack, modules and processes pages' list: a flat list made a two-level tree. Group
// header rows span the row and carry a plus/minus box; data rows show a 16x16 image and one text
// per column. TListViewItems keeps every row record (shown or not) and presents the shown rows as
// a model; TListViewDelegate paints them; TListView is the control. GUI thread only.
#pragma once

#include <QAbstractItemModel>
#include <QImage>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <array>
#include <functional>
#include <vector>

namespace veldorin::crash {

struct TListViewRow {
  QStringList Texts;
  int ImageIndex = -1;  // 0 ZV_DLL, 1 ZV_BPL, 2 ZV_VCL, 3 ZV_PAS; -1 none
  int Level = 0;        // 1 for a header nested under another header
  int ColourKind = 0;   // headers: 0 grey, 1 navy, 3 maroon
  bool IsHeader = false;
  bool Expanded = true;
  bool IsEmptyRow = false;  // not a header and a blank first text: it ends a group
  bool Visible = true;
  int Header = -1;  // the header record current when the row was added
};

class TListViewItems final : public QAbstractTableModel {
 public:
  enum Role { RowRecordRole = Qt::UserRole + 1 };

  explicit TListViewItems(QObject* parent = nullptr);

  // The columns: titles and text alignments (left, right or centre).
  void SetColumns(const QStringList& titles, const QList<Qt::Alignment>& alignments);
  int ColumnCount() const { return static_cast<int>(titles_.size()); }
  Qt::Alignment ColumnAlignment(int column) const;

  // Appends a row record and shows it at the end of the control, or at control row `at`.
  // Returns the record index.
  int Add(const QStringList& texts, bool isHeader, int colourKind = 0, int imageIndex = -1, int at = -1);
  void Delete(int record);
  void Clear();
  int Count() const { return static_cast<int>(rows_.size()); }
  const TListViewRow& Items(int record) const { return rows_.at(record); }
  // The record shown at a control row, -1 for none.
  int RecordOfRow(int row) const;
  // The control row of a record, -1 when it is not shown.
  int RowOfRecord(int record) const;
  int ShownCount() const { return static_cast<int>(shown_.size()); }

  // Expands or collapses the header shown at control row `row`. With testBox, only a point on
  // the plus/minus box (relative to the row's rectangle) toggles. Returns whether it toggled.
  bool ToggleHeader(int row, QPoint pointInRow, bool testBox);

  // The indent text of nested headers: blanks at least 14 pixels wide in the list's font.
  void SetIndentText(const QString& indent) { indent_ = indent; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void Show(int record, int row);
  void Hide(int row);
  void ShowRun(const std::vector<int>& records, int row);
  void HideRun(int row, int count);

  std::vector<TListViewRow> rows_;
  std::vector<int> shown_;  // record index of each control row
  QStringList titles_;
  QList<Qt::Alignment> alignments_;
  int currentHeader_ = -1;
  int consecutiveHeaders_ = 0;
  QString indent_ = QStringLiteral("    ");
};

// The fixed drawing of the rows.
class TListViewDelegate final : public QStyledItemDelegate {
 public:
  explicit TListViewDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  static const QImage& Image(int index);  // the 16x16 images by index
  static const QImage& PlusMinus(bool expanded);  // 13x13

 private:
  void PaintHeader(QPainter* p, const QStyleOptionViewItem& option, const TListViewRow& row) const;
};

// The control: the model's shown rows, header rows spanning every column; a click on a header's
// box toggles it. A double click or Enter activates a row: by default a header toggles.
class TListView final : public QTreeView {
 public:
  explicit TListView(QWidget* parent = nullptr);
  TListViewItems& Items() { return *items_; }
  void SetActivation(std::function<void(int row)> activate) { activate_ = std::move(activate); }
  void Activate(int row);
  // Widens each column to its title and its widest text; returns the widths.
  std::vector<int> ContentWidths() const;
  // A header row's cells are its whole row.
  QRect visualRect(const QModelIndex& index) const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  bool Toggle(QMouseEvent* event, bool testBox);

  TListViewItems* items_;
  std::function<void(int row)> activate_;
};

}  // namespace veldorin::crash
