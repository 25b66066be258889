#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <memory>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "widgets/MAAttachedWindow.h"

namespace {

using Settings = MAAttachedWindow::Settings;

// A view of 200 by 100 pixels that paints nothing of its own.
QWidget* makeView() {
  auto* view = new QWidget;
  view->resize(200, 100);
  return view;
}

TEST(MAAttachedWindow, GeometryExamples) {
  const Settings defaults;
  const QSizeF view(200, 100);
  auto below = MAAttachedWindow::geometryFor(view, defaults, QPointF(300, 500), 1, 0);
  EXPECT_EQ(below.frame, QRectF(198, 380, 204, 120));
  EXPECT_EQ(below.viewFrame, QRectF(2, 2, 200, 100));
  auto right = MAAttachedWindow::geometryFor(view, defaults, QPointF(300, 500), 2, 0);
  EXPECT_EQ(right.frame, QRectF(300, 448, 220, 104));
  EXPECT_EQ(right.viewFrame, QRectF(18, 2, 200, 100));
  // Above: the strip lies at the bottom, under the view.
  auto above = MAAttachedWindow::geometryFor(view, defaults, QPointF(300, 500), 9, 5);
  EXPECT_EQ(above.frame, QRectF(300 - 18, 505, 204, 120));
  EXPECT_EQ(above.viewFrame, QRectF(2, 18, 200, 100));
  // Sides outside 0-11 place the window's corner at the point, without a strip.
  EXPECT_EQ(MAAttachedWindow::geometryFor(view, defaults, QPointF(300, 500), 12, 5).frame, QRectF(300, 500, 204, 104));

  EXPECT_EQ(MAAttachedWindow::arrowInset(defaults), 18.0);
  Settings square = defaults;
  square.drawsRoundCornerBesideArrow = false;
  EXPECT_EQ(MAAttachedWindow::arrowInset(square), 10.0);
}

TEST(MAAttachedWindow, SettersAreCapped) {
  std::unique_ptr<MAAttachedWindow> window(MAAttachedWindow::createOnSide(makeView(), QPointF(300, 300), 1));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->viewMargin(), 2.0);
  EXPECT_EQ(window->borderWidth(), 2.0);
  EXPECT_EQ(window->cornerRadius(), 8.0);
  window->setBorderWidth(5.0);
  EXPECT_EQ(window->borderWidth(), 2.0);
  window->setCornerRadius(60.0);
  EXPECT_EQ(window->cornerRadius(), 42.0);
  EXPECT_EQ(window->arrowBaseWidth(), 20.0);
  window->setArrowBaseWidth(50.0);
  EXPECT_EQ(window->arrowBaseWidth(), 20.0);  // 100 + 4 - 42 - 42
  window->setViewMargin(-3.0);
  EXPECT_EQ(window->viewMargin(), 0.0);
  window->setArrowHeight(10.0);
  EXPECT_EQ(window->size(), QSize(200, 110));

  EXPECT_EQ(MAAttachedWindow::create(nullptr, QPointF(1, 1)), nullptr);
  EXPECT_EQ(MAAttachedWindow::createInWindow(nullptr, QPointF(1, 1), window.get()), nullptr);
}

TEST(MAAttachedWindow, AutomaticSideNearTheScreenEdges) {
  const Settings defaults;
  const QSizeF view(200, 100);
  const QRectF screen(0, 0, 1000, 800);
  struct Case {
    QPointF point;
    QRectF screen, bounds;
    int side;
  };
  const Case cases[] = {
      {{500, 400}, screen, screen, 1},                                      // room below
      {{500, 60}, screen, screen, 2},                                       // near the bottom: right
      {{900, 60}, screen, screen, 0},                                       // near the bottom right: left
      {{150, 60}, QRectF(0, 0, 300, 800), QRectF(0, 0, 300, 800), 3},       // neither: above
      {{500, 40}, screen, screen, 6},                                       // right, rising from the bottom edge
      {{900, 40}, screen, screen, 4},                                       // left, rising from the bottom edge
      {{120, 400}, screen, QRectF(100, 100, 600, 500), 11},                 // near the parent's left edge
      {{680, 400}, screen, QRectF(100, 100, 600, 500), 10},                 // near the parent's right edge
      {{150, 740}, QRectF(0, 0, 300, 800), QRectF(100, 100, 600, 500), 1},  // no room to the right to refine
  };
  for (const Case& c : cases)
    EXPECT_EQ(MAAttachedWindow::bestSide(view, defaults, c.point, 0, c.screen, c.bounds), c.side)
        << c.point.x() << "," << c.point.y();
}

TEST(MAAttachedWindow, PlacesItselfAgainstAPointOfItsParent) {
  QWidget parent;
  parent.setGeometry(100, 120, 500, 400);
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  QWidget* view = makeView();
  MAAttachedWindow* window = MAAttachedWindow::create(view, QPointF(250, 150), &parent, 1, 4);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->parentWidget(), &parent);
  const QPoint point = parent.mapToGlobal(QPoint(250, 150));
  // Below the point: the window hangs from it, the arrow strip on top.
  EXPECT_EQ(window->geometry(), QRect(point.x() - 102, point.y() + 4, 204, 120));
  EXPECT_EQ(view->geometry(), QRect(2, 18, 200, 100));

  // A resize from outside is undone by the window's own geometry.
  window->show();
  window->resize(60, 60);
  ASSERT_TRUE(vztest::waitUntil([&] { return window->size() == QSize(204, 120); }));

  window->setPoint(QPointF(250, 150), 2);
  EXPECT_EQ(window->geometry(), QRect(point.x() + 4, point.y() - 52, 220, 104));
  EXPECT_EQ(view->geometry(), QRect(18, 2, 200, 100));
}

TEST(MAAttachedWindow, AutomaticSideOnTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Near the top of the screen, in the middle: there is room below.
  std::unique_ptr<MAAttachedWindow> below(
      MAAttachedWindow::create(makeView(), QPointF(screen.center().x(), screen.top() + 20)));
  EXPECT_EQ(below->side(), 1);
  // Near the bottom: to the right.
  std::unique_ptr<MAAttachedWindow> right(
      MAAttachedWindow::create(makeView(), QPointF(screen.center().x(), screen.bottom() - 80)));
  EXPECT_EQ(right->side(), 2);
}

TEST(MAAttachedWindow, BackgroundIsARoundedShapeOfRadius15) {
  std::unique_ptr<MAAttachedWindow> window(MAAttachedWindow::createOnSide(makeView(), QPointF(300, 300), 1));
  window->setCornerRadius(10.0);
  window->setBackgroundColor(QColor(0, 0, 200));
  window->setBorderColor(QColor(255, 0, 0));
  window->setBorderWidth(1.0);
  window->show();
  const QImage pixels = window->grab().toImage();
  ASSERT_EQ(pixels.size(), QSize(204, 120));
  // Outside the shape: clear where a compositor blends the window, else cut off by its mask.
  const auto clear = [&](int x, int y) {
    return pixels.pixelColor(x, y).alpha() == 0 ||
           (!window->mask().isEmpty() && !window->mask().contains(QPoint(x, y)));
  };
  // The shape is the window less the arrow strip on top (y 16 to 119).
  EXPECT_TRUE(clear(102, 5));                                // the strip
  EXPECT_EQ(pixels.pixelColor(102, 60), QColor(0, 0, 200));  // the body
  EXPECT_EQ(pixels.pixelColor(0, 60), QColor(255, 0, 0));    // the border, 1 pixel wide
  EXPECT_EQ(pixels.pixelColor(2, 60), QColor(0, 0, 200));
  EXPECT_TRUE(clear(0, 16));                                // outside the corner's arc
  EXPECT_TRUE(clear(3, 19));                                // outside a radius of 15, inside one of 10
  EXPECT_EQ(pixels.pixelColor(12, 28), QColor(0, 0, 200));  // inside the arc
  EXPECT_TRUE(clear(203, 119));
}

}  // namespace
