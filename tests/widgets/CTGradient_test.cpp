/*
 * Checks CTGradient as a value: stops go in, a colour for a position comes out, and the same stops
 * are then painted and archived. The add, remove and mode calls return a new gradient, so tests
 * chain them into a fixture and can compare the receiver afterwards; the removeElement calls
 * change the list in place instead. Colours are first checked by evaluating a position, then by
 * filling a blank image and reading single pixels in design coordinates. The archive test goes
 * through a real file, so the encoded form must survive being written and read back.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "PaintTesting.h"
#include "platform/KeyedArchive.h"
#include "widgets/CTGradient.h"

namespace {

using painttest::designPixel;
using painttest::near;

const QColor kRed = QColor::fromRgbF(1, 0, 0);
const QColor kBlue = QColor::fromRgbF(0, 0, 1);

// Red sits at position 0 and blue at 1. The mode is applied by deriving a second gradient from the
// factory's result, so the helper must return what gradientWithBlendingMode returns.
CTGradient redToBlue(int mode = CTGradient::CTLinearBlendingMode) {
  return CTGradient::gradientWithBeginningColor(kRed, kBlue).gradientWithBlendingMode(mode);
}

TEST(CTGradient, EvaluatesTheEdgeCasesOfEachMode) {
  // The fixtures cover no stop, one stop and two. The stops of `inner` are set in from the ends,
  // which leaves positions on both sides of them to evaluate; at 0.5 it is (0.5 - 0.25) / (0.75 -
  // 0.25), half-way between the colours.
  const CTGradient empty;
  const CTGradient grey = CTGradient().addColorStop(QColor::fromRgbF(0.2f, 0.4f, 0.6f), 0.3f);
  const CTGradient inner = CTGradient().addColorStop(kRed, 0.25f).addColorStop(kBlue, 0.75f);
  struct Case {
    const char* what;
    CTGradient gradient;
    float position;
    QColor expected;
  };
  // Chromatic blending interpolates hue, saturation and value. Red has hue 0 and blue 240, so
  // half-way is 120, green; the inverse mode goes round the other way, from 360 down to 240, and
  // passes 300, magenta. A grey has no hue of its own, so red's is kept while saturation 0 to 1
  // gives 0.5 and value 0.5 to 1 gives 0.75, which is (0.75, 0.375, 0.375) in RGB.
  const Case cases[] = {
      {"empty, linear", empty, 0.5f, Qt::white},
      {"empty, chromatic", empty.gradientWithBlendingMode(1), 0.2f, Qt::white},
      {"empty, inverse", empty.gradientWithBlendingMode(2), 0.9f, Qt::white},
      {"one stop, before it", grey, 0.0f, QColor::fromRgbF(0.2f, 0.4f, 0.6f)},
      {"one stop, after it", grey.gradientWithBlendingMode(1), 1.0f, QColor::fromRgbF(0.2f, 0.4f, 0.6f)},
      {"before the first stop", inner, 0.1f, kRed},
      {"after the last stop", inner, 0.9f, kBlue},
      {"between, linear", inner, 0.5f, QColor::fromRgbF(0.5f, 0, 0.5f)},
      {"chromatic red to blue passes green", redToBlue(1), 0.5f, QColor::fromRgbF(0, 1, 0)},
      {"inverse chromatic passes magenta", redToBlue(2), 0.5f, QColor::fromRgbF(1, 0, 1)},
      {"grey keeps the other stop's hue",
       CTGradient::gradientWithBeginningColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f), kRed).gradientWithBlendingMode(1),
       0.5f, QColor::fromRgbF(0.75f, 0.375f, 0.375f)},
      // Two stops at 0.5: up to and including it the earlier stop, above it the later.
      {"hard edge, at the position", CTGradient::aquaNormalGradient(), 0.5f, QColor::fromRgbF(0.83f, 0.83f, 0.83f)},
      {"hard edge, just above", CTGradient::aquaNormalGradient(), 0.5001f, QColor::fromRgbF(0.95f, 0.95f, 0.95f)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(near(c.gradient.colorAtPosition(c.position), c.expected, 1)) << c.what;
  }
}

TEST(CTGradient, StopsAtOnePositionKeepTheirOrder) {
  // The stops are added out of order, so the list has to sort them by position as they arrive.
  // Yellow comes after green at the same 0.5 and must stay behind it: that order decides which
  // colour lies on which side of a hard edge.
  const CTGradient g = CTGradient()
                           .addColorStop(kBlue, 1)
                           .addColorStop(Qt::green, 0.5f)
                           .addColorStop(kRed, 0)
                           .addColorStop(Qt::yellow, 0.5f);
  // Stops here if the count is wrong, since colorStopAtIndex throws for an index beyond the list.
  ASSERT_EQ(g.elements().size(), 4u);
  EXPECT_EQ(g.colorStopAtIndex(0), kRed);
  EXPECT_EQ(g.colorStopAtIndex(1), QColor(Qt::green));
  EXPECT_EQ(g.colorStopAtIndex(2), QColor(Qt::yellow));
  EXPECT_EQ(g.colorStopAtIndex(3), kBlue);
}

TEST(CTGradient, DerivingLeavesTheReceiverAloneAlsoWhenItThrows) {
  const CTGradient original = redToBlue(CTGradient::CTChromaticBlendingMode);
  // Captures by reference, so every call looks at the gradient as it is then. It covers count,
  // both colours and the mode.
  const auto unchanged = [&original] {
    return original.elements().size() == 2 && original.colorStopAtIndex(0) == kRed &&
           original.colorStopAtIndex(1) == kBlue && original.blendingMode() == CTGradient::CTChromaticBlendingMode;
  };

  EXPECT_EQ(original.addColorStop(Qt::green, 0.5f).elements().size(), 3u);
  EXPECT_EQ(original.removeColorStopAtIndex(0).colorStopAtIndex(0), kBlue);
  EXPECT_EQ(original.removeColorStopAtPosition(1).colorStopAtIndex(0), kRed);
  // The faded copy falls back to linear blending although the receiver is chromatic; a caller who
  // wants to keep the mode has to set it again.
  const CTGradient faded = original.gradientWithAlphaComponent(0.25f);
  EXPECT_EQ(faded.blendingMode(), CTGradient::CTLinearBlendingMode);
  EXPECT_FLOAT_EQ(faded.elements()[1].alpha, 0.25f);
  EXPECT_TRUE(unchanged());

  struct Throwing {
    std::function<void()> call;
    std::string text;
  };
  // The message carries the rejected index, or the position with six decimals, so 0.3 reads
  // 0.300000. Index 2 is the first one out of range for two stops.
  const Throwing calls[] = {
      {[&] { original.removeColorStopAtIndex(2); }, "-[CTGradient removeColorStopAtIndex:]: index (2) beyond bounds"},
      {[&] { original.removeColorStopAtPosition(0.3f); },
       "-[CTGradient removeColorStopAtPosition:]: no such colorStop at position (0.300000)"},
      {[&] { original.colorStopAtIndex(7); }, "-[CTGradient colorStopAtIndex:]: index (7) beyond bounds"},
  };
  for (const Throwing& t : calls) {
    try {
      t.call();
      // Without this a call that returns normally would pass unnoticed, because the catch block
      // holds the only other check of the exception.
      ADD_FAILURE() << "no exception for " << t.text;
    } catch (const CTGradientRangeException& e) {
      EXPECT_EQ(e.what(), t.text);
    }
    EXPECT_TRUE(unchanged()) << t.text;
  }
}

TEST(CTGradient, ListOperationsReportAMissingStop) {
  // Not const: these calls edit the list itself. A miss is reported through the returned element,
  // where the deriving calls throw, and must leave both stops in place for the removal at position
  // 1 to find blue.
  CTGradient g = redToBlue();
  EXPECT_TRUE(g.removeElementAtIndex(5).isMissing());
  EXPECT_TRUE(g.removeElementAtPosition(0.5f).isMissing());
  const CTGradient::Element removed = g.removeElementAtPosition(1);
  EXPECT_FALSE(removed.isMissing());
  EXPECT_FLOAT_EQ(removed.blue, 1);
  EXPECT_EQ(g.elements().size(), 1u);
  // One stop is left, so index 1 is now past the end and gives a null pointer, which callers must
  // test for.
  EXPECT_EQ(g.elementAtIndex(1), nullptr);
}

TEST(CTGradient, HydrogenSpectrumIsBuiltFromItsFourLines) {
  const CTGradient g = CTGradient::hydrogenSpectrumGradient();
  EXPECT_EQ(g.blendingMode(), CTGradient::CTChromaticBlendingMode);
  ASSERT_EQ(g.elements().size(), 12u);
  // Four groups of three: a line in the middle and a flank at equal distance on either side. The
  // distance shrinks from group to group: 0.01, 0.008, 0.005, 0.003.
  const float positions[] = {0.135f, 0.145f, 0.155f, 0.702f, 0.71f,  0.718f,
                             0.88f,  0.885f, 0.89f,  0.962f, 0.965f, 0.968f};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(g.elements()[i].position, positions[i], 1e-6) << i;
  // The line itself at full value: hue 22.
  EXPECT_TRUE(near(g.colorStopAtIndex(1), QColor::fromHsvF(22 / 360.0f, 1, 1), 1));
  // Its flanks nearly black, hue 22 -/+ 1.8.
  EXPECT_LT(g.colorStopAtIndex(0).valueF(), 0.01f);
  EXPECT_EQ(CTGradient::rainbowGradient().blendingMode(), CTGradient::CTChromaticBlendingMode);
  EXPECT_EQ(CTGradient::aquaSelectedGradient().blendingMode(), CTGradient::CTLinearBlendingMode);
}

TEST(CTGradient, ArchiveRoundTripKeepsStopsTheirOrderAndTheMode) {
  // Sorted, the list is red at 0, then the translucent stop, then blue, the last two both at 0.5.
  // A decoder that put equal positions back in reverse would swap them and fail at index 1.
  const CTGradient original = CTGradient()
                                  .addColorStop(QColor::fromRgbF(0.1f, 0.2f, 0.3f, 0.4f), 0.5f)
                                  .addColorStop(kRed, 0)
                                  .addColorStop(kBlue, 0.5f)
                                  .gradientWithBlendingMode(2);
  QTemporaryDir dir;
  const QString path = dir.filePath("gradient.plist");
  ASSERT_TRUE(platform::archive::writeRoot(path, "root", original.encode()));
  const std::optional<CTGradient> decoded = CTGradient::decode(platform::archive::readRoot(path, "root"));
  // The optional is dereferenced below, which is undefined when decoding has failed.
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->blendingMode(), 2);
  ASSERT_EQ(decoded->elements().size(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    const CTGradient::Element &a = original.elements()[i], &b = decoded->elements()[i];
    EXPECT_FLOAT_EQ(a.red, b.red) << i;
    EXPECT_FLOAT_EQ(a.green, b.green) << i;
    EXPECT_FLOAT_EQ(a.blue, b.blue) << i;
    EXPECT_FLOAT_EQ(a.alpha, b.alpha) << i;
    EXPECT_FLOAT_EQ(a.position, b.position) << i;
  }

  // An archive that promises more stops than it holds is not a gradient.
  QVariantMap broken = original.encode().toMap();
  // Three stops are stored, so a count of 4 asks for one that is not there. Decoding must refuse
  // the whole map, not return the three it can read.
  broken["CTGradientElementCount"] = 4;
  EXPECT_FALSE(CTGradient::decode(broken));
  EXPECT_FALSE(CTGradient::decode(QVariantMap{{"$classname", "Other"}}));
}

TEST(CTGradient, AxisOfAnAngledFillSpansTheRectangleCornerToCorner) {
  const QRectF rect(0, 0, 200, 100);
  EXPECT_EQ(CTGradient::axisForRect(rect, 0), std::make_pair(QPointF(0, 0), QPointF(200, 0)));
  EXPECT_EQ(CTGradient::axisForRect(rect, 90), std::make_pair(QPointF(0, 0), QPointF(0, 100)));
  // The axis passes through the centre (100, 50) and reaches 75 along x and y to each side: (200 +
  // 100) / 4. The perpendiculars at its ends then go through the corners (0, 0) and (200, 100), so
  // the end colours land exactly there.
  const auto [from, to] = CTGradient::axisForRect(rect, 45);
  EXPECT_NEAR(from.x(), 25, 1e-9);
  EXPECT_NEAR(from.y(), -25, 1e-9);
  EXPECT_NEAR(to.x(), 175, 1e-9);
  EXPECT_NEAR(to.y(), 125, 1e-9);
  EXPECT_DOUBLE_EQ(CTGradient::radialEndRadius(QRectF(0, 0, 100, 40)), 50);
  EXPECT_DOUBLE_EQ(CTGradient::radialEndRadius(QRectF(0, 0, 30, 80)), 40);
}

TEST(CTGradient, FillsPutTheEndColoursAtTheFarEdgesAndCorners) {
  const CTGradient g = redToBlue();
  struct Case {
    float angle;
    QPoint startPixel, endPixel;  // design coordinates in a 200 x 100 image
  };
  // A pixel is sampled at its centre, half a unit inside the edge, so the outermost pixels are
  // close to the end colours without equalling them: at angle 0, pixel 199 lies at 199.5 / 200.
  for (const Case& c : {Case{0, {0, 50}, {199, 50}}, Case{90, {100, 0}, {100, 99}}, Case{45, {0, 0}, {199, 99}}}) {
    QImage image = painttest::blankImage(200, 100);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is read.
    g.fillRect(*painttest::designPainter(image), QRectF(0, 0, 200, 100), c.angle);
    EXPECT_TRUE(near(designPixel(image, c.startPixel.x(), c.startPixel.y()), kRed)) << c.angle;
    EXPECT_TRUE(near(designPixel(image, c.endPixel.x(), c.endPixel.y()), kBlue)) << c.angle;
  }
}

TEST(CTGradient, FillBlendsThroughTheModesOwnColours) {
  QImage image = painttest::blankImage(200, 20);
  redToBlue(CTGradient::CTChromaticBlendingMode).fillRect(*painttest::designPainter(image), QRectF(0, 0, 200, 20), 0);
  // Half-way along, chromatic blending is green, not the purple of a straight RGB blend.
  EXPECT_TRUE(near(designPixel(image, 100, 10), QColor::fromRgbF(0, 1, 0), 8));

  QImage edge = painttest::blankImage(200, 20);
  CTGradient::aquaNormalGradient().fillRect(*painttest::designPainter(edge), QRectF(0, 0, 200, 20), 0);
  // The edge falls at x 100. Pixels 98 and 101 lie at about 0.4925 and 0.5075, one on each side
  // and clear of any smoothing at the edge itself.
  EXPECT_TRUE(near(designPixel(edge, 98, 10), QColor::fromRgbF(0.83f, 0.83f, 0.83f), 3));
  EXPECT_TRUE(near(designPixel(edge, 101, 10), QColor::fromRgbF(0.95f, 0.95f, 0.95f), 3));
}

TEST(CTGradient, RadialFillEndsAtHalfTheLongerSideAndExtendsBeyond) {
  QImage image = painttest::blankImage(100, 40);
  redToBlue().radialFillRect(*painttest::designPainter(image), QRectF(0, 0, 100, 40));
  // This pixel's centre is about 0.7 from the middle, inside the start radius of 1, where the
  // start colour fills the disc.
  EXPECT_TRUE(near(designPixel(image, 50, 20), kRed));
  // 49.5 from the centre, 48.5 of the 49 between radius 1 and 50.
  EXPECT_TRUE(near(designPixel(image, 99, 20), QColor::fromRgbF(0.5f / 49, 0, 48.5f / 49), 4));
  // The corners lie beyond the end circle: the end colour, extended.
  EXPECT_TRUE(near(designPixel(image, 0, 0), kBlue));
  // A corner pixel is about 53 from the middle, past the end radius of 50.
  EXPECT_TRUE(near(designPixel(image, 99, 39), kBlue));
}

TEST(CTGradient, EmptyGradientPaintsWhite) {
  QImage image = painttest::blankImage(20, 20);
  CTGradient().gradientWithBlendingMode(1).drawSwatchInRect(*painttest::designPainter(image), QRectF(0, 0, 20, 20));
  // The image starts out transparent, so opaque white proves that something was painted even
  // though the gradient has no stops.
  EXPECT_EQ(designPixel(image, 3, 15), QColor(Qt::white));
}

}  // namespace
