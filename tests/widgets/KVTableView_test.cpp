/*
 * Checks how a table answers right clicks and keys, and how it paints a background image.
 * TableWindow puts a six-row table inside a KeyRecorder, so keys the table lets pass are seen by
 * the parent, while DeleteRecorder, set as the delegate, counts delete requests. The key tests
 * activate the window and focus the table before they send keys; mouse presses go to the viewport,
 * whose coordinates inRow returns.
 */
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "widgets/KVTableView.h"

namespace {

struct DeleteRecorder : KVTableView::Delegate {
  int calls = 0;
  // A non-null marker that is never dereferenced: the later check for nullptr can pass only if
  // deleteBackupSet was really called with null.
  QObject* lastSender = reinterpret_cast<QObject*>(1);
  void deleteBackupSet(QObject* sender) override {
    ++calls;
    lastSender = sender;
  }
};

// The table's parent: records the keys that travel on from the table.
struct KeyRecorder : QWidget {
  QList<QKeyCombination> keys;
  void keyPressEvent(QKeyEvent* event) override { keys.append(event->keyCombination()); }
};

struct TableWindow {
  KeyRecorder window;
  QStandardItemModel model{6, 1};
  KVTableView* table = new KVTableView;
  DeleteRecorder recorder;

  TableWindow() {
    table->setModel(&model);
    table->setDelegate(&recorder);
    (new QVBoxLayout(&window))->addWidget(table);
    window.resize(300, 240);
  }
  void select(std::initializer_list<int> rows) {
    table->clearSelection();
    for (int row : rows)
      table->selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QList<int> selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows()) rows.append(index.row());
    // selectedRows() promises no order, so the rows are sorted before they are compared with a
    // list.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  QPoint inRow(int row) const { return table->visualRect(model.index(row, 0)).center(); }
};

TEST(KVTableView, RightClickKeepsAMultipleSelectionThatHoldsTheRow) {
  TableWindow w;
  ASSERT_TRUE(vztest::showActive(&w.window));
  w.select({1, 2, 3});
  QTest::mousePress(w.table->viewport(), Qt::RightButton, {}, w.inRow(2));
  EXPECT_EQ(w.selectedRows(), (QList<int>{1, 2, 3}));

  // Row 5 is outside the selection of 1, 2 and 3, so the click replaces all three. The press near
  // the viewport's bottom edge then hits no row and changes nothing.
  QTest::mousePress(w.table->viewport(), Qt::RightButton, {}, w.inRow(5));
  EXPECT_EQ(w.selectedRows(), QList<int>{5});

  QTest::mousePress(w.table->viewport(), Qt::RightButton, {}, QPoint(10, w.table->viewport()->height() - 2));
  EXPECT_EQ(w.selectedRows(), QList<int>{5});
}

TEST(KVTableView, BackspaceAndDeleteAskTheDelegateToDelete) {
  TableWindow w;
  ASSERT_TRUE(vztest::showActive(&w.window));
  w.table->setFocus();
  w.table->setCurrentIndex(w.model.index(2, 0));
  QTest::keyClick(w.table, Qt::Key_Backspace);
  EXPECT_EQ(w.recorder.calls, 1);
  EXPECT_EQ(w.recorder.lastSender, nullptr);
  QTest::keyClick(w.table, Qt::Key_Delete);
  EXPECT_EQ(w.recorder.calls, 2);
  // Other keys get the standard handling alone.
  QTest::keyClick(w.table, Qt::Key_Down);
  EXPECT_EQ(w.recorder.calls, 2);
  // The delegate merely records the requests, so the model keeps its rows and row 2 stays current;
  // Down then moves from 2 to 3.
  EXPECT_EQ(w.selectedRows(), QList<int>{3});
}

TEST(KVTableView, ControlASelectsEveryRowAndTravelsOn) {
  TableWindow w;
  ASSERT_TRUE(vztest::showActive(&w.window));
  w.table->setFocus();
  w.select({1});
  QTest::keyClick(w.table, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(w.selectedRows(), QList<int>{1});

  QTest::keyClick(w.table, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(w.selectedRows(), (QList<int>{0, 1, 2, 3, 4, 5}));
  // The modifiers are compared too, so the Control+Shift+A sent earlier cannot satisfy this check.
  EXPECT_TRUE(w.window.keys.contains(QKeyCombination(Qt::ControlModifier, Qt::Key_A)));
}

TEST(KVTableView, BackgroundImageStaysInTheVisibleAreaAndSelectionIsSlate) {
  TableWindow w;
  w.model.setRowCount(60);
  ASSERT_TRUE(vztest::showActive(&w.window));
  QPixmap background(10, 10);
  background.fill(QColor(0, 200, 0));
  w.table->setBackgroundImage(background);
  QWidget* viewport = w.table->viewport();
  // Three pixels in from the right and bottom edges, inside a 10 by 10 image standing in that
  // corner. The same pixel must stay green after scrolling, which fails if the image moves with
  // the rows.
  const QPoint corner(viewport->width() - 3, viewport->height() - 3);
  EXPECT_EQ(vztest::pixelAt(viewport, corner.x(), corner.y()), QColor(0, 200, 0));
  w.table->verticalScrollBar()->setValue(20);
  EXPECT_EQ(vztest::pixelAt(viewport, corner.x(), corner.y()), QColor(0, 200, 0));

  w.table->clearBackgroundImage();
  EXPECT_NE(vztest::pixelAt(viewport, corner.x(), corner.y()), QColor(0, 200, 0));
  EXPECT_EQ(w.table->palette().color(QPalette::Active, QPalette::Highlight), QColor::fromRgbF(0.33f, 0.37f, 0.40f));
}

}  // namespace
