#pragma once
// Helpers of the widget tests.
#include <QColor>
#include <QImage>
#include <QTest>
#include <QWidget>

#include "widgets/WidgetFlavour.h"

namespace vztest {

// Runs a test in a flavour and restores the main application's afterwards.
class ScopedFlavour {
 public:
  explicit ScopedFlavour(widgets::Flavour flavour) { widgets::setFlavour(flavour); }
  ~ScopedFlavour() { widgets::setFlavour(widgets::Flavour::MainApplication); }
};

// Shows a top-level widget and makes it the active window.
inline bool showActive(QWidget* window) {
  window->show();
  window->activateWindow();
  return QTest::qWaitForWindowActive(window);
}

inline QColor pixelAt(const QWidget* widget, int x, int y) {
  return const_cast<QWidget*>(widget)->grab().toImage().pixelColor(x, y);
}

// Blue clearly dominates red in the selection images' blue.
inline bool isBlue(const QColor& colour) { return colour.blue() > colour.red() + 40; }
// A grey below white, as the grey selection image is.
inline bool isGrey(const QColor& colour) {
  return std::abs(colour.red() - colour.blue()) < 8 && colour.red() < 230 && colour.alpha() == 255;
}

}  // namespace vztest
