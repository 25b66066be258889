#pragma once
// The zoom effect: a window is shown growing out of a rectangle, or hidden shrinking into one, by
// animating a frameless window that shows a snapshot of it. Rectangles are in global coordinates.
#include <QPixmap>
#include <QWidget>

#include <functional>

class NoodleZoomWindow : public QWidget {
  Q_OBJECT

 public:
  // A zoom window at `rect` showing `snapshot` stretched over all of it; it deletes itself when
  // closed.
  NoodleZoomWindow(const QRect& rect, const QPixmap& snapshot);

  // How long the zoom between two frames takes, in seconds: our standard resize time x 0.4, or x
  // 5.0 while Shift is held.
  static double animationResizeTime(const QRect& frame);
  // The standard time of an animated resize, in seconds.
  static constexpr double kStandardResizeTime = 0.5;
  // Where the keyboard modifiers come from (the keys held now unless replaced).
  static void setKeyModifiersSource(std::function<Qt::KeyboardModifiers()> source);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap snapshot_;
};

namespace widgets {

// Shows the hidden `window` growing out of `rect`; does nothing when it is already shown.
void zoomOnFromRect(QWidget* window, const QRect& rect);
// Hides the shown `window` shrinking into `rect`; does nothing when it is already hidden.
void zoomOffToRect(QWidget* window, const QRect& rect);
// The zoom window for `window`, at `rect`, at the window's level.
NoodleZoomWindow* createZoomWindowWithRect(QWidget* window, const QRect& rect);

}  // namespace widgets
