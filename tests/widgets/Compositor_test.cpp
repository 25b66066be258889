// Translucent windows only where a compositor blends them; elsewhere opaque and cut to shape.
#include "widgets/Compositor.h"

#include <QWidget>

#include <gtest/gtest.h>

TEST(Compositor, WithoutOneAWindowIsOpaqueAndCutToItsShape) {
  // The tests' platform (offscreen) blends nothing.
  ASSERT_FALSE(widgets::compositorRunning());
  QWidget window(nullptr, Qt::FramelessWindowHint);
  window.resize(200, 100);
  widgets::setTranslucentBackground(&window, [](const QRect& r) {
    QPainterPath path;
    path.addEllipse(QRectF(r));
    return path;
  });
  window.show();
  EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
  // The corners are cut off, the middle stays; the mask follows a new size.
  EXPECT_FALSE(window.mask().contains(QPoint(1, 1)));
  EXPECT_TRUE(window.mask().contains(QPoint(100, 50)));
  window.resize(400, 300);
  EXPECT_TRUE(window.mask().contains(QPoint(390, 150)));
  EXPECT_FALSE(window.mask().contains(QPoint(5, 5)));
}
