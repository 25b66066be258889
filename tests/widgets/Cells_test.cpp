/*
 * Checks the table cells and their helpers in two ways: pure calculations such as truncation,
 * tiling and icon frames are compared with worked values, and the painted result is read back as
 * pixels from a table on screen. The screen tests put a model and a delegate or header into a
 * view, wait until the window is exposed or active, and only then take geometry or pixels. What
 * depends on a later repaint is polled. Views do not own their delegates or models, so those are
 * declared before the view and outlive it.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "widgets/GradientTableTextCell.h"
#include "widgets/ImageAndTextCell.h"
#include "widgets/ItemViewSupport.h"
#include "widgets/KVSpinningProgressCell.h"
#include "widgets/TableColumnHeaderCell.h"
#include "widgets/TextTruncation.h"

namespace {

TEST(NSStringByTruncatingStringWithAttributesForWidth, ShortensInEachMode) {
  // A monospaced font: every candidate's width is its length in characters.
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setPixelSize(12);
  const qreal character = QFontMetricsF(font).horizontalAdvance(QLatin1Char('a'));
  // Guards the premise of the table below: if the font is missing, a proportional substitute would
  // make the dot narrower than a letter, and the widths in characters would mean nothing.
  ASSERT_EQ(QFontMetricsF(font).horizontalAdvance(QStringLiteral("a.b")), 3 * character);
  struct Case {
    const char* text;
    int widthInCharacters;
    int mode;
    const char* expected;
  };
  // The three dots count towards the width: 7 leaves four characters, taken from the start, from
  // the end, or two from each side. At 4 a single letter would still fit beside the dots, yet only
  // the dots remain.
  const Case cases[] = {
      {"abcdefghij", 10, widgets::TruncateTail, "abcdefghij"},  // fits
      {"abcdefghij", 7, widgets::TruncateTail, "abcd..."},
      {"abcdefghij", 7, widgets::TruncateHead, "...ghij"},
      {"abcdefghij", 7, widgets::TruncateMiddle, "ab...ij"},
      {"abcdefghij", 7, 0, "ab...ij"},  // any other mode cuts the middle
      {"abcdefghij", 5, widgets::TruncateTail, "ab..."},
      {"abcdefghij", 4, widgets::TruncateTail, "..."},    // keeps at least two characters or none
      {"abcdefghij", 5, widgets::TruncateMiddle, "..."},  // never cuts the first two
      {"ab", 1, widgets::TruncateTail, "..."},
      {"abc", 2, widgets::TruncateMiddle, "..."},
      {"abcd", 3, widgets::TruncateHead, "..."},
  };
  for (const Case& c : cases) {
    // The extra 0.01 keeps a candidate that is exactly as wide as the limit from being rejected
    // through floating-point rounding.
    EXPECT_EQ(nsStringByTruncatingStringWithAttributesForWidth(QLatin1String(c.text), font,
                                                               c.widthInCharacters * character + 0.01, c.mode),
              QLatin1String(c.expected))
        << c.text << " " << c.widthInCharacters << " " << c.mode;
  }
}

TEST(GradientTableCells, TilesFromTheTruncatedLeftEdge) {
  // 10.7 is cut to 10 and the tiles step by 8 while they start left of 40; the next would start at
  // 42.
  EXPECT_EQ(widgets::tileOrigins(10.7, 40.0, 8.0), (QList<qreal>{10, 18, 26, 34}));
  EXPECT_EQ(widgets::tileOrigins(10.0, 26.0, 8.0), (QList<qreal>{10, 18}));  // none starts at the edge
  EXPECT_EQ(widgets::tileOrigins(0.0, 5.0, 7.5), (QList<qreal>{0}));         // the last one overhangs
  // A tile width of zero gives no origins; stepping by it would never reach the right edge.
  EXPECT_TRUE(widgets::tileOrigins(0.0, 5.0, 0.0).isEmpty());
}

TEST(GradientTableCells, SelectedCellIsBlueOnlyWithFocusInTheActiveWindow) {
  GradientTableTextCell cell;
  QStandardItemModel model(3, 1);
  model.setData(model.index(1, 0), QStringLiteral("x"));
  QWidget window;
  auto* table = new QTableView;
  auto* other = new QLineEdit;
  table->setModel(&model);
  table->setItemDelegate(&cell);
  table->setColumnWidth(0, 200);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(table);
  layout->addWidget(other);
  ASSERT_TRUE(vztest::showActive(&window));
  table->setFocus();
  table->selectRow(1);
  const QRect rect = table->visualRect(model.index(1, 0));
  // Samples near the right edge, clear of the short text, and grabs the viewport anew on each call
  // so that a later state is seen.
  auto colour = [&] { return vztest::pixelAt(table->viewport(), rect.right() - 10, rect.center().y()); };
  EXPECT_TRUE(vztest::isBlue(colour()));
  other->setFocus();
  // The row stays selected; only the focus has moved. The repaint arrives through the event loop,
  // so the colour is polled.
  EXPECT_TRUE(vztest::waitUntil([&] { return vztest::isGrey(colour()); }));
}

TEST(TableColumnHeaderCell, ShowsTheDefaultTitleAndItsArtwork) {
  QStandardItemModel model(1, 2);
  // The first label is left empty on purpose, to make the header fall back to its default title.
  model.setHorizontalHeaderLabels({QString(), QStringLiteral("Pattern")});
  QTableView table;
  auto* header = new TableColumnHeaderCell(&table);
  table.setHorizontalHeader(header);
  table.setModel(&model);
  table.resize(400, 200);
  table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
  EXPECT_EQ(header->sectionTitle(0), QStringLiteral("Folders/Files with partial name"));
  EXPECT_EQ(header->sectionTitle(1), QStringLiteral("Pattern"));
  // The artwork's last row makes the header's bottom line; its first row the body below the top.
  const QImage pixels = header->grab().toImage();
  EXPECT_EQ(pixels.pixelColor(3, pixels.height() - 1), QColor(128, 128, 128));
  EXPECT_EQ(pixels.pixelColor(3, 1), QColor(238, 238, 238));
}

TEST(ImageAndTextCell, IconStripGeometry) {
  // The icon is inset 3 from the left and centred vertically with the offset rounded up: (21 - 16)
  // / 2 = 2.5 becomes 3, so y is 23.
  EXPECT_EQ(ImageAndTextCell::imageFrameForCellFrame(QRectF(10, 20, 100, 21), QSizeF(16, 16)), QRectF(13, 23, 16, 16));
  EXPECT_EQ(ImageAndTextCell::imageFrameForCellFrame(QRectF(10, 20, 100, 20), QSizeF(16, 15)),
            QRectF(13, 23, 16, 15));  // ceil(2.5)
  EXPECT_TRUE(ImageAndTextCell::imageFrameForCellFrame(QRectF(10, 20, 100, 20), QSizeF()).isNull());
  EXPECT_EQ(ImageAndTextCell::stripWidth(QSizeF(16, 16)), 19.0);
  // A default QSizeF is invalid, with a width of -1. It counts as no image, so the strip is the
  // bare margin of 3, not 2.
  EXPECT_EQ(ImageAndTextCell::stripWidth(QSizeF()), 3.0);

  QStandardItemModel model(2, 1);
  model.setData(model.index(0, 0), QStringLiteral("name"));
  model.setData(model.index(1, 0), QStringLiteral("name"));
  QPixmap icon(16, 16);
  icon.fill(Qt::red);
  model.setData(model.index(1, 0), icon, Qt::DecorationRole);
  ImageAndTextCell cell;
  QStyleOptionViewItem option;
  const QSize plain = cell.sizeHint(option, model.index(0, 0));
  // The margin is part of both widths, so the icon adds just its own 16: 19 against 3.
  EXPECT_EQ(cell.sizeHint(option, model.index(1, 0)).width(), plain.width() + 16);

  // The icon is painted upright in its strip, the text beside it.
  QTableView table;
  table.setModel(&model);
  table.setItemDelegate(&cell);
  // The grid line takes one of the 22 pixels and visualRect leaves it out. The icon then covers
  // offsets 3 to 18 both ways, which the four samples below test from inside and outside.
  table.setRowHeight(1, 22);
  table.resize(300, 200);
  table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
  const QRect cellRect = table.visualRect(model.index(1, 0));
  const QImage pixels = table.viewport()->grab().toImage();
  EXPECT_EQ(pixels.pixelColor(cellRect.x() + 3, cellRect.y() + 3), QColor(Qt::red));
  EXPECT_EQ(pixels.pixelColor(cellRect.x() + 18, cellRect.y() + 18), QColor(Qt::red));
  EXPECT_NE(pixels.pixelColor(cellRect.x() + 2, cellRect.y() + 3), QColor(Qt::red));
  EXPECT_NE(pixels.pixelColor(cellRect.x() + 19, cellRect.y() + 3), QColor(Qt::red));
}

TEST(KVSpinningProgressCell, IndicatorJoinsTheViewOverItsCell) {
  QStandardItemModel model(1, 1);
  model.setData(model.index(0, 0), 42.4);
  auto* indicator = new QProgressBar;
  KVSpinningProgressCell cell(indicator);
  // Passing null is ignored and the first indicator stays.
  cell.setProgressIndicator(nullptr);
  EXPECT_EQ(cell.progressIndicator(), indicator);
  // Declared after the cell, so it is destroyed first and takes the indicator, by then a child of
  // its viewport, with it. The cell's destructor therefore runs when its indicator is already
  // gone.
  QTableView table;
  table.setModel(&model);
  table.setItemDelegate(&cell);
  table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
  // The indicator has no parent until the view has dealt with its cell, so the test waits for that
  // before it reads value and geometry.
  ASSERT_TRUE(vztest::waitUntil([&] { return indicator->parentWidget() == table.viewport(); }));
  EXPECT_EQ(indicator->value(), 42);
  // Both rectangles are in viewport coordinates, so they can be compared directly.
  EXPECT_EQ(indicator->geometry(), table.visualRect(model.index(0, 0)));
}

}  // namespace
