#pragma once
// Windows placed where a person can see and move them. A window manager frames each window with a
// title bar above its own area: a window positioned by its own area at the top of the screen, or
// restored from a frame saved on a larger screen, would have its title bar above the screen's top
// edge or lie partly outside the screen. While a window settles after it is shown (the window
// manager places and frames it, the program sizes it), it is moved so that its frame, title bar
// included, lies inside the available area of its screen. Later moves are the user's and are left
// alone.
#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;

namespace widgets {

// The top-left corner that puts `frame` inside `available`: unchanged when it lies inside; a
// frame larger than the area keeps its top-left corner at the area's.
QPoint frameInside(const QRect& frame, const QRect& available);

// Watches every top-level window of the application (install once, on the application object).
class WindowPlacement : public QObject {
 public:
  explicit WindowPlacement(QObject* parent = nullptr);
  // Moves `window` inside its screen's available area now, when it lies outside.
  static void keepInside(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace widgets
