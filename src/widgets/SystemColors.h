#pragma once
// The named system colours the widget kit paints with.
#include <QColor>

namespace widgets::colors {

inline QColor darkGray() { return QColor::fromRgbF(1 / 3.0f, 1 / 3.0f, 1 / 3.0f); }
inline QColor gray() { return QColor::fromRgbF(0.5f, 0.5f, 0.5f); }
inline QColor lightGray() { return QColor::fromRgbF(2 / 3.0f, 2 / 3.0f, 2 / 3.0f); }

// `color` blended with `fraction` of `other`, component by component (alpha too).
inline QColor blended(const QColor& color, float fraction, const QColor& other) {
  const QColor a = color.toRgb(), b = other.toRgb();
  const auto mix = [fraction](float x, float y) { return x + (y - x) * fraction; };
  return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                          mix(a.alphaF(), b.alphaF()));
}

}  // namespace widgets::colors
