/*
 * Turns a flat list of row records into a two-level tree: header rows group the rows that follow
 * them, up to the next empty row, and can be collapsed or expanded. TListViewItems owns every
 * record in rows_, and keeps in shown_ the record index of each row the view displays, so hiding a
 * row removes it from the model without losing it. The delegate paints rows in fixed colours:
 * headers get a band and a plus/minus box, data rows an optional image and their texts. TListView
 * paints each header once across the whole row, routes clicks, double clicks, Enter and Copy, and
 * can measure column widths.
 */
#include "crash/windows/EListView.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace veldorin::crash {
namespace {

// Fixed colours that ignore the palette and style: a background and a focus-frame colour each for
// selected and normal rows, plus the header band and the row separator.
const QColor kSelectedBackground(204, 218, 241);
const QColor kNormalBackground(255, 255, 255);
const QColor kSelectedFrame(49, 106, 197);
const QColor kNormalFrame(152, 181, 226);
const QColor kHeaderBand(123, 164, 224);
const QColor kRowLine(206, 203, 194);

// Only kinds 1 and 3 get their own colour; every other value, 0 included, paints grey.
QColor HeaderTextColour(int kind) {
  switch (kind) {
    case 1: return QColor(0, 0, 128);
    case 3: return QColor(128, 0, 0);
    default: return QColor(96, 96, 96);
  }
}

// The images of the module kinds, drawn here: a page with a coloured band and a mark.
QImage ModuleImage(QColor band, QColor mark) {
  // Drawn on a transparent 16x16 ARGB canvas; the callers build each image only once and keep it
  // in a static.
  QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setPen(QColor(64, 64, 64));
  p.setBrush(Qt::white);
  p.drawRect(1, 0, 12, 15);
  p.fillRect(2, 1, 11, 4, band);
  p.fillRect(4, 8, 7, 5, mark);
  return img;
}

// The box spans pixels 2 to 10 and always has the horizontal stroke; a plus adds the vertical one.
QImage PlusMinusImage(bool plus) {
  QImage img(13, 13, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setPen(QColor(128, 128, 128));
  p.setBrush(Qt::white);
  p.drawRect(2, 2, 8, 8);
  p.setPen(Qt::black);
  p.drawLine(4, 6, 8, 6);
  if (plus) p.drawLine(6, 4, 6, 8);
  return img;
}

// Null when the index belongs to another model; the delegate then falls back to the default
// painting.
const TListViewItems* ItemsOf(const QModelIndex& index) {
  return dynamic_cast<const TListViewItems*>(index.model());
}

}  // namespace

// ---- TListViewItems ----

TListViewItems::TListViewItems(QObject* parent) : QAbstractTableModel(parent) {}

// A model reset, so attached views drop their column and row layout. The alignments list may be
// shorter than the titles.
void TListViewItems::SetColumns(const QStringList& titles, const QList<Qt::Alignment>& alignments) {
  beginResetModel();
  titles_ = titles;
  alignments_ = alignments;
  endResetModel();
}

Qt::Alignment TListViewItems::ColumnAlignment(int column) const {
  // A missing alignment means left. The flags are reduced to one horizontal flag, with right
  // beating centre: AlignRight|AlignHCenter gives AlignRight.
  const Qt::Alignment a = column < alignments_.size() ? alignments_[column] : Qt::AlignLeft;
  if (a & Qt::AlignRight) return Qt::AlignRight;
  if (a & Qt::AlignHCenter) return Qt::AlignHCenter;
  return Qt::AlignLeft;
}

int TListViewItems::Add(const QStringList& texts, bool isHeader, int colourKind, int imageIndex, int at) {
  TListViewRow row;
  row.Texts = texts;
  row.IsHeader = isHeader;
  row.ColourKind = colourKind;
  row.ImageIndex = imageIndex;
  // A non-header with no texts, or a blank first text, is an empty row; ToggleHeader's walks stop
  // at it.
  row.IsEmptyRow = !isHeader && (texts.isEmpty() || texts.front().trimmed().isEmpty());
  if (isHeader) {
    // Headers in one group after the first are nested under it.
    if (++consecutiveHeaders_ > 1) {
      // The count resets only on an empty row, so data rows between headers don't split a group:
      // header, data row, header makes the second header Level 1.
      row.Level = 1;
      // A header with no texts gets an empty first text, so the indent has somewhere to go.
      if (row.Texts.isEmpty()) row.Texts << QString();
      row.Texts.front().prepend(indent_);
    }
  } else if (row.IsEmptyRow) {
    consecutiveHeaders_ = 0;
  }
  // Header is the previous record's index only when that record was a header; after any other row,
  // currentHeader_ is -1.
  row.Header = currentHeader_;
  const int record = static_cast<int>(rows_.size());
  rows_.push_back(std::move(row));
  currentHeader_ = isHeader ? record : -1;
  const int shown = static_cast<int>(shown_.size());
  // An `at` outside 0..shown appends: with 5 rows shown, at = -1 or at = 9 both place the record
  // at row 5.
  Show(record, at < 0 || at > shown ? shown : at);
  return record;
}

// A single-row insert, bracketed so that views update. Visible mirrors whether the record is in
// shown_.
void TListViewItems::Show(int record, int row) {
  beginInsertRows({}, row, row);
  shown_.insert(shown_.begin() + row, record);
  rows_[record].Visible = true;
  endInsertRows();
}

void TListViewItems::Hide(int row) {
  beginRemoveRows({}, row, row);
  rows_[shown_[row]].Visible = false;
  shown_.erase(shown_.begin() + row);
  endRemoveRows();
}

// Out-of-range records are ignored. The row is hidden first, while its indices are still valid.
// Then every stored record index above the deleted one moves down by one, and Header links to the
// deleted record become -1. Example: deleting record 4 turns a shown entry of 7 into 6.
void TListViewItems::Delete(int record) {
  if (record < 0 || record >= Count()) return;
  const auto it = std::find(shown_.begin(), shown_.end(), record);
  if (it != shown_.end()) Hide(static_cast<int>(it - shown_.begin()));
  rows_.erase(rows_.begin() + record);
  for (int& r : shown_)
    if (r > record) --r;
  for (auto& row : rows_) {
    if (row.Header == record) row.Header = -1;
    else if (row.Header > record) --row.Header;
  }
  if (currentHeader_ == record) currentHeader_ = -1;
  else if (currentHeader_ > record) --currentHeader_;
}

// Rows and group counters reset together; the columns and the indent text are kept.
void TListViewItems::Clear() {
  beginResetModel();
  rows_.clear();
  shown_.clear();
  currentHeader_ = -1;
  consecutiveHeaders_ = 0;
  endResetModel();
}

int TListViewItems::RecordOfRow(int row) const {
  return row >= 0 && row < ShownCount() ? shown_[row] : -1;
}

int TListViewItems::RowOfRecord(int record) const {
  // The shown rows keep their records' order, so the search halves; a row put elsewhere by
  // Add's `at` is still found.
  const auto it = std::lower_bound(shown_.begin(), shown_.end(), record);
  if (it != shown_.end() && *it == record) return static_cast<int>(it - shown_.begin());
  // When the binary search misses, a linear search finds the record; -1 if it is not shown.
  const auto any = std::find(shown_.begin(), shown_.end(), record);
  return any == shown_.end() ? -1 : static_cast<int>(any - shown_.begin());
}

// One insert for the whole run: the records take rows row..row+n-1 in the given order. An empty
// run emits nothing.
void TListViewItems::ShowRun(const std::vector<int>& records, int row) {
  if (records.empty()) return;
  beginInsertRows({}, row, row + static_cast<int>(records.size()) - 1);
  shown_.insert(shown_.begin() + row, records.begin(), records.end());
  for (int r : records) rows_[r].Visible = true;
  endInsertRows();
}

// Does nothing when count <= 0, so the final HideRun of a collapse that found nothing is harmless.
void TListViewItems::HideRun(int row, int count) {
  if (count <= 0) return;
  beginRemoveRows({}, row, row + count - 1);
  for (int i = row; i < row + count; ++i) rows_[shown_[i]].Visible = false;
  shown_.erase(shown_.begin() + row, shown_.begin() + row + count);
  endRemoveRows();
}

// Returns false for an unshown row or a non-header. With testBox, the point relative to the row
// must lie in 2..12 on both axes.
bool TListViewItems::ToggleHeader(int row, QPoint pointInRow, bool testBox) {
  const int record = RecordOfRow(row);
  if (record < 0 || !rows_[record].IsHeader) return false;
  if (testBox && !(pointInRow.x() >= 2 && pointInRow.x() <= 12 && pointInRow.y() >= 2 && pointInRow.y() <= 12))
    return false;
  TListViewRow& header = rows_[record];
  // The flag flips before the walk, and the dataChanged below repaints the box in its new state.
  header.Expanded = !header.Expanded;
  // The group's rows come and go in runs of neighbours, each run one change of the model, so a
  // group costs its own rows and not the list's.
  if (header.Expanded) {
    int previous = row;  // the control row of the last shown row of the walk
    std::vector<int> run;
    // Inserts the pending hidden records right after `previous` and advances it. Trace: header
    // record 10 at row 3, records 11 and 12 hidden, record 13 at row 4. The walk collects {11,12},
    // then at 13 calls ShowRun at row 4; 13 is then found at row 6.
    const auto flush = [&] {
      ShowRun(run, previous + 1);
      previous += static_cast<int>(run.size());
      run.clear();
    };
    // The walk ends at the first empty row or at the last record.
    for (int r = record + 1; r < Count() && !rows_[r].IsEmptyRow; ++r) {
      if (rows_[r].Visible) {
        flush();
        previous = RowOfRecord(r);
      } else {
        run.push_back(r);
      }
      // A collapsed nested header keeps its rows hidden.
      if (rows_[r].IsHeader && !rows_[r].Expanded) break;
    }
    flush();
  } else {
    // Collapsing hides every shown row up to the empty row, nested headers' rows included, in runs
    // of adjacent rows.
    int first = -1, count = 0;
    for (int r = record + 1; r < Count() && !rows_[r].IsEmptyRow; ++r) {
      if (!rows_[r].Visible) continue;
      // First checks whether r sits just past the current run, which spares a search. Example:
      // records 11, 12 and 13 at rows 4, 5 and 6 give one HideRun(4,3). If 13 were at row 8,
      // HideRun(4,2) runs first and a new run starts at 13's new row 6.
      const int at = count > 0 && RecordOfRow(first + count) == r ? first + count : RowOfRecord(r);
      if (count > 0 && at != first + count) {
        HideRun(first, count);
        first = RowOfRecord(r);
        count = 1;
      } else {
        if (count == 0) first = at;
        ++count;
      }
    }
    HideRun(first, count);
  }
  const int headerRow = RowOfRecord(record);
  // columnCount is at least 1, so the range is always valid.
  emit dataChanged(index(headerRow, 0), index(headerRow, std::max(0, columnCount() - 1)));
  return true;
}

int TListViewItems::rowCount(const QModelIndex& parent) const {
  // A flat table: only the root has rows.
  return parent.isValid() ? 0 : ShownCount();
}

int TListViewItems::columnCount(const QModelIndex& parent) const {
  // At least one column, so rows still show before any titles are set.
  return parent.isValid() ? 0 : std::max(1, ColumnCount());
}

QVariant TListViewItems::data(const QModelIndex& index, int role) const {
  const int record = RecordOfRow(index.row());
  if (record < 0) return {};
  const TListViewRow& row = rows_[record];
  switch (role) {
    case Qt::DisplayRole:
      // Missing texts display as empty.
      return index.column() < row.Texts.size() ? row.Texts[index.column()] : QString();
    case Qt::DecorationRole:
      // Only column 0 of a data row with an image index of 0..3 has an image.
      if (index.column() == 0 && !row.IsHeader && row.ImageIndex >= 0 && row.ImageIndex <= 3)
        return TListViewDelegate::Image(row.ImageIndex);
      return {};
    case Qt::TextAlignmentRole:
      // The column's single horizontal alignment, always centred vertically.
      return QVariant::fromValue(ColumnAlignment(index.column()) | Qt::AlignVCenter);
    case RowRecordRole:
      // Maps a view row back to its record index.
      return record;
    default:
      return {};
  }
}

QVariant TListViewItems::headerData(int section, Qt::Orientation orientation, int role) const {
  // Sections past the titles fall back to the base class.
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < titles_.size()) return titles_[section];
  return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TListViewItems::flags(const QModelIndex& index) const {
  // Headers are selectable like any other row.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- TListViewDelegate ----

TListViewDelegate::TListViewDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Built once, on the first call. The clamp maps out-of-range indices to the nearest image: -1
// gives image 0, 7 gives image 3.
const QImage& TListViewDelegate::Image(int index) {
  static const std::array<QImage, 4> images = {
      ModuleImage(QColor(0, 0, 160), QColor(128, 128, 128)),    // ZV_DLL
      ModuleImage(QColor(160, 0, 0), QColor(224, 160, 0)),      // ZV_BPL
      ModuleImage(QColor(0, 100, 0), QColor(0, 160, 160)),      // ZV_VCL
      ModuleImage(QColor(96, 96, 96), QColor(0, 0, 200))};      // ZV_PAS
  return images.at(static_cast<std::size_t>(std::clamp(index, 0, 3)));
}

const QImage& TListViewDelegate::PlusMinus(bool expanded) {
  // An expanded header shows the minus box, a collapsed one the plus box.
  static const QImage plus = PlusMinusImage(true), minus = PlusMinusImage(false);
  return expanded ? minus : plus;
}

QSize TListViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize s = QStyledItemDelegate::sizeHint(option, index);
  // At least 18 pixels, so the 16-pixel image fits: a font 13 high gives 18, a font 20 high gives
  // 24.
  s.setHeight(std::max(18, QFontMetrics(option.font).height() + 4));
  return s;
}

void TListViewDelegate::PaintHeader(QPainter* p, const QStyleOptionViewItem& option, const TListViewRow& row) const {
  const QRect r = option.rect;
  p->fillRect(r.adjusted(2, 0, 0, 0), kHeaderBand);
  QFont bold = option.font;
  bold.setWeight(QFont::Bold);
  p->setFont(bold);
  p->setPen(HeaderTextColour(row.ColourKind));
  int x = r.left() + 15;
  // The text starts 15 pixels in, past the box. Kinds other than 1 and 3 move further by the width
  // of four blanks in the regular font.
  if (row.ColourKind != 1 && row.ColourKind != 3) x += QFontMetrics(option.font).horizontalAdvance(QStringLiteral("    "));
  const QRect text(x, r.top(), std::max(0, r.right() - x), r.height());
  const QString first = row.Texts.isEmpty() ? QString() : row.Texts.front();
  p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
              QFontMetrics(bold).elidedText(first, Qt::ElideRight, text.width()));
  // The box goes on last, over the band, at (1,1) in the row.
  p->drawImage(QPoint(r.left() + 1, r.top() + 1), PlusMinus(row.Expanded));
}

void TListViewDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const TListViewItems* items = ItemsOf(index);
  if (!items) return QStyledItemDelegate::paint(p, option, index);
  const int record = items->RecordOfRow(index.row());
  if (record < 0) return;
  const TListViewRow& row = items->Items(record);
  // Saved and restored, so font and pen changes don't leak to the next item.
  p->save();
  if (row.IsHeader) {
    // Only column 0 paints a header; drawRow hands it a rectangle that spans the whole row.
    if (index.column() == 0) PaintHeader(p, option, row);
    p->restore();
    return;
  }
  const QRect r = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  p->fillRect(r, selected ? kSelectedBackground : kNormalBackground);
  const bool first = index.column() == 0;
  if (first && row.ImageIndex >= 0 && row.ImageIndex <= 3)
    p->drawImage(QPoint(r.left() + 2, r.top() + (r.height() - 16) / 2), Image(row.ImageIndex));
  // Text margins of 20 and 2 pixels in the first column, 6 and 6 elsewhere; ContentWidths counts
  // the same margins.
  const int left = r.left() + (first ? 20 : 6);
  const int right = r.right() - (first ? 2 : 6);
  const QRect text(left, r.top(), std::max(0, right - left + 1), r.height());
  const QString value = index.column() < row.Texts.size() ? row.Texts[index.column()] : QString();
  p->setFont(option.font);
  p->setPen(Qt::black);
  p->drawText(text, items->ColumnAlignment(index.column()) | Qt::AlignVCenter | Qt::TextSingleLine,
              QFontMetrics(option.font).elidedText(value, Qt::ElideRight, text.width()));
  // Empty rows get no separator line.
  if (!row.IsEmptyRow) {
    p->setPen(kRowLine);
    p->drawLine(left, r.bottom(), r.right(), r.bottom());
  }
  p->restore();
}

// ---- TListView ----

TListView::TListView(QWidget* parent) : QTreeView(parent), items_(new TListViewItems(this)) {
  setModel(items_);
  setItemDelegate(new TListViewDelegate(this));
  // No root decoration and no indentation: the list looks flat, and only its own box toggles
  // headers.
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAllColumnsShowFocus(true);
  setIndentation(0);
  // Columns keep the widths they are given, as the list's columns do on the desk: the last one
  // does not take the rest of the view.
  header()->setStretchLastSection(false);
  // The blank count is ceil(14 / width of a blank), at least 1. A 4-pixel blank gives (14+3)/4 = 4
  // blanks; a 5-pixel blank gives 3 blanks, 15 pixels.
  items_->SetIndentText(QStringLiteral(" ").repeated(
      std::max(1, (14 + fontMetrics().horizontalAdvance(QLatin1Char(' ')) - 1) /
                      std::max(1, fontMetrics().horizontalAdvance(QLatin1Char(' '))))));
}

bool TListView::Toggle(QMouseEvent* event, bool testBox) {
  const QPoint pos = event->position().toPoint();
  const QModelIndex at = indexAt(pos);
  if (!at.isValid()) return false;
  // The point is made relative to the row's column-0 rectangle, which for a header spans the whole
  // row through the visualRect override.
  const QRect rowRect = visualRect(items_->index(at.row(), 0));
  return items_->ToggleHeader(at.row(), pos - rowRect.topLeft(), testBox);
}

void TListView::mousePressEvent(QMouseEvent* event) {
  // The toggle runs first, and the base view still handles the press for selection.
  if (event->button() == Qt::LeftButton) Toggle(event, true);
  QTreeView::mousePressEvent(event);
}

void TListView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid()) {
      // A double click on a row activates it and does not reach the base view.
      Activate(at.row());
      return;
    }
  }
  QTreeView::mouseDoubleClickEvent(event);
}

void TListView::keyPressEvent(QKeyEvent* event) {
  // Copy takes the whole row, its texts between tabs, not the first column's alone.
  if (event->matches(QKeySequence::Copy)) {
    const int record = items_->RecordOfRow(currentIndex().row());
    // Without a current row nothing is copied, but the key is still consumed.
    if (record >= 0) QGuiApplication::clipboard()->setText(items_->Items(record).Texts.join(QLatin1Char('\t')));
    event->accept();
    return;
  }
  // Enter belongs to the row, not to the dialog's default button.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    // Enter with any modifier falls through to the base view.
    if (currentIndex().isValid()) Activate(currentIndex().row());
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void TListView::Activate(int row) {
  // A set callback replaces the default. The default toggles a header whatever the point, and
  // ToggleHeader leaves other rows alone.
  if (activate_) {
    activate_(row);
    return;
  }
  items_->ToggleHeader(row, {}, false);
}

std::vector<int> TListView::ContentWidths() const {
  std::vector<int> widths;
  const QFontMetrics fm(font());
  const QFontMetrics title(header()->font());
  // Every record is measured, shown or hidden, except headers.
  for (int c = 0; c < items_->ColumnCount(); ++c) {
    // The text's margins as the rows are painted: 20 and 2 pixels in the first column, 6 and 6.
    const int margins = c == 0 ? 22 : 12;
    // Starts from the title's width plus 16.
    int w = title.horizontalAdvance(items_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + 16;
    for (int r = 0; r < items_->Count(); ++r) {
      const TListViewRow& row = items_->Items(r);
      if (row.IsHeader || c >= row.Texts.size()) continue;
      // For example, a 100-pixel text in column 0 needs 100 + 22 + 2 = 124 pixels.
      w = std::max(w, fm.horizontalAdvance(row.Texts[c]) + margins + 2);
    }
    widths.push_back(w);
  }
  return widths;
}

QRect TListView::visualRect(const QModelIndex& index) const {
  QRect r = QTreeView::visualRect(index);
  const int record = index.isValid() ? items_->RecordOfRow(index.row()) : -1;
  if (record >= 0 && items_->Items(record).IsHeader && !r.isEmpty())
    r = QRect(header()->sectionViewportPosition(0), r.top(), header()->length(), r.height());
  return r;
}

void TListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // A header spans its row: painted once across every column. The view's own spanning would
  // keep a tracked index per header, which every row added or removed then walks.
  const int header = items_->RecordOfRow(index.row());
  if (header >= 0 && items_->Items(header).IsHeader) {
    QStyleOptionViewItem whole = option;
    whole.rect = QRect(this->header()->sectionViewportPosition(0), option.rect.top(), this->header()->length(),
                       option.rect.height());
    whole.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    // The delegate is given column 0's index with the row-wide rectangle, so the header is painted
    // once.
    itemDelegate()->paint(painter, whole, items_->index(index.row(), 0));
    return;
  }
  // The style's own focus and hover marks would blend over the fixed colours; the frame below
  // stands for them.
  QStyleOptionViewItem plain = option;
  plain.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
  QTreeView::drawRow(painter, plain, index);
  // The frame goes only on the current row while the view has focus, and never on a header.
  if (index.row() != currentIndex().row() || !hasFocus()) return;
  const int record = items_->RecordOfRow(index.row());
  if (record < 0 || items_->Items(record).IsHeader) return;
  const bool selected = selectionModel() && selectionModel()->isRowSelected(index.row(), {});
  painter->save();
  // The frame colour follows whether the row is selected.
  painter->setPen(selected ? kSelectedFrame : kNormalFrame);
  painter->setBrush(Qt::NoBrush);
  // Shrunk by one pixel, so the right and bottom edges stay inside the row.
  painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
  painter->restore();
}

}  // namespace veldorin::crash
