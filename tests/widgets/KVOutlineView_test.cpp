#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

#include <functional>
#include <memory>

#include "widgets/KVOutlineView.h"

namespace {

// Counts the paints the viewport takes, and what they cover.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  QRegion painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      painted += static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }
};

// A shown outline of 2000 folders of three files each, far more than it has room for: the handle
// of its scroll bar has its least length.
class OutlineRepaints : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int f = 0; f < 2000; ++f) {
      auto* folder = new QStandardItem(QStringLiteral("folder %1").arg(f));
      for (int i = 0; i < 3; ++i) folder->appendRow(new QStandardItem(QStringLiteral("file %1").arg(i)));
      model_.appendRow(folder);
    }
    view_.setModel(&model_);
    view_.resize(300, 200);
    view_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    view_.viewport()->installEventFilter(&counter_);
    view_.verticalScrollBar()->installEventFilter(&barCounter_);
    settle();
    ASSERT_GE(view_.visualRect(model_.index(90, 0)).top(), view_.viewport()->height());
  }
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    counter_.paints = 0;
    counter_.painted = QRegion();
    barCounter_.paints = 0;
  }
  void turn() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  QStandardItemModel model_;
  KVOutlineView view_;
  PaintCounter counter_, barCounter_;
};

TEST_F(OutlineRepaints, AFolderBelowTheRowsInSightOpensAndClosesWithoutARepaint) {
  view_.expand(model_.index(90, 0));
  turn();
  EXPECT_TRUE(view_.isExpanded(model_.index(90, 0)));
  EXPECT_EQ(counter_.paints, 0);
  view_.collapse(model_.index(90, 0));
  turn();
  EXPECT_EQ(counter_.paints, 0);
  // Nor does the scroll bar, whose handle stays as it was drawn.
  EXPECT_EQ(barCounter_.paints, 0);
  // Scrolled to, the folder shows as it now is: its files are rows again when it opens.
  view_.expand(model_.index(90, 0));
  view_.scrollTo(model_.index(2, 0, model_.index(90, 0)));
  turn();
  EXPECT_GT(counter_.paints, 0);
  EXPECT_GT(barCounter_.paints, 0);
  EXPECT_TRUE(view_.viewport()->rect().intersects(view_.visualRect(model_.index(2, 0, model_.index(90, 0)))));
}

TEST_F(OutlineRepaints, WhatChangesInSightInTheSameTurnIsStillPainted) {
  const QModelIndex first = model_.index(0, 0);
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"a folder in sight opens", [&] { view_.expand(first); }},
      {"a row in sight changes", [&] { model_.item(0)->setText(QStringLiteral("renamed")); }},
      {"a row in sight is selected", [&] { view_.selectionModel()->select(first, QItemSelectionModel::Select); }},
      {"the outline scrolls", [&] { view_.scrollTo(model_.index(50, 0)); }},
      {"the rows are laid out again", [&] { view_.reloadData(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settle();
    // A folder below the rows in sight opens first, in the same turn of the event loop.
    view_.expand(model_.index(95, 0));
    c.change();
    turn();
    EXPECT_GT(counter_.paints, 0);
    EXPECT_FALSE(counter_.painted.isEmpty());
    view_.collapse(model_.index(95, 0));
    view_.scrollToTop();
  }
}

TEST_F(OutlineRepaints, TheScrollBarIsRepaintedWhenItsHandleChanges) {
  // Down to thirty rows, more than the outline has room for, the handle grows: the bar shows it.
  model_.removeRows(30, 1970);
  turn();
  EXPECT_GT(barCounter_.paints, 0);
}

// The outline closes as the window in front while its scroll bars' boxes are held (a folder
// below the rows in sight just opened). Its own part is gone by then, and closing the widget
// below it deactivates the window, an event its scroll bars take: they must call nothing of the
// view. The sanitizer build (scripts/sanitize) stops on such a call into a half-destroyed view.
TEST(OutlineClose, TheWindowInFrontClosesWhileItsScrollBarBoxesAreHeld) {
  QStandardItemModel model;
  for (int f = 0; f < 200; ++f) model.appendRow(new QStandardItem(QStringLiteral("folder %1").arg(f)));
  model.item(150)->appendRow(new QStandardItem(QStringLiteral("file")));
  auto view = std::make_unique<KVOutlineView>();
  view->setModel(&model);
  view->resize(300, 200);
  view->show();
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  QPointer<QScrollBar> bar = view->verticalScrollBar();
  view->expand(model.index(150, 0));
  ASSERT_TRUE(view->isExpanded(model.index(150, 0)));
  view.reset();
  EXPECT_TRUE(bar.isNull());
}

}  // namespace
