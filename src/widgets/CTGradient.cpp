/*
 * Keeps colour stops sorted by position and works out the colour at any point between them, in RGB
 * or along the hue circle. Stops enter through addElement(), which maintains the order that
 * stopsAround() relies on. colorAtPosition() and the fills go through evaluate(), which picks the
 * routine for the blending mode; the fills sample it and pass the samples to a Qt gradient.
 * Deriving methods work on a new gradient, and encode() and decode() carry the stops and the mode
 * to and from an archive.
 */
#include "widgets/CTGradient.h"

#include "platform/KeyedArchive.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kClassName = QStringLiteral("CTGradient");
// These names are part of the stored format: decode() returns nullopt when either field is absent,
// because toInt() then reports failure.
const QString kElementCountKey = QStringLiteral("CTGradientElementCount");
const QString kBlendingModeKey = QStringLiteral("CTGradientBlendingMode");
// Marks a missing stop's position and also the undefined hue of a grey. NaN equals nothing, itself
// included, so test for it with std::isnan().
constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

// Samples along an axis: enough for a smooth hue sweep at any size on screen.
constexpr int kSamples = 256;

CTGradient::Element elementFor(const QColor& color, float position) {
  const QColor rgb = color.toRgb();
  float r, g, b, a;
  rgb.getRgbF(&r, &g, &b, &a);
  return {r, g, b, a, position};
}

CTGradient::Element elementFor(float r, float g, float b, float position) { return {r, g, b, 1.0f, position}; }

// The stops may come in any order, but those sharing a position keep their order in the list,
// which decides the colour on each side of a hard edge.
CTGradient gradientOf(std::initializer_list<CTGradient::Element> stops, int mode = 0) {
  CTGradient gradient;
  for (const CTGradient::Element& stop : stops) gradient.addElement(stop);
  gradient.setBlendingMode(mode);
  return gradient;
}

// The stops around t: the lower one and its successor, moved on while t lies beyond the upper;
// the last stop serves as both when the upper runs out. `elements` is not empty.
std::pair<const CTGradient::Element*, const CTGradient::Element*> stopsAround(
    const std::vector<CTGradient::Element>& elements, float t) {
  // The strict comparison keeps t on the earlier stop at a shared position. With stops at 0, 0.5,
  // 0.5 and 1, t = 0.5 gives the first two, and blend() returns the second's colour; t = 0.51
  // moves on to the last two. Below the first stop, lower stays 0 and blend() returns that stop's
  // colour.
  size_t lower = 0;
  while (lower + 1 < elements.size() && t > elements[lower + 1].position) ++lower;
  const size_t upper = lower + 1 < elements.size() ? lower + 1 : lower;
  return {&elements[lower], &elements[upper]};
}

void white(float out[4]) { out[0] = out[1] = out[2] = out[3] = 1.0f; }

// The four components at t: the lower stop's at or before its position, the upper stop's at or
// after its position, else blended linearly in between.
void blend(const CTGradient::Element& lower, const float lo[4], const CTGradient::Element& upper, const float up[4],
           float t, float out[4]) {
  if (t <= lower.position) {
    std::copy(lo, lo + 4, out);
  } else if (t >= upper.position) {
    std::copy(up, up + 4, out);
  } else {
    // Reached only with t strictly between the two positions, so the divisor is above zero even
    // when other stops coincide.
    const float f = (t - lower.position) / (upper.position - lower.position);
    for (int i = 0; i < 4; ++i) out[i] = lo[i] + (up[i] - lo[i]) * f;
  }
}

void linearEvaluation(const std::vector<CTGradient::Element>& elements, float t, float out[4]) {
  if (elements.empty()) return white(out);
  const auto [lower, upper] = stopsAround(elements, t);
  const float lo[4] = {lower->red, lower->green, lower->blue, lower->alpha};
  const float up[4] = {upper->red, upper->green, upper->blue, upper->alpha};
  blend(*lower, lo, *upper, up, t, out);
}

// Chromatic blending travels the hue circle with rising hue, inverse chromatic with falling hue.
void hueEvaluation(const std::vector<CTGradient::Element>& elements, float t, float out[4], bool inverse) {
  if (elements.empty()) return white(out);
  const auto [lower, upper] = stopsAround(elements, t);
  float lo[4] = {lower->red, lower->green, lower->blue, lower->alpha};
  float up[4] = {upper->red, upper->green, upper->blue, upper->alpha};
  // The conversions touch three floats only, so alpha in the fourth is blended linearly in the hue
  // modes too.
  transformRgbToHsv(lo);
  transformRgbToHsv(up);
  // An undefined hue (a grey) takes the other stop's, so only saturation and value change.
  if (std::isnan(lo[0]) && std::isnan(up[0])) {
    // Any hue will do, as both saturations are 0, but it must be a number: transformHsvToRgb()
    // converts it to an integer sector.
    lo[0] = up[0] = 0;
  } else if (std::isnan(lo[0])) {
    lo[0] = up[0];
  } else if (std::isnan(up[0])) {
    up[0] = lo[0];
  }
  // One added turn forces the direction. Rising from 300 to 60 becomes 300 to 420, with 360 (red)
  // half way; falling from 60 to 300 becomes 420 to 300. transformHsvToRgb() folds hues past 360
  // back.
  if (!inverse && lo[0] > up[0]) up[0] += 360;
  if (inverse && up[0] > lo[0]) lo[0] += 360;
  blend(*lower, lo, *upper, up, t, out);
  transformHsvToRgb(out);
}

// Positions to sample along an axis: an even grid plus each stop's position and the position
// just above it, so that two stops at one position give a hard edge.
std::vector<float> samplePositions(const std::vector<CTGradient::Element>& elements) {
  std::vector<float> positions;
  positions.reserve(kSamples + 2 * elements.size());
  for (int i = 0; i < kSamples; ++i) positions.push_back(float(i) / (kSamples - 1));
  for (const CTGradient::Element& e : elements) {
    // The grid already holds 0 and 1, and setColorAt() accepts nothing outside them. The test also
    // drops NaN, which would upset the sort.
    if (e.position > 0 && e.position < 1) {
      positions.push_back(e.position);
      positions.push_back(std::nextafter(e.position, 2.0f));
    }
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

// Stops added directly or decoded are not range-checked, so components are limited here before
// they reach Qt.
QColor colorOf(const float c[4]) {
  return QColor::fromRgbF(std::clamp(c[0], 0.0f, 1.0f), std::clamp(c[1], 0.0f, 1.0f), std::clamp(c[2], 0.0f, 1.0f),
                          std::clamp(c[3], 0.0f, 1.0f));
}

}  // namespace

bool CTGradient::Element::isMissing() const { return std::isnan(position); }

void transformRgbToHsv(float* c) {
  const float r = c[0], g = c[1], b = c[2];
  const float max = std::max({r, g, b}), min = std::min({r, g, b});
  float hue = kMissing;
  if (max != min) {
    const float d = max - min;
    if (max == r) {
      // The added turn keeps the hue from going negative: (1, 0, 0.5) gives -30, stored as 330.
      hue = 60 * (g - b) / d + (g < b ? 360 : 0);
    } else if (max == g) {
      hue = 60 * (b - r) / d + 120;
    } else {
      hue = 60 * (r - g) / d + 240;
    }
  }
  c[0] = hue;
  // Black gets saturation 0 here instead of the undefined 0 / 0.
  c[1] = max == 0 ? 0 : 1 - min / max;
  c[2] = max;
}

// Splits the circle into six sectors of 60 degrees. In each, one component is v, one is p, and the
// third falls as q or rises as r with the fraction f. Hue 90 at full saturation and value gives
// sector 1 and f = 0.5, hence (0.5, 1, 0). The hue must be a number of 0 or more; 360 and above
// wrap round.
void transformHsvToRgb(float* c) {
  const float hue = c[0], s = c[1], v = c[2];
  const float h = std::fmod(hue, 360.0f) / 60;
  const int sector = int(std::floor(h)) % 6;
  const float f = h - std::floor(h);
  const float p = v * (1 - s), q = v * (1 - s * f), r = v * (1 - s * (1 - f));
  switch (sector) {
    case 0:
      c[0] = v, c[1] = r, c[2] = p;
      break;
    case 1:
      c[0] = q, c[1] = v, c[2] = p;
      break;
    case 2:
      c[0] = p, c[1] = v, c[2] = r;
      break;
    case 3:
      c[0] = p, c[1] = q, c[2] = v;
      break;
    case 4:
      c[0] = r, c[1] = p, c[2] = v;
      break;
    default:
      c[0] = v, c[1] = p, c[2] = q;
      break;
  }
}

// --- creating --------------------------------------------------------------------------------

CTGradient CTGradient::gradientWithBeginningColor(const QColor& begin, const QColor& end) {
  return gradientOf({elementFor(begin, 0), elementFor(end, 1)});
}

CTGradient CTGradient::aquaSelectedGradient() {
  // Two stops at 0.5 make a hard edge, here and in the other aqua gradients: red is 0.42 at 0.5
  // and 0.64 just above it.
  return gradientOf({elementFor(0.58f, 0.86f, 0.98f, 0), elementFor(0.42f, 0.68f, 0.90f, 0.5f),
                     elementFor(0.64f, 0.80f, 0.94f, 0.5f), elementFor(0.56f, 0.70f, 0.90f, 1)});
}

CTGradient CTGradient::aquaNormalGradient() {
  return gradientOf({elementFor(0.95f, 0.95f, 0.95f, 0), elementFor(0.83f, 0.83f, 0.83f, 0.5f),
                     elementFor(0.95f, 0.95f, 0.95f, 0.5f), elementFor(0.92f, 0.92f, 0.92f, 1)});
}

CTGradient CTGradient::aquaPressedGradient() {
  return gradientOf({elementFor(0.80f, 0.80f, 0.80f, 0), elementFor(0.64f, 0.64f, 0.64f, 0.5f),
                     elementFor(0.80f, 0.80f, 0.80f, 0.5f), elementFor(0.77f, 0.77f, 0.77f, 1)});
}

CTGradient CTGradient::unifiedSelectedGradient() {
  return gradientOf({elementFor(0.85f, 0.85f, 0.85f, 0), elementFor(0.95f, 0.95f, 0.95f, 1)});
}

CTGradient CTGradient::unifiedNormalGradient() {
  return gradientOf({elementFor(0.75f, 0.75f, 0.75f, 0), elementFor(0.90f, 0.90f, 0.90f, 1)});
}

CTGradient CTGradient::unifiedPressedGradient() {
  return gradientOf({elementFor(0.60f, 0.60f, 0.60f, 0), elementFor(0.75f, 0.75f, 0.75f, 1)});
}

CTGradient CTGradient::unifiedDarkGradient() {
  return gradientOf({elementFor(0.68f, 0.68f, 0.68f, 0), elementFor(0.83f, 0.83f, 0.83f, 1)});
}

CTGradient CTGradient::sourceListSelectedGradient() {
  return gradientOf({elementFor(0.06f, 0.37f, 0.85f, 0), elementFor(0.30f, 0.60f, 0.92f, 1)});
}

CTGradient CTGradient::sourceListUnselectedGradient() {
  return gradientOf({elementFor(0.43f, 0.43f, 0.43f, 0), elementFor(0.60f, 0.60f, 0.60f, 1)});
}

CTGradient CTGradient::rainbowGradient() {
  // The hue rises from 0 to about 272 degrees, through yellow, green and blue; linear blending
  // would mix the two end colours directly.
  return gradientOf({elementFor(1, 0, 0, 0), elementFor(0.54f, 0, 1, 1)}, CTChromaticBlendingMode);
}

CTGradient CTGradient::hydrogenSpectrumGradient() {
  struct Line {
    float hue, position, width;
  };
  static constexpr Line kLines[] = {
      {22, 0.145f, 0.01f}, {200, 0.71f, 0.008f}, {253, 0.885f, 0.005f}, {275, 0.965f, 0.003f}};
  CTGradient gradient;
  for (const Line& line : kLines) {
    const auto add = [&gradient](float hue, float value, float position) {
      float c[3] = {hue, 1, value};
      transformHsvToRgb(c);
      gradient.addElement({c[0], c[1], c[2], 1, position});
    };
    // Each line becomes three stops, nearly black, bright, nearly black: the first has hues 20.2,
    // 22 and 23.8 at positions 0.135, 0.145 and 0.155. A value of 0.001 instead of 0 preserves the
    // hue through RGB, since pure black would come back from transformRgbToHsv() with none.
    add(line.hue - 180 * line.width, 0.001f, line.position - line.width);
    add(line.hue, 1, line.position);
    add(line.hue + 180 * line.width, 0.001f, line.position + line.width);
  }
  gradient.setBlendingMode(CTChromaticBlendingMode);
  return gradient;
}

// --- deriving --------------------------------------------------------------------------------

CTGradient CTGradient::gradientWithAlphaComponent(float alpha) const {
  CTGradient result;
  // The loop variable is a copy, so setting its alpha leaves this gradient alone. Going through
  // the stops in list order preserves hard edges.
  for (Element e : elements_) {
    e.alpha = alpha;
    result.addElement(e);
  }
  return result;
}

CTGradient CTGradient::gradientWithBlendingMode(int mode) const {
  CTGradient result = *this;
  result.setBlendingMode(mode);
  return result;
}

CTGradient CTGradient::addColorStop(const QColor& color, float position) const {
  CTGradient result = *this;
  result.addElement(elementFor(color, position));
  return result;
}

CTGradient CTGradient::removeColorStopAtIndex(unsigned index) const {
  CTGradient result = *this;
  // The removed stop serves only as the success signal: a NaN position means that the index was
  // past the end.
  if (result.removeElementAtIndex(index).isMissing()) {
    throw CTGradientRangeException(QStringLiteral("-[%1 removeColorStopAtIndex:]: index (%2) beyond bounds")
                                       .arg(kClassName)
                                       .arg(index)
                                       .toStdString());
  }
  return result;
}

CTGradient CTGradient::removeColorStopAtPosition(float position) const {
  CTGradient result = *this;
  if (result.removeElementAtPosition(position).isMissing()) {
    throw CTGradientRangeException(
        QStringLiteral("-[%1 removeColorStopAtPosition:]: no such colorStop at position (%2)")
            .arg(kClassName, QString::asprintf("%f", double(position)))
            .toStdString());
  }
  return result;
}

// --- reading ---------------------------------------------------------------------------------

QColor CTGradient::colorStopAtIndex(unsigned index) const {
  const Element* e = elementAtIndex(index);
  if (!e) {
    throw CTGradientRangeException(
        QStringLiteral("-[%1 colorStopAtIndex:]: index (%2) beyond bounds").arg(kClassName).arg(index).toStdString());
  }
  return QColor::fromRgbF(e->red, e->green, e->blue, e->alpha);
}

// Positions outside the stops are allowed and give the colour of the nearest end stop.
QColor CTGradient::colorAtPosition(float position) const {
  float c[4];
  evaluate(position, c);
  return colorOf(c);
}

// An unknown mode, which setBlendingMode() and decode() both let through, is evaluated as linear.
void CTGradient::evaluate(float t, float out[4]) const {
  switch (blendingMode_) {
    case CTChromaticBlendingMode:
      return hueEvaluation(elements_, t, out, false);
    case CTInverseChromaticBlendingMode:
      return hueEvaluation(elements_, t, out, true);
    default:
      return linearEvaluation(elements_, t, out);
  }
}

// --- the list --------------------------------------------------------------------------------

void CTGradient::addElement(const Element& element) {
  // Behind every stop at or before the new position: equal positions keep their order.
  const auto at = std::upper_bound(elements_.begin(), elements_.end(), element.position,
                                   [](float position, const Element& e) { return position < e.position; });
  elements_.insert(at, element);
}

CTGradient::Element CTGradient::removeElementAtIndex(unsigned index) {
  if (index >= elements_.size()) return Element{0, 0, 0, 0, kMissing};
  const Element removed = elements_[index];
  elements_.erase(elements_.begin() + index);
  return removed;
}

// Compares floats exactly and takes the first match: on an aqua gradient, 0.5 removes the lower
// side of the hard edge, and a second call removes the upper side.
CTGradient::Element CTGradient::removeElementAtPosition(float position) {
  const auto at =
      std::find_if(elements_.begin(), elements_.end(), [position](const Element& e) { return e.position == position; });
  if (at == elements_.end()) return Element{0, 0, 0, 0, kMissing};
  const Element removed = *at;
  elements_.erase(at);
  return removed;
}

// The pointer leads into the vector, so adding or removing a stop can invalidate it.
const CTGradient::Element* CTGradient::elementAtIndex(unsigned index) const {
  return index < elements_.size() ? &elements_[index] : nullptr;
}

// --- drawing ---------------------------------------------------------------------------------

std::pair<QPointF, QPointF> CTGradient::axisForRect(const QRectF& rect, float angle) {
  const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  if (angle == 0) return {{x, y}, {x + w, y}};
  if (angle == 90) return {{x, y}, {x, y + h}};
  const qreal a = angle * M_PI / 180;
  const qreal t = std::abs(std::tan(a));
  qreal dx, dy;
  // Both branches amount to a length of w * |cos a| + h * |sin a|, the rectangle's extent along
  // the axis; choosing by slope keeps the divisor away from zero. For 100 by 50 at 45 degrees the
  // length is about 106 and dx = dy = 37.5, so the axis runs from (12.5, -12.5) to (87.5, 62.5),
  // relative to the rectangle's origin.
  if (t <= 1) {
    const qreal length = w / std::abs(std::cos(a)) + (h - t * w) * std::abs(std::sin(a));
    dx = std::cos(a) * length / 2;
    dy = std::sin(a) * length / 2;
  } else {
    // The angle is now measured from the y axis, so width and height swap roles and the sine and
    // cosine of a become cos(b) and -sin(b).
    const qreal b = a - M_PI / 2;
    const qreal length = h / std::abs(std::cos(b)) + (w - std::abs(std::tan(b)) * h) * std::abs(std::sin(b));
    dx = -std::sin(b) * length / 2;
    dy = std::cos(b) * length / 2;
  }
  const QPointF center = rect.center();
  return {{center.x() - dx, center.y() - dy}, {center.x() + dx, center.y() + dy}};
}

qreal CTGradient::radialEndRadius(const QRectF& rect) {
  return rect.width() >= rect.height() ? rect.width() / 2 : rect.height() / 2;
}

void CTGradient::fillRect(QPainter& painter, const QRectF& rect, float angle) const {
  if (rect.isEmpty()) return;
  // The axis spans the rectangle's extent along it exactly, so the fill, clipped to the
  // rectangle, never reaches beyond the axis's ends: it is not extended.
  const auto [from, to] = axisForRect(rect, angle);
  QLinearGradient shading(from, to);
  for (const float position : samplePositions(elements_)) {
    float c[4];
    evaluate(position, c);
    shading.setColorAt(position, colorOf(c));
  }
  painter.fillRect(rect, shading);
}

void CTGradient::radialFillRect(QPainter& painter, const QRectF& rect) const {
  if (rect.isEmpty()) return;
  const QPointF center = rect.center();
  const qreal startRadius = 1.0, endRadius = radialEndRadius(rect);
  float c[4];
  if (endRadius <= startRadius) {
    evaluate(1, c);  // everything lies beyond the end circle
    painter.fillRect(rect, colorOf(c));
    return;
  }
  // Qt's radial gradient runs from the centre (0) to the end circle (1): the axis from radius 1
  // to the end radius is mapped into it, and the inside of radius 1 takes the first colour.
  QRadialGradient shading(center, endRadius);
  evaluate(0, c);
  shading.setColorAt(0, colorOf(c));
  for (const float position : samplePositions(elements_)) {
    evaluate(position, c);
    // With an end radius of 20, position 0 lies at radius 1 (0.05 for Qt), 0.5 at 10.5 (0.525) and
    // 1 at 20 (1).
    const qreal radius = startRadius + position * (endRadius - startRadius);
    shading.setColorAt(radius / endRadius, colorOf(c));
  }
  // The corners lie outside the end circle; Qt's default padding gives them the last colour.
  painter.fillRect(rect, shading);
}

void CTGradient::drawSwatchInRect(QPainter& painter, const QRectF& rect) const { fillRect(painter, rect, 45); }

// --- coding ----------------------------------------------------------------------------------

QVariant CTGradient::encode() const {
  QVariantMap fields;
  int n = 0;
  for (const Element& e : elements_) {
    // The counter runs on across stops, so the second stop's position is "$9". The map sorts its
    // keys as text, "$10" before "$2", so decode() has to look each value up by name.
    for (const float value : {e.red, e.green, e.blue, e.alpha, e.position}) {
      fields.insert(QStringLiteral("$%1").arg(n++), value);
    }
  }
  fields.insert(kElementCountKey, int(elements_.size()));
  fields.insert(kBlendingModeKey, blendingMode_);
  return platform::archive::encode(kClassName, std::move(fields));
}

// Rejects the whole archive at the first field that is absent or not a number, so no partly filled
// gradient gets out. Stops pass through addElement() again, which sorts them and leaves equal
// positions in stored order.
std::optional<CTGradient> CTGradient::decode(const QVariant& archived) {
  QVariantMap fields;
  if (!platform::archive::decode(archived, kClassName, &fields)) return std::nullopt;
  bool ok = false;
  CTGradient gradient;
  gradient.setBlendingMode(fields.value(kBlendingModeKey).toInt(&ok));
  // Must be tested here, because the next toInt() overwrites ok.
  if (!ok) return std::nullopt;
  const int count = fields.value(kElementCountKey).toInt(&ok);
  if (!ok || count < 0) return std::nullopt;
  int n = 0;
  for (int i = 0; i < count; ++i) {
    float values[5];
    for (float& value : values) {
      const QVariant v = fields.value(QStringLiteral("$%1").arg(n++));
      value = v.toFloat(&ok);
      if (!v.isValid() || !ok) return std::nullopt;  // fewer stops than the count says
    }
    gradient.addElement({values[0], values[1], values[2], values[3], values[4]});
  }
  return gradient;
}
