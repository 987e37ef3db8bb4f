#include "crash/windows/EListView.h"

#include <gtest/gtest.h>
#include <time.h>

#include <QClipboard>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "tests/crash/windows/UiApp.h"
#include "tests/support/Command.h"

namespace veldorin::crash {
namespace {

QStringList Row(std::initializer_list<const char*> texts) {
  QStringList l;
  for (const char* t : texts) l << QString::fromUtf8(t);
  return l;
}

// The first texts of the shown rows, in control order.
QStringList Shown(const TListViewItems& items) {
  QStringList out;
  for (int r = 0; r < items.rowCount(); ++r) out << items.data(items.index(r, 0), Qt::DisplayRole).toString();
  return out;
}

class ListView : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UiApp();
    view.resize(640, 360);
    items().SetColumns(Row({"Address", "Module", "Unit", "Class", "Procedure/Method", "Line"}),
                       {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight});
    // A grouped call stack: the exception thread, a running thread with a nested calling
    // thread, each group closed by an empty row.
    items().Add(Row({"Exception Thread: ID=4711; Priority=0; [Main]"}), true, 3);
    items().Add(Row({"0000555555555144", "veldorin", "main.cpp", "", "Crash", "12[3]"}), false, 0, 3);
    items().Add(Row({"00005555555551A0", "veldorin", "main.cpp", "", "main", "40[1]"}), false, 0, 3);
    items().Add(Row({"00007FFFF7829D90", "libc.so.6", "", "", "", ""}), false, 0, 0);
    items().Add(Row({""}), false);
    items().Add(Row({"Running Thread: ID=4712; Priority=0"}), true, 1);
    items().Add(Row({"Calling Thread: ID=4711"}), true, 0);
    items().Add(Row({"0000555555555300", "veldorin", "worker.cpp", "TWorker", "Run", "7[0]"}), false, 0, 2);
    items().Add(Row({"0000555555555380", "veldorin", "worker.cpp", "TWorker", "Loop", ""}), false, 0, -1);
    items().Add(Row({""}), false);
  }
  TListViewItems& items() { return view.Items(); }

  QApplication& app = test::UiApp();
  TListView view;
};

TEST_F(ListView, CollapseAndExpandRestoreTheSameRowsInOrder) {
  const QStringList all = Shown(items());
  ASSERT_EQ(all.size(), 10);
  // The first group: its three rows go, the empty row that ends it stays.
  ASSERT_TRUE(items().ToggleHeader(0, {7, 7}, true));
  EXPECT_EQ(Shown(items()), (QStringList{all[0], all[4], all[5], all[6], all[7], all[8], all[9]}));
  EXPECT_FALSE(items().Items(0).Expanded);
  ASSERT_TRUE(items().ToggleHeader(0, {7, 7}, true));
  EXPECT_EQ(Shown(items()), all);

  // The nested header collapses its own rows; the outer header then hides it with them, and
  // expanding the outer one brings the nested header back still collapsed.
  ASSERT_TRUE(items().ToggleHeader(6, {5, 5}, false));
  const QStringList nestedCollapsed = Shown(items());
  EXPECT_EQ(nestedCollapsed, (QStringList{all[0], all[1], all[2], all[3], all[4], all[5], all[6], all[9]}));
  ASSERT_TRUE(items().ToggleHeader(5, {5, 5}, false));
  EXPECT_EQ(Shown(items()), (QStringList{all[0], all[1], all[2], all[3], all[4], all[5], all[9]}));
  ASSERT_TRUE(items().ToggleHeader(5, {5, 5}, false));
  EXPECT_EQ(Shown(items()), nestedCollapsed);
  ASSERT_TRUE(items().ToggleHeader(6, {5, 5}, false));
  EXPECT_EQ(Shown(items()), all);
}

TEST_F(ListView, OnlyTheBoxOfAHeaderTogglesWhenTheBoxIsTested) {
  const struct {
    int row;
    QPoint point;
    bool testBox;
    bool toggles;
  } cases[] = {
      {0, {2, 2}, true, true},    {0, {12, 12}, true, true}, {0, {1, 7}, true, false},
      {0, {13, 7}, true, false},  {0, {7, 13}, true, false}, {0, {200, 7}, true, false},
      {0, {200, 7}, false, true}, {1, {7, 7}, true, false},  {1, {7, 7}, false, false},
      {4, {7, 7}, false, false},  {42, {7, 7}, false, false},
  };
  for (const auto& c : cases) {
    const int before = items().rowCount();
    EXPECT_EQ(items().ToggleHeader(c.row, c.point, c.testBox), c.toggles) << c.row << " " << c.point.x();
    if (c.toggles) {
      ASSERT_TRUE(items().ToggleHeader(c.row, c.point, c.testBox));  // back
    }
    EXPECT_EQ(items().rowCount(), before);
  }
}

TEST_F(ListView, RowsKnowTheirKindLevelAndImage) {
  EXPECT_TRUE(items().Items(0).IsHeader);
  EXPECT_EQ(items().Items(0).Level, 0);
  EXPECT_EQ(items().Items(5).Level, 0);
  EXPECT_EQ(items().Items(6).Level, 1);  // the second header of a group is nested
  EXPECT_TRUE(items().Items(6).Texts.front().startsWith(QLatin1Char(' ')));
  EXPECT_TRUE(items().Items(4).IsEmptyRow);
  EXPECT_EQ(items().Items(1).Header, 0);
  // A row with image -1 shows none; others show their 16x16 image.
  EXPECT_FALSE(items().data(items().index(8, 0), Qt::DecorationRole).isValid());
  EXPECT_EQ(items().data(items().index(1, 0), Qt::DecorationRole).value<QImage>().size(), QSize(16, 16));
  EXPECT_EQ(items().data(items().index(1, 5), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
            Qt::AlignRight);
  items().Delete(1);
  EXPECT_EQ(items().rowCount(), 9);
  EXPECT_EQ(items().Items(1).Texts.front(), QStringLiteral("00005555555551A0"));
  items().Clear();
  EXPECT_EQ(items().rowCount(), 0);
}

TEST_F(ListView, ClickOnTheBoxTogglesAndTheViewPaintsTheGroups) {
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // The picture without the style's hover and current-row marks over the fixed colours.
  view.setCurrentIndex(QModelIndex());
  view.clearSelection();
  view.clearFocus();
  const QImage shot = view.grab().toImage();
  const auto out = std::filesystem::path(VELDORIN_TEST_OUTPUT) / "callstack_list.png";
  std::filesystem::create_directories(out.parent_path());
  ASSERT_TRUE(shot.save(QString::fromStdString(out.string())));
  // The header band fills the header row from 2 pixels in; the data rows are white.
  const QPoint origin = view.viewport()->mapTo(&view, QPoint(0, 0));
  const QRect band = view.visualRect(items().index(0, 0)).translated(origin);
  EXPECT_EQ(shot.pixelColor(band.right() - 5, band.center().y()), QColor(123, 164, 224));
  EXPECT_EQ(shot.pixelColor(band.left() + 1, band.bottom()), QColor(255, 255, 255));
  const QRect second = view.visualRect(items().index(2, 1)).translated(origin);
  EXPECT_EQ(shot.pixelColor(second.left() + 2, second.top() + 2), QColor(255, 255, 255));
  // A selected row, painted by the delegate alone, has the selected background.
  QImage cell(120, 18, QImage::Format_RGB32);
  cell.fill(Qt::black);
  {
    QPainter p(&cell);
    QStyleOptionViewItem option;
    option.rect = cell.rect();
    option.state = QStyle::State_Selected | QStyle::State_Enabled;
    option.font = view.font();
    TListViewDelegate().paint(&p, option, items().index(1, 2));
  }
  EXPECT_EQ(cell.pixelColor(3, 9), QColor(204, 218, 241));
  const QRect header = view.visualRect(items().index(0, 0));
  // A press on the box, as the mouse gives it.
  const auto click = [&](QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &release);
  };
  click(header.topLeft() + QPoint(6, 6));
  EXPECT_EQ(items().rowCount(), 7);
  click(header.topLeft() + QPoint(40, 6));  // beside the box: nothing
  EXPECT_EQ(items().rowCount(), 7);
  click(header.topLeft() + QPoint(6, 6));
  EXPECT_EQ(items().rowCount(), 10);

  // The maroon header text and the row line of a data row.
  bool maroon = false;
  for (int x = band.left(); x < band.left() + 300 && !maroon; ++x)
    for (int y = band.top(); y <= band.bottom(); ++y) maroon |= shot.pixelColor(x, y) == QColor(128, 0, 0);
  EXPECT_TRUE(maroon);
  EXPECT_EQ(shot.pixelColor(second.left() + 20, second.bottom()), QColor(206, 203, 194));
}

TEST_F(ListView, CtrlCCopiesTheWholeRow) {
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const struct {
    int row;
    const char* copied;
  } cases[] = {{1, "0000555555555144\tveldorin\tmain.cpp\t\tCrash\t12[3]"},
               {0, "Exception Thread: ID=4711; Priority=0; [Main]"},
               {8, "0000555555555380\tveldorin\tworker.cpp\tTWorker\tLoop\t"}};
  for (const auto& c : cases) {
    QGuiApplication::clipboard()->clear();
    view.setFocus();
    view.setCurrentIndex(items().index(c.row, 0));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.copied)) << c.row;
  }
}

// The processor time of this thread, which other programs on a busy machine do not lengthen.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A list of `groups` groups of 50 rows each, added to a shown view, laid out, every group
// collapsed and expanded again, and scrolled from top to bottom; processor seconds taken.
double FillToggleAndScroll(int groups) {
  TListView view;
  view.resize(640, 360);
  view.Items().SetColumns(Row({"ID", "Name", "Description", "Version", "Memory", "Priority", "Threads", "Path"}), {});
  view.show();
  if (!QTest::qWaitForWindowExposed(&view)) return -1;
  const double start = ThreadSeconds();
  for (int g = 0; g < groups; ++g) {
    view.Items().Add({QStringLiteral("Running Thread: ID=%1").arg(g)}, true, 1);
    for (int r = 0; r < 48; ++r)
      view.Items().Add({QString::number(g * 100 + r), QStringLiteral("kworker/%1:%2").arg(g).arg(r), "", "", "0",
                        "Normal", "1", ""},
                       false, 0, 0);
    view.Items().Add({QString()}, false);
  }
  view.doItemsLayout();
  QCoreApplication::processEvents();
  for (int pass = 0; pass < 2; ++pass)
    for (int r = view.Items().ShownCount() - 1; r >= 0; --r)
      if (view.Items().Items(view.Items().RecordOfRow(r)).IsHeader) view.Items().ToggleHeader(r, {}, false);
  view.doItemsLayout();
  for (int r = 0; r < view.Items().ShownCount(); r += 500) view.scrollTo(view.Items().index(r, 0));
  view.viewport()->repaint();
  QCoreApplication::processEvents();
  if (view.Items().ShownCount() != groups * 50) return -1;
  return ThreadSeconds() - start;
}

// Opening, collapsing and expanding every group and scrolling grow with the rows, not with their
// square: eight times the rows take far less than 64 times as long (the least of three runs
// each, against a busy machine).
TEST_F(ListView, ItsCostGrowsWithTheRowsNotTheirSquare) {
  double small = 1e9, large = 1e9;
  for (int run = 0; run < 3; ++run) {
    const double s = FillToggleAndScroll(25), l = FillToggleAndScroll(200);
    ASSERT_GT(s, 0);
    ASSERT_GT(l, 0);
    small = std::min(small, s);
    large = std::min(large, l);
  }
  RecordProperty("seconds_1250", std::to_string(small));
  RecordProperty("seconds_10000", std::to_string(large));
  EXPECT_LT(large / small, 20.0) << small << " s for 1,250 rows, " << large << " s for 10,000";
}

}  // namespace
}  // namespace veldorin::crash
