/*
 * Checks how a table and an outline view paint their selection, and how the outline expands,
 * builds drag images and answers right clicks; the last test covers the free functions that list
 * and select outline rows. ViewWindow sets a filled view beside a line edit, and rowColour reads
 * one pixel back from a grab of the viewport, reaching either view class through the rowRect
 * overloads. The painting tests show and activate the window before they set the focus, as the
 * selection colour can depend on it. Where a flavour matters, a ScopedFlavour is constructed ahead
 * of the view and so outlives it.
 */
#include <gtest/gtest.h>

#include <QFileIconProvider>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include <memory>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "widgets/Artwork.h"
#include "widgets/KVGradientSelectionOutlineView.h"
#include "widgets/KVGradientSelectionTableView.h"
#include "widgets/OutlineViewExtensions.h"

namespace {

// A window holding a view over five rows of two columns (the second one empty, so its pixels show
// the selection alone) and a line edit to move the focus to.
template <typename View>
struct ViewWindow {
  QWidget window;
  QStandardItemModel model{5, 2};
  // Created without a parent; adding both widgets to the window's layout makes the window their
  // owner. The model, declared after the window, is destroyed before it, which Qt's views handle
  // by dropping a model that goes away.
  View* view = new View;
  QLineEdit* other = new QLineEdit;

  ViewWindow() {
    for (int row = 0; row < 5; ++row) model.setItem(row, 0, new QStandardItem(QStringLiteral("r%1").arg(row)));
    view->setModel(&model);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(view);
    layout->addWidget(other);
    window.resize(320, 260);
  }

  // Selects rows 1, 2 and 3, the current row last.
  void selectThreeRows() {
    // The calls use Select without Clear, so the rows add up to 1, 2 and 3. The Rows flag
    // stretches the selection over both columns, which lets the empty second column show it. Of
    // these calls, setCurrentIndex is the one that moves the current row.
    QItemSelectionModel* selection = view->selectionModel();
    for (int row : {1, 2, 3})
      selection->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->setCurrentIndex(model.index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
};

QRect rowRect(KVGradientSelectionTableView* view, int row) { return view->rectOfRow(row); }
QRect rowRect(KVGradientSelectionOutlineView* view, int row) { return view->rectOfItem(view->model()->index(row, 0)); }

// The colour of a row near its top, in the empty second column.
template <typename View>
QColor rowColour(View* view, int row, int fromTop = 1) {
  // The rectangle is in viewport coordinates, matching the grabbed image. The sample lies 40
  // pixels into column 1, and fromTop counts from 0, so height - 1 reads the row's last line of
  // pixels.
  const QRect rect = rowRect(view, row);
  return view->viewport()->grab().toImage().pixelColor(view->columnViewportPosition(1) + 40, rect.top() + fromTop);
}

TEST(KVGradientSelectionTableView, PaintsOnlyTheSelectedRowBlueWithFocusAndGreyWithout) {
  ViewWindow<KVGradientSelectionTableView> w;
  ASSERT_TRUE(vztest::showActive(&w.window));
  w.view->setFocus();
  w.selectThreeRows();
  ASSERT_EQ(w.view->selectedRow(), 3);
  // Row 0 is not selected here, so its colour is the reference for an unpainted row.
  const QColor bare = rowColour(w.view, 0);

  EXPECT_TRUE(vztest::isBlue(rowColour(w.view, 3))) << rowColour(w.view, 3).name().toStdString();
  EXPECT_EQ(rowColour(w.view, 1), bare);
  EXPECT_EQ(rowColour(w.view, 2), bare);
  // The bottom two pixel rows of the selected row stay bare.
  const int height = rowRect(w.view, 3).height();
  EXPECT_EQ(rowColour(w.view, 3, height - 1), bare);
  EXPECT_EQ(rowColour(w.view, 3, height - 2), bare);
  EXPECT_NE(rowColour(w.view, 3, height - 3), bare);

  w.other->setFocus();
  ASSERT_TRUE(vztest::waitUntil([&] { return vztest::isGrey(rowColour(w.view, 3)); }));
  EXPECT_EQ(rowColour(w.view, 1), bare);
}

TEST(KVGradientSelectionTableView, DaemonSelectionIsGreyEvenWithFocus) {
  vztest::ScopedFlavour daemon(widgets::Flavour::Daemon);
  ViewWindow<KVGradientSelectionTableView> w;
  ASSERT_TRUE(vztest::showActive(&w.window));
  w.view->setFocus();
  w.selectThreeRows();
  EXPECT_TRUE(vztest::isGrey(rowColour(w.view, 3)));
}

TEST(KVGradientSelectionOutlineView, PaintsEverySelectedRowAndTheDaemonOnlyOne) {
  for (const widgets::Flavour flavour : {widgets::Flavour::MainApplication, widgets::Flavour::Daemon}) {
    vztest::ScopedFlavour scoped(flavour);
    ViewWindow<KVGradientSelectionOutlineView> w;
    ASSERT_TRUE(vztest::showActive(&w.window));
    w.view->setFocus();
    w.selectThreeRows();
    const QColor bare = rowColour(w.view, 0);
    const bool daemon = flavour == widgets::Flavour::Daemon;
    EXPECT_TRUE(vztest::isBlue(rowColour(w.view, 3))) << daemon;
    // Both sides are booleans: for the main application the row must differ from bare (false ==
    // false), for the daemon it must match (true == true).
    EXPECT_EQ(rowColour(w.view, 1) == bare, daemon);
    EXPECT_EQ(rowColour(w.view, 2) == bare, daemon);
    EXPECT_EQ(rowColour(w.view, 3, rowRect(w.view, 3).height() - 1), bare);

    w.other->setFocus();
    EXPECT_TRUE(vztest::waitUntil([&] { return vztest::isGrey(rowColour(w.view, 3)); })) << daemon;
  }
}

TEST(KVGradientSelectionOutlineView, ExpandsOneLevelAndCollapsesTheSubtree) {
  for (const widgets::Flavour flavour : {widgets::Flavour::MainApplication, widgets::Flavour::Daemon}) {
    vztest::ScopedFlavour scoped(flavour);
    QStandardItemModel model;
    auto* top = new QStandardItem(QStringLiteral("top"));
    auto* middle = new QStandardItem(QStringLiteral("middle"));
    middle->appendRow(new QStandardItem(QStringLiteral("leaf")));
    top->appendRow(middle);
    model.appendRow(top);
    KVGradientSelectionOutlineView view;
    view.setModel(&model);

    // The same call opens one level in the main application, where middle stays closed, but goes
    // on into middle for the daemon.
    view.expandItem(top->index(), true);
    EXPECT_TRUE(view.isExpanded(top->index()));
    EXPECT_EQ(view.isExpanded(middle->index()), flavour == widgets::Flavour::Daemon);

    // Opens middle in both flavours first, because a tree view remembers the expanded state of
    // rows under a closed parent. Without this the main application's check of middle below would
    // pass even if collapseItem never reached it.
    view.expand(middle->index());
    view.collapseItem(top->index(), true);
    EXPECT_FALSE(view.isExpanded(top->index()));
    EXPECT_FALSE(view.isExpanded(middle->index()));
  }
}

TEST(KVGradientSelectionOutlineView, DragBadgeFollowsTheCount) {
  struct Case {
    int count;
    const char* badge;
    qreal textX;
  };
  // The counts sit on both sides of each change. One and two digits share drag1, with x moving
  // from 10 to 7 for two digits; three, four and five digits take drag2, drag3 and drag4, with x
  // back at 10.
  const Case cases[] = {{2, "drag1", 10},    {9, "drag1", 10},    {10, "drag1", 7},
                        {99, "drag1", 7},    {100, "drag2", 10},  {999, "drag2", 10},
                        {1000, "drag3", 10}, {9999, "drag3", 10}, {10000, "drag4", 10}};
  QStandardItemModel model(1, 1);
  KVGradientSelectionOutlineView view;
  view.setModel(&model);
  for (const Case& c : cases) {
    EXPECT_EQ(KVGradientSelectionOutlineView::dragBadgeName(c.count), QLatin1String(c.badge)) << c.count;
    EXPECT_EQ(KVGradientSelectionOutlineView::dragTextPoint(c.count), QPointF(c.textX, 7.0)) << c.count;

    QPointF offset;
    // One index repeated count times serves as that many dragged rows, so a one-row model is
    // enough even for 10000.
    const QPixmap image = view.dragImageForRows(QModelIndexList(c.count, model.index(0, 0)), &offset);
    const QPixmap artwork = widgets::artwork(QLatin1String(c.badge));
    ASSERT_FALSE(artwork.isNull()) << c.badge;
    EXPECT_EQ(image.size(), artwork.size()) << c.count;
    EXPECT_EQ(offset, QPointF(20.0, -15.0));
    // Copies of a pixmap share their cache key, so this shows that the view keeps the very image
    // it returned, not a second drawing of it.
    EXPECT_EQ(view.customizedDragImage().cacheKey(), image.cacheKey());
    // The count is written in white over the badge; the artwork itself has no white.
    const QImage pixels = image.toImage();
    bool white = false;
    for (int y = 0; y < pixels.height() && !white; ++y)
      for (int x = 0; x < pixels.width() && !white; ++x) white = pixels.pixelColor(x, y).lightness() > 240;
    EXPECT_TRUE(white) << c.count;
  }
}

TEST(KVGradientSelectionOutlineView, OneDraggedRowShowsItsFileIcon) {
  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  QStandardItemModel model(1, 1);
  model.setData(model.index(0, 0), file.fileName(), KVGradientSelectionOutlineView::kNodePathRole);
  KVGradientSelectionOutlineView view;
  view.setModel(&model);
  QPointF offset(-1, -1);
  const QPixmap image = view.dragImageForRows({model.index(0, 0)}, &offset);
  const QPixmap expected = QFileIconProvider().icon(QFileInfo(file.fileName())).pixmap(32, 32);
  EXPECT_FALSE(image.isNull());
  // Two pixmaps made separately have different cache keys, so the icons are compared by their
  // pixels, as images.
  EXPECT_EQ(image.toImage(), expected.toImage());
  EXPECT_TRUE(view.customizedDragImage().isNull());  // only several rows make a badge
}

TEST(KVGradientSelectionOutlineView, RightClickSelectsTheClickedRowAlone) {
  ViewWindow<KVGradientSelectionOutlineView> w;
  ASSERT_TRUE(vztest::showActive(&w.window));
  w.selectThreeRows();
  // Row 2 already belongs to the selection of 1, 2 and 3, yet the click must drop the other two
  // rows. KVTableView keeps such a selection.
  const QPoint inRow2 = rowRect(w.view, 2).center();
  QTest::mousePress(w.view->viewport(), Qt::RightButton, {}, inRow2);
  EXPECT_EQ(widgets::allSelectedItems(w.view), QModelIndexList{w.model.index(2, 0)});

  // Below the last row the selection stays.
  QTest::mousePress(w.view->viewport(), Qt::RightButton, {}, QPoint(20, w.view->viewport()->height() - 2));
  EXPECT_EQ(widgets::allSelectedItems(w.view), QModelIndexList{w.model.index(2, 0)});
}

TEST(OutlineViewExtensions, ItemsFollowTheRowsShown) {
  QStandardItemModel model;
  auto* folder = new QStandardItem(QStringLiteral("folder"));
  auto* inside = new QStandardItem(QStringLiteral("inside"));
  folder->appendRow(inside);
  auto* file = new QStandardItem(QStringLiteral("file"));
  model.appendRow(folder);
  model.appendRow(file);
  KVGradientSelectionOutlineView view;
  view.setModel(&model);

  EXPECT_FALSE(widgets::selectedItem(&view).isValid());
  EXPECT_EQ(widgets::getAllOutlineViewItems(&view), (QModelIndexList{folder->index(), file->index()}));

  // The item inside the collapsed folder has no row and is skipped.
  widgets::selectItems(&view, {inside->index(), file->index()}, false);
  EXPECT_EQ(widgets::allSelectedItems(&view), QModelIndexList{file->index()});
  EXPECT_EQ(widgets::selectedItem(&view), file->index());

  view.expand(folder->index());
  EXPECT_EQ(widgets::getAllOutlineViewItems(&view), (QModelIndexList{folder->index(), inside->index(), file->index()}));
  // A last argument of true adds to the selection, false replaces it. The file was selected first
  // but is expected second: the result follows the rows from top to bottom.
  widgets::selectItems(&view, {inside->index()}, true);
  EXPECT_EQ(widgets::allSelectedItems(&view), (QModelIndexList{inside->index(), file->index()}));
  widgets::selectItems(&view, {folder->index()}, false);
  EXPECT_EQ(widgets::allSelectedItems(&view), QModelIndexList{folder->index()});
}

}  // namespace
