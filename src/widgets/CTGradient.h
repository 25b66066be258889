#pragma once
// A colour gradient with any number of colour stops, blended linearly in RGB or along the hue
// circle, that fills rectangles along an angle or radially.
//
// Stops are kept in ascending order of position; a stop added at a position already taken goes
// behind the stops there, so stops at one position keep the order they were added in (a hard
// edge: up to and including that position the earlier stop's colour, above it the later one's).
//
// Qt's own gradients blend only linearly in RGB, so painting samples this gradient's own
// evaluation densely along the axis and hands the samples to Qt as stops.
#include <QColor>
#include <QRectF>
#include <QVariant>

#include <optional>
#include <stdexcept>
#include <vector>

class QPainter;

// An index or position that names no colour stop.
class CTGradientRangeException : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

class CTGradient {
 public:
  enum BlendingMode { CTLinearBlendingMode = 0, CTChromaticBlendingMode = 1, CTInverseChromaticBlendingMode = 2 };

  // One colour stop: calibrated RGB and alpha in [0, 1], position in [0, 1]. A stop whose
  // position is NaN stands for a missing stop.
  struct Element {
    float red = 0, green = 0, blue = 0, alpha = 0;
    float position = 0;
    bool isMissing() const;
  };

  // An empty gradient in linear mode; it paints opaque white.
  CTGradient() = default;

  static CTGradient gradientWithBeginningColor(const QColor& begin, const QColor& end);
  static CTGradient aquaSelectedGradient();
  static CTGradient aquaNormalGradient();
  static CTGradient aquaPressedGradient();
  static CTGradient unifiedSelectedGradient();
  static CTGradient unifiedNormalGradient();
  static CTGradient unifiedPressedGradient();
  static CTGradient unifiedDarkGradient();
  static CTGradient sourceListSelectedGradient();
  static CTGradient sourceListUnselectedGradient();
  static CTGradient rainbowGradient();
  static CTGradient hydrogenSpectrumGradient();

  // Deriving: each returns a new gradient and leaves this one unchanged, also when it throws.
  // The alpha variant is always in linear mode.
  CTGradient gradientWithAlphaComponent(float alpha) const;
  CTGradient gradientWithBlendingMode(int mode) const;
  CTGradient addColorStop(const QColor& color, float position) const;
  CTGradient removeColorStopAtIndex(unsigned index) const;     // throws CTGradientRangeException
  CTGradient removeColorStopAtPosition(float position) const;  // throws CTGradientRangeException

  QColor colorStopAtIndex(unsigned index) const;  // throws CTGradientRangeException
  QColor colorAtPosition(float position) const;
  int blendingMode() const { return blendingMode_; }
  const std::vector<Element>& elements() const { return elements_; }

  // The list operations the methods above are made of.
  void addElement(const Element& element);
  // The removed stop, or a missing stop (NaN position, colour 0) when there is none.
  Element removeElementAtIndex(unsigned index);
  Element removeElementAtPosition(float position);
  const Element* elementAtIndex(unsigned index) const;
  void setBlendingMode(int mode) { blendingMode_ = mode; }

  // Red, green, blue, alpha at `t` in this gradient's mode.
  void evaluate(float t, float out[4]) const;

  // Fills the rectangle along an axis at `angle` degrees (0 along +x, 90 along +y) that spans
  // it corner to corner; not extended beyond the axis.
  void fillRect(QPainter& painter, const QRectF& rect, float angle) const;
  // From radius 1 at the centre to half the longer side, extended at both ends.
  void radialFillRect(QPainter& painter, const QRectF& rect) const;
  void drawSwatchInRect(QPainter& painter, const QRectF& rect) const;

  // The axis `fillRect` shades along, start and end.
  static std::pair<QPointF, QPointF> axisForRect(const QRectF& rect, float angle);
  // The end radius of `radialFillRect`.
  static qreal radialEndRadius(const QRectF& rect);

  // Keyed coding: five floats per stop in list order (red, green, blue, alpha, position) as the
  // unkeyed values "$0", "$1", ..., then "CTGradientElementCount" and "CTGradientBlendingMode".
  QVariant encode() const;
  // nullopt for a value that is not a whole archived gradient.
  static std::optional<CTGradient> decode(const QVariant& archived);

 private:
  std::vector<Element> elements_;
  int blendingMode_ = CTLinearBlendingMode;
};

// In place on three floats: RGB to HSV (hue in degrees, NaN when undefined) and back.
void transformRgbToHsv(float* components);
void transformHsvToRgb(float* components);
