#pragma once
// Windows placed where a person can see and move them. A window manager frames each window with a
// title bar above its own area: a window positioned by its own area at the top of the screen, or
// restored from a frame saved on a larger screen, would have its title bar above the screen's top
// edge or lie partly outside the screen. While a window settles after it is shown (the window
// manager places and frames it, the program sizes it), it is moved so that its frame, title bar
// included, lies inside the available area of its screen, and a window larger than that area is
// made to fit it. A window the program did not place itself opens centred: a dialog or sheet on
// the window it belongs to, any other window on its screen's available area. Later moves are the
// user's and are left alone. So are the windows the window manager does not frame and place: menus
// and tooltips, windows that bypass it, frameless tool windows the program places itself, and
// windows embedded in another window (the tray icon's window, which a tray host takes into its
// panel and places there).
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace widgets {

// The top-left corner that puts `frame` inside `available`: unchanged when it lies inside; a
// frame larger than the area keeps its top-left corner at the area's.
QPoint frameInside(const QRect& frame, const QRect& available);

// The size of a window's own area (`size`) that keeps its frame (`frameMargins`: the frame's size
// less the window's own) within `available`: unchanged when it fits.
QSize sizeInside(const QSize& size, const QSize& frameMargins, const QSize& available);

// The top-left corner of `frame` centred on `over`, then moved inside `available`.
QPoint frameCentredInside(const QRect& frame, const QRect& over, const QRect& available);

// Watches every top-level window of the application (install once, on the application object).
class WindowPlacement : public QObject {
 public:
  explicit WindowPlacement(QObject* parent = nullptr);
  // Moves `window` inside its screen's available area now, when it lies outside.
  static void keepInside(QWidget* window);
  // The window `window` opens centred on: the visible window of its parent widget, if any.
  static QWidget* centredOn(const QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static void settle(QWidget* window);
};

}  // namespace widgets
