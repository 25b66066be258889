/*
 * Drags the divider of two-pane splitters with synthetic mouse events and compares the resulting
 * pane sizes with the limits each view class sets. Each test that drags or resizes first runs
 * setUp, which adds the panes and waits until the divider is visible; dragFirstDivider then needs
 * that divider. Expected sizes are in pixels and leave out the handle, so the two panes and the
 * handle together make up the splitter's length.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "TestSupport.h"
#include "widgets/KVSplitView.h"

namespace {

// Drags the first divider so that its leading edge heads for `target`.
void dragFirstDivider(QSplitter& splitter, int target) {
  // Handle 0 belongs to the first pane and stays hidden in Qt; the divider between the two panes
  // is handle 1.
  QSplitterHandle* handle = splitter.handle(1);
  const bool across = splitter.orientation() == Qt::Horizontal;
  const QPointF grab(across ? 0 : 3, across ? 3 : 0);
  const int current = across ? handle->x() : handle->y();
  // Event positions are relative to the handle, so the target becomes an offset: from 400 to 100
  // the pointer moves by -300 from where it grabbed.
  const QPointF to = grab + (across ? QPointF(target - current, 0) : QPointF(0, target - current));
  QMouseEvent press(QEvent::MouseButtonPress, grab, handle->mapToGlobal(grab), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, to, handle->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // sendEvent delivers at once, so the caller can read sizes() as soon as the drag returns.
  QApplication::sendEvent(handle, &press);
  QApplication::sendEvent(handle, &move);
  QApplication::sendEvent(handle, &release);
}

template <typename Splitter>
void setUp(Splitter& splitter, int width, int height) {
  splitter.addWidget(new QWidget);
  splitter.addWidget(new QWidget);
  splitter.resize(width, height);
  splitter.show();
  // A failed ASSERT leaves this helper alone, not the calling test, and it compiles only because
  // the helper returns void.
  ASSERT_TRUE(vztest::waitUntil([&] { return splitter.handle(1)->isVisible(); }));
}

TEST(KVThinSplitView, DividerNeverGoesLeftOf218NorPastSixtyPercentFromTheEnd) {
  KVThinSplitView split(Qt::Horizontal);
  setUp(split, 800, 300);
  EXPECT_EQ(split.handleWidth(), 2);
  split.setSizes({400, 398});
  dragFirstDivider(split, 100);
  EXPECT_EQ(split.sizes().value(0), 218);
  dragFirstDivider(split, 300);
  EXPECT_EQ(split.sizes().value(0), 300);
  // The largest position: 798 (the proposed maximum) - 60 % of 800.
  dragFirstDivider(split, 780);
  EXPECT_EQ(split.sizes().value(0), 318);
}

TEST(KVThinSplitView, FirstPaneKeepsItsWidthWhenTheViewResizes) {
  KVThinSplitView split(Qt::Horizontal);
  setUp(split, 800, 300);
  split.setSizes({300, 498});
  split.resize(1000, 400);
  EXPECT_EQ(split.sizes(), QList<int>({300, 698}));
  split.resize(700, 400);
  // 700 - 2 for the handle - 300 leaves 398: the second pane takes the whole change.
  EXPECT_EQ(split.sizes(), QList<int>({300, 398}));
}

TEST(KVSplitView, LimitsFollowTheDividerDirection) {
  KVSplitView sideBySide(Qt::Horizontal);
  setUp(sideBySide, 500, 200);
  EXPECT_EQ(sideBySide.handleWidth(), 10);
  dragFirstDivider(sideBySide, 0);
  EXPECT_EQ(sideBySide.sizes().value(0), 150);  // 0 + 30 % of 500
  dragFirstDivider(sideBySide, 500);
  EXPECT_EQ(sideBySide.sizes().value(0), 340);  // 490 - 30 % of 500

  KVSplitView stacked(Qt::Vertical);
  setUp(stacked, 200, 400);
  dragFirstDivider(stacked, 0);
  EXPECT_EQ(stacked.sizes().value(0), 200);  // 0 + 50 % of 400
  dragFirstDivider(stacked, 400);
  EXPECT_EQ(stacked.sizes().value(0), 310);  // 390 - 20 % of 400

  KVSplitViewStatic fixed(Qt::Horizontal);
  EXPECT_EQ(fixed.handleWidth(), 0);
}

}  // namespace
