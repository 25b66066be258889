#include <gtest/gtest.h>

#include <cmath>

#include "PaintTesting.h"
#include "widgets/BezierPathAdditions.h"

namespace {

using painttest::designPixel;
using painttest::near;

TEST(RoundedRect, RadiusIsCappedAtHalfTheShorterSide) {
  // 20 x 10 with radius 8 is drawn with radius 5: corner circles about (5, 5), (15, 5) ...
  const QPainterPath path = widgets::bezierPathWithRoundedRect(QRectF(0, 0, 20, 10), 8);
  EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 20, 10));
  const QPointF centers[] = {{5, 5}, {15, 5}, {15, 5}, {5, 5}};
  const QPointF directions[] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  for (int i = 0; i < 4; ++i) {
    const QPointF d = directions[i] / std::sqrt(2.0);
    EXPECT_TRUE(path.contains(centers[i] + d * 4.8)) << i;   // inside a radius-5 corner
    EXPECT_FALSE(path.contains(centers[i] + d * 5.3)) << i;  // outside it
  }
}

TEST(RoundedRect, PlainAtZeroRadiusAndNothingForAnEmptyRectangle) {
  const QPainterPath plain = widgets::bezierPathWithRoundedRect(QRectF(0, 0, 20, 10), 0);
  EXPECT_TRUE(plain.contains(QPointF(0.1, 0.1)));
  EXPECT_TRUE(plain.contains(QPointF(19.9, 9.9)));
  EXPECT_TRUE(widgets::bezierPathWithRoundedRect(QRectF(0, 0, 20, 10), -3).contains(QPointF(0.1, 9.9)));
  EXPECT_TRUE(widgets::bezierPathWithRoundedRect(QRectF(5, 5, 0, 10), 4).isEmpty());

  QPainterPath appended = plain;
  widgets::appendBezierPathWithRoundedRect(appended, QRectF(3, 3, 10, 0), 2);
  EXPECT_EQ(appended.elementCount(), plain.elementCount());
}

TEST(Plate, HasHalfCircleEnds) {
  const QPainterPath plate = widgets::bezierPathWithPlateInRect(QRectF(0, 0, 40, 10));
  EXPECT_EQ(plate.boundingRect(), QRectF(0, 0, 40, 10));
  EXPECT_TRUE(plate.contains(QPointF(20, 9.9)));
  EXPECT_FALSE(plate.contains(QPointF(0.5, 0.5)));  // the left end is round
  EXPECT_FALSE(plate.contains(QPointF(39.5, 9.5)));
  EXPECT_TRUE(plate.contains(QPointF(0.5, 5)));
  EXPECT_TRUE(widgets::bezierPathWithPlateInRect(QRectF(0, 0, 40, 0)).isEmpty());
}

TEST(Triangle, ApexLiesWhereTheOrientationPutsIt) {
  // A 20 x 20 triangle painted in design coordinates: its apex side on screen.
  struct Case {
    int orientation;
    QPoint apex;              // design pixel at the apex: painted
    QPoint beside1, beside2;  // design pixels at the corners of the apex's side: not painted
  };
  const Case cases[] = {
      {0, {20, 28}, {12, 28}, {28, 28}},  // top middle
      {1, {20, 11}, {12, 11}, {28, 11}},  // bottom middle
      {2, {11, 20}, {11, 12}, {11, 28}},  // left middle
      {3, {28, 20}, {28, 12}, {28, 28}},  // right middle
      {7, {28, 20}, {28, 12}, {28, 28}},  // any other: right middle
  };
  for (const Case& c : cases) {
    QImage image = painttest::blankImage(40, 40);
    {
      auto painter = painttest::designPainter(image);
      painter->fillPath(widgets::bezierPathWithTriangleInRect(QRectF(10, 10, 20, 20), c.orientation), Qt::black);
    }
    EXPECT_EQ(designPixel(image, c.apex.x(), c.apex.y()).alpha(), 255) << c.orientation;
    EXPECT_EQ(designPixel(image, c.beside1.x(), c.beside1.y()).alpha(), 0) << c.orientation;
    EXPECT_EQ(designPixel(image, c.beside2.x(), c.beside2.y()).alpha(), 0) << c.orientation;
  }
}

TEST(LinearGradientFill, EndColourAtTheStartOfEachFlagsAxis) {
  const QColor start = Qt::blue, end = Qt::red;
  for (const bool horizontal : {true, false}) {
    QImage image = painttest::blankImage(100, 50);
    {
      auto painter = painttest::designPainter(image);
      painter->setClipRect(QRectF(0, 0, 100, 50));
      widgets::linearGradientFill(*painter, QRectF(0, 0, 100, 50), start, end, horizontal);
    }
    if (horizontal) {  // along y: the end colour at the bottom
      EXPECT_TRUE(near(designPixel(image, 50, 0), end, 6));
      EXPECT_TRUE(near(designPixel(image, 50, 49), start, 6));
      EXPECT_EQ(designPixel(image, 0, 25), designPixel(image, 99, 25));
    } else {  // along x: the end colour on the left
      EXPECT_TRUE(near(designPixel(image, 0, 25), end, 6));
      EXPECT_TRUE(near(designPixel(image, 99, 25), start, 6));
      EXPECT_EQ(designPixel(image, 50, 0), designPixel(image, 50, 49));
    }
  }
}

TEST(LinearGradientFill, ExtendsBeforeTheStartOnly) {
  QImage image = painttest::blankImage(100, 50);
  {
    auto painter = painttest::designPainter(image);
    widgets::linearGradientFill(*painter, QRectF(20, 10, 60, 30), Qt::blue, Qt::red, true);
  }
  EXPECT_TRUE(near(designPixel(image, 5, 3), Qt::red));  // before y 10: extended
  EXPECT_EQ(designPixel(image, 5, 45).alpha(), 0);       // beyond y 40: nothing
  // With the flag clear the axis runs from x 0 to x + width (80).
  QImage along = painttest::blankImage(100, 50);
  {
    auto painter = painttest::designPainter(along);
    widgets::linearGradientFill(*painter, QRectF(20, 10, 60, 30), Qt::blue, Qt::red, false);
  }
  EXPECT_TRUE(near(designPixel(along, 40, 25), QColor::fromRgbF(1 - 40.5f / 80, 0, 40.5f / 80), 3));
  EXPECT_EQ(designPixel(along, 90, 25).alpha(), 0);
}

TEST(LightRedColor, IsTheKitsLightRed) {
  EXPECT_TRUE(near(widgets::lightRedColor(), QColor::fromRgbF(1, 0.5f, 0.09f), 0));
}

}  // namespace
