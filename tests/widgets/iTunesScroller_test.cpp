/*
 * Checks the custom scroll bar's geometry and colours by sampling rendered pixels, and the helper
 * that maps the scroll-arrow setting to a number. Sample points come from rectForPart, so they
 * follow the scroller's own layout, and the colours to compare with come from knobColors and
 * outlineColor or are worked out by blend. The knob depends on range and page step, the outlines
 * on whether the application is active, and the flavour is state shared by the whole process.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>

#include "PaintTesting.h"
#include "TestSupport.h"
#include "platform/UserDefaults.h"
#include "widgets/AppleScrollBarVariantHelper.h"
#include "widgets/ShadedScrollView.h"
#include "widgets/ShadedScroller.h"
#include "widgets/WidgetFlavour.h"

namespace {

using painttest::near;

// Sets the process-wide flavour for one scope. The destructor also runs when a failed ASSERT
// leaves the test early, and it sets MainApplication whatever the flavour was before.
class FlavourScope {
 public:
  explicit FlavourScope(widgets::Flavour flavour) { widgets::setFlavour(flavour); }
  ~FlavourScope() { widgets::setFlavour(widgets::Flavour::MainApplication); }
};

// Gives the end colour at t = 0 and the start colour at t = 1, channel by channel. With 0.2 at the
// end, 0.6 at the start and t = 0.25 the result is 0.75 * 0.2 + 0.25 * 0.6 = 0.3.
QColor blend(const QColor& endColor, const QColor& startColor, double t) {
  const auto mix = [t](double e, double s) { return (1 - t) * e + t * s; };
  return QColor::fromRgbF(mix(endColor.redF(), startColor.redF()), mix(endColor.greenF(), startColor.greenF()),
                          mix(endColor.blueF(), startColor.blueF()));
}

TEST(ShadedScroller, WiderThanTallIsWhatItCallsVertical) {
  ShadedScroller scroller(Qt::Vertical);
  scroller.resize(20, 20);
  // The answer comes from the size alone: the scroller was made with Qt::Vertical, yet counts as
  // vertical only when its width exceeds its height.
  EXPECT_FALSE(scroller.isVertical());  // a square counts as tall
  scroller.resize(21, 20);
  EXPECT_TRUE(scroller.isVertical());
  scroller.resize(15, 200);
  EXPECT_FALSE(scroller.isVertical());
  // One pixel is left free at each side of the bar's width: (15 - 2) / 2 = 6.5, and below (11 - 2)
  // / 2 = 4.5.
  EXPECT_DOUBLE_EQ(scroller.knobRadius(), 6.5);
  scroller.resize(11, 200);
  EXPECT_DOUBLE_EQ(scroller.knobRadius(), 4.5);
}

TEST(ShadedScroller, NoKnobWhileTheContentFits) {
  ShadedScroller scroller(Qt::Vertical);
  scroller.resize(15, 200);
  // An empty range means there is nothing to scroll. The knob's rectangle is still asked for, to
  // know where a knob would be drawn.
  scroller.setRange(0, 0);
  const QRectF knob = scroller.rectForPart(ShadedScroller::Knob);
  const QPoint middle = knob.center().toPoint();
  const QColor fits = scroller.grab().toImage().pixelColor(middle);
  // The track's light grey-to-white gradient, no knob colour.
  EXPECT_GT(fits.lightness(), 200);
  scroller.setRange(0, 100);
  scroller.setPageStep(50);
  // The rectangle is fetched again because the new range and page step change the knob's place and
  // length.
  const QPoint knobMiddle = scroller.rectForPart(ShadedScroller::Knob).center().toPoint();
  EXPECT_LT(scroller.grab().toImage().pixelColor(knobMiddle).lightness(), 200);
}

// The knob's shading runs across it: the end colour at its smaller x (tall) or smaller y (wide),
// the start colour at the other side.
TEST(ShadedScroller, KnobColoursAtBothEndsForTallAndWideBarsInEachFlavour) {
  for (const widgets::Flavour flavour : {widgets::Flavour::MainApplication, widgets::Flavour::Daemon}) {
    FlavourScope scope(flavour);
    // The pair holds the start colour first and the end colour second, while blend takes them the
    // other way round.
    const auto [startColor, endColor] = ShadedScroller::knobColors(flavour);
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
      ShadedScroller scroller(orientation);
      const bool tall = orientation == Qt::Vertical;
      scroller.resize(tall ? QSize(15, 200) : QSize(200, 15));
      scroller.setRange(0, 100);
      scroller.setPageStep(50);
      const QImage image = scroller.grab().toImage();
      const QRectF knob = scroller.rectForPart(ShadedScroller::Knob);
      // An empty knob would put the sample points anywhere and make the colour checks meaningless.
      ASSERT_FALSE(knob.isEmpty());
      // Across a tall knob the axis runs from x 0 to its narrowed far side (1 in from the
      // knob's edge); across a wide one from the narrowed knob's top to its bottom.
      const double axisStart = tall ? 0 : knob.top() + 1;
      const double axisEnd = tall ? knob.right() - 1 : knob.bottom() - 1;
      // Both samples lie two pixels inside the ends of the axis, so the knob's edge does not mix
      // into them.
      const int nearSide = int(axisStart) + 2, farSide = int(axisEnd) - 2;
      // Half-way along the knob the shading is undisturbed by its rounded ends.
      const int along = tall ? int(knob.center().y()) : int(knob.center().x());
      const QPoint nearPixel = tall ? QPoint(nearSide, along) : QPoint(along, nearSide);
      const QPoint farPixel = tall ? QPoint(farSide, along) : QPoint(along, farSide);
      // A pixel is judged at its centre, hence the 0.5. On an axis from 0 to 14 the near sample at
      // 2 gives 2.5 / 14, about 0.18, mostly the end colour; the far one at 12 gives 12.5 / 14,
      // about 0.89, mostly the start colour.
      const auto t = [&](int at) { return (at + 0.5 - axisStart) / (axisEnd - axisStart); };
      EXPECT_TRUE(near(image.pixelColor(nearPixel), blend(endColor, startColor, t(nearSide)), 3))
          << int(flavour) << " " << tall;
      EXPECT_TRUE(near(image.pixelColor(farPixel), blend(endColor, startColor, t(farSide)), 3))
          << int(flavour) << " " << tall;
    }
  }
  EXPECT_EQ(ShadedScroller::knobColors(widgets::Flavour::MainApplication).first, QColor(89, 105, 131));
}

TEST(ShadedScroller, ArrowOutlinesAreGreyPointSixWhileTheApplicationIsInactive) {
  ShadedScroller scroller(Qt::Vertical);
  scroller.resize(15, 200);
  scroller.setRange(0, 100);
  const QRect increment = scroller.rectForPart(ShadedScroller::IncrementLine).toRect();
  const QRect decrement = scroller.rectForPart(ShadedScroller::DecrementLine).toRect();
  // Both arrow rectangles must exist before points are taken from them.
  ASSERT_FALSE(increment.isEmpty());
  ASSERT_FALSE(decrement.isEmpty());
  // The outline runs half a point in from the buttons' smaller x.
  const QPoint onIncrement(increment.x(), increment.center().y());
  // This outline is sampled at the button's lowest row and not at half its height; its checks
  // below allow a difference of 4 instead of 2.
  const QPoint onDecrement(decrement.x(), decrement.bottom());

  // The application is inactive until one of its windows is activated (on the offscreen
  // platform it stays active from then on in this process).
  const QColor grey = QColor::fromRgbF(0.6f, 0.6f, 0.6f);
  // GTEST_SKIP returns from the test, so the checks for the active and the pressed state are
  // skipped along with the inactive one.
  if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
    GTEST_SKIP() << "a window of this process was activated by an earlier test";
  }
  const QImage inactive = scroller.grab().toImage();
  EXPECT_TRUE(near(inactive.pixelColor(onIncrement), grey, 2));
  EXPECT_TRUE(near(inactive.pixelColor(onDecrement), grey, 4));

  // A separate window is activated and the scroller itself is never shown, so the change of colour
  // must come from the application's state, not from the scroller's own window.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(vztest::waitUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
  const QImage active = scroller.grab().toImage();
  EXPECT_TRUE(near(active.pixelColor(onIncrement), ShadedScroller::outlineColor(true, false), 2));

  // Pressing the increment arrow highlights its outline only; the fill stays as it was.
  const QPoint inFill(increment.right() - 1, increment.top() + 1);
  // The image is taken between press and release, because the highlight is tied to the held
  // button; the release then leaves the scroller unpressed.
  QTest::mousePress(&scroller, Qt::LeftButton, {}, increment.center());
  EXPECT_EQ(scroller.hitPart(), ShadedScroller::IncrementLine);
  const QImage pressed = scroller.grab().toImage();
  QTest::mouseRelease(&scroller, Qt::LeftButton, {}, increment.center());
  EXPECT_TRUE(near(pressed.pixelColor(onIncrement), ShadedScroller::outlineColor(true, true), 2));
  // Compared with the active image, not the inactive one, so that the press is the one thing that
  // differs between the two.
  EXPECT_EQ(pressed.pixelColor(inFill), active.pixelColor(inFill));
  EXPECT_TRUE(near(pressed.pixelColor(onDecrement), ShadedScroller::outlineColor(true, false), 4));
  // Inactive wins over pressed: the outline is grey even with the highlight asked for.
  EXPECT_EQ(ShadedScroller::outlineColor(false, true), grey);
  EXPECT_EQ(ShadedScroller::outlineColor(true, true), QColor::fromRgbF(0.51f, 0.576f, 0.675f));
}

TEST(ShadedScrollView, ScrollsWithItunesScrollers) {
  ShadedScrollView view;
  // qobject_cast gives null for an object of another class, so this checks the type of the bar as
  // well as its presence.
  EXPECT_TRUE(qobject_cast<ShadedScroller*>(view.verticalScrollBar()));
  EXPECT_TRUE(qobject_cast<ShadedScroller*>(view.horizontalScrollBar()));
}

TEST(AppleScrollBarVariantHelper, ReadsThePlacementAgainOnChange) {
  vztest::ScopedStateRoot root;
  platform::UserDefaults& shared = platform::UserDefaults::global();
  struct Case {
    QVariant setting;
    int variant;
  };
  // The order matters: a case that expects another number than the one before it fails if the old
  // value is kept. The unknown placement follows DoubleBoth, so its 0 is a real fallback and not a
  // leftover 2. The last case stores an invalid QVariant, which must read as 0 too.
  const Case cases[] = {{"DoubleMax", 1}, {"Single", 0}, {"DoubleBoth", 2}, {"Sideways", 0}, {QVariant(), 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(shared.setValue(AppleScrollBarVariantHelper::kSettingKey, c.setting));
    // The handler is called directly, so the new value can be checked at once without a
    // notification or an event loop.
    AppleScrollBarVariantHelper::shared().appleAquaScrollBarVariantChanged();
    EXPECT_EQ(AppleScrollBarVariantHelper::currentVariant(), c.variant) << c.setting.toString().toStdString();
  }
  // The global domain's settings must have reached their file, not just the memory of this
  // process.
  EXPECT_TRUE(QFileInfo::exists(platform::UserDefaults::pathForDomain(platform::UserDefaults::kGlobalDomain)));
  // An unknown placement reads as Single and leaves a trace line.
  EXPECT_TRUE(vztest::readText(root.supportFolder() + "/Logs/InteractiveTrace.log")
                  .contains("unknown AppleScrollBarVariant: Sideways"));
}

}  // namespace
