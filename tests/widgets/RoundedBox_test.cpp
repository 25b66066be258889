#include <gtest/gtest.h>

#include <QFontMetricsF>

#include "PaintTesting.h"
#include "widgets/RoundedBox.h"

namespace {

using painttest::designPixel;
using painttest::near;

QImage render(QWidget& widget) { return widget.grab().toImage(); }

TEST(RoundedBox, GradientIsLighterAboveThanBelow) {
  RoundedBox box;
  box.resize(200, 100);
  EXPECT_DOUBLE_EQ(box.borderWidth(), 2);
  EXPECT_EQ(box.boxRect(), QRectF(1.5, 1.5, 198, 98));
  const QImage image = render(box);
  const QColor upper = designPixel(image, 100, 70), lower = designPixel(image, 100, 8);
  EXPECT_GT(upper.lightness(), lower.lightness());
  // Start colour 0.92 at the top, end colour 0.82 at the bottom.
  EXPECT_NEAR(upper.redF(), 0.82 + 0.10 * (70.5 - 1) / 98, 0.02);
  EXPECT_NEAR(lower.redF(), 0.82 + 0.10 * (8.5 - 1) / 98, 0.02);

  box.setDrawsGradientBackground(false);
  EXPECT_TRUE(near(designPixel(render(box), 100, 40), box.backgroundColor()));
}

TEST(RoundedBox, ClassWideTitleShowsOnEveryBoxUntilANewBoxResetsIt) {
  RoundedBox first, second;
  first.setTitle("Backup set");
  EXPECT_EQ(RoundedBox::globalTitle(), QString(""));
  RoundedBox::setGlobalTitle("Sync is in progress...");
  render(first);
  render(second);
  EXPECT_EQ(first.title(), "Sync is in progress...");
  EXPECT_EQ(second.title(), "Sync is in progress...");

  RoundedBox third;
  EXPECT_EQ(RoundedBox::globalTitle(), QString(""));
  render(first);
  EXPECT_EQ(first.title(), "");
}

TEST(RoundedBox, TitleBarIsATabUnlessFullOrTooNarrow) {
  RoundedBox box;
  box.resize(300, 60);
  RoundedBox::setGlobalTitle("Files");
  const QColor bar = box.titleBarColor();
  EXPECT_EQ(bar, box.palette().color(QPalette::Highlight));
  const QRectF title = box.titleRect();
  EXPECT_DOUBLE_EQ(title.left(), 6);  // border width + 4
  EXPECT_DOUBLE_EQ(title.bottom(), 60 - 4);
  // The bar reaches as far below the title as the box's top lies above it: sample there, clear
  // of the title's text.
  const int barY = int(title.top()) - 2;

  EXPECT_TRUE(near(designPixel(render(box), 20, barY), bar));    // the tab
  EXPECT_FALSE(near(designPixel(render(box), 250, barY), bar));  // beside it: the background
  box.setDrawsFullTitleBar(true);
  EXPECT_TRUE(near(designPixel(render(box), 250, barY), bar));

  // Less than 20 to spare beside the title: the full width even with the tab form asked for.
  box.setDrawsFullTitleBar(false);
  box.resize(110, 60);
  RoundedBox::setGlobalTitle("A caption much longer than the box is wide");
  const QImage narrow = render(box);
  EXPECT_LT(box.boxRect().width() - box.titleRect().width(), 20);
  EXPECT_TRUE(near(designPixel(narrow, 107, barY), bar));

  box.setSelected(false);
  EXPECT_EQ(box.titleBarColor(), box.borderColor());
}

TEST(RoundedBox, NoOutlineStrokeAtBorderZero) {
  RoundedBox box;
  box.resize(120, 80);
  const QColor bar = box.titleBarColor();
  EXPECT_TRUE(near(designPixel(render(box), 1, 30), bar));
  box.setBorderWidth(0);
  EXPECT_FALSE(near(designPixel(render(box), 1, 30), bar));
  EXPECT_DOUBLE_EQ(box.titleRect().left(), 4);
}

}  // namespace
