/*
 * Selects the middle row of a three-row table, samples pixels while its window is active, then
 * activates a second window and checks that the table names another selection image.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "widgets/KVGradientTableView.h"

#include <QStandardItemModel>
#include <QTest>

TEST(KVGradientTableViewTest, PaintsOneSelectedRowOnWhiteWithTheWindowsImage) {
  QStandardItemModel model(3, 1);
  KVGradientTableView table;
  table.setModel(&model);
  table.resize(200, 120);
  table.show();
  table.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&table));
  EXPECT_EQ(table.selectionImageName(), "selectionGradientBlue");

  table.selectRow(1);
  const QImage image = table.viewport()->grab().toImage();
  const int x = table.viewport()->width() / 2;
  // The model's cells hold no text, so the middle of a row shows only its background.
  const QColor selected = image.pixelColor(x, table.rowViewportPosition(1) + table.rowHeight(1) / 2);
  const QColor other = image.pixelColor(x, table.rowViewportPosition(0) + table.rowHeight(0) / 2);
  // The margin of 40 rules out white and grey, whose red and blue are equal.
  EXPECT_GT(selected.blue(), selected.red() + 40);
  EXPECT_EQ(other, QColor(Qt::white));

  QWidget another;
  another.show();
  another.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&another));
  EXPECT_EQ(table.selectionImageName(), "selectionGradientGrey");
}
