#pragma once
// Painting into images for the widget kit's tests: pixels are read in widget (image)
// coordinates; `designPainter` paints in design coordinates (y upwards).
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>

#include "widgets/DesignCoordinates.h"

namespace painttest {

inline QImage blankImage(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

inline std::unique_ptr<QPainter> designPainter(QImage& image) {
  auto painter = std::make_unique<QPainter>(&image);
  painter->setTransform(widgets::designTransform(image.height()));
  return painter;
}

// The pixel at design coordinates (x, y), y upwards from the image's lower edge.
inline QColor designPixel(const QImage& image, int x, int y) { return image.pixelColor(x, image.height() - 1 - y); }

inline ::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 3) {
  const QColor a = actual.toRgb(), e = expected.toRgb();
  if (std::abs(a.red() - e.red()) <= tolerance && std::abs(a.green() - e.green()) <= tolerance &&
      std::abs(a.blue() - e.blue()) <= tolerance && std::abs(a.alpha() - e.alpha()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got rgba(" << a.red() << ", " << a.green() << ", " << a.blue() << ", "
                                       << a.alpha() << "), expected rgba(" << e.red() << ", " << e.green() << ", "
                                       << e.blue() << ", " << e.alpha() << ")";
}

}  // namespace painttest
