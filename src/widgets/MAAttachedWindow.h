#pragma once
// A frameless, translucent pop-up that holds one view and places itself against a point: a point
// of a parent window (in the parent's own coordinates) or of the screen (global coordinates). It
// paints a filled, bordered rounded rectangle round the view and keeps a strip on one side for a
// pointer towards the point. The side is one of 0-11, or automatic (12): the side on which the
// window fits on the screen and beside its parent.
//
// The geometry rules below work in screen coordinates with y growing upwards from the lower left
// of the primary screen; the window converts once, where it places itself.
#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class MAAttachedWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kAutomaticSide = 12;

  // The designated creation; null without a view. With a parent window the pop-up belongs to it
  // and stays above it; without one, the caller owns it. Created hidden.
  static MAAttachedWindow* create(QWidget* view, const QPointF& point, QWidget* window, int side, qreal distance);
  // The shorter forms: no window, the automatic side, distance 0.
  static MAAttachedWindow* createInWindow(QWidget* view, const QPointF& point, QWidget* window, qreal distance = 0.0);
  static MAAttachedWindow* createOnSide(QWidget* view, const QPointF& point, int side, qreal distance = 0.0);
  static MAAttachedWindow* createAtDistance(QWidget* view, const QPointF& point, qreal distance);
  static MAAttachedWindow* create(QWidget* view, const QPointF& point);

  // The settings the geometry rules read.
  struct Settings {
    qreal viewMargin = 2.0;
    qreal arrowBaseWidth = 20.0;
    qreal arrowHeight = 16.0;
    qreal cornerRadius = 8.0;
    bool drawsRoundCornerBesideArrow = true;
  };
  struct Geometry {
    QRectF frame;      // the window on the screen
    QRectF viewFrame;  // the view inside the window, from the window's lower-left corner
  };
  // How far the arrow stands in from a corner: half its base, plus the corner radius when the
  // corner beside the arrow is round.
  static qreal arrowInset(const Settings& settings);
  // The window and view frames for a view of `viewSize` attached at `point` on `side`.
  static Geometry geometryFor(const QSizeF& viewSize, const Settings& settings, const QPointF& point, int side,
                              qreal distance);
  // The side on which a window for a view of `viewSize` fits best: `screen` is the visible part of
  // the screen, `bounds` the parent window's frame (the visible screen without a parent).
  static int bestSide(const QSizeF& viewSize, const Settings& settings, const QPointF& point, qreal distance,
                      const QRectF& screen, const QRectF& bounds);
  // The corner radius the background is drawn with, whatever cornerRadius() says.
  static constexpr qreal kDrawnCornerRadius = 15.0;

  QColor borderColor() const { return borderColor_; }
  void setBorderColor(const QColor& color);
  QBrush windowBackgroundColor() const { return background_; }
  void setBackgroundColor(const QBrush& fill);
  // Fills the shape with `image` as a pattern; a null image is ignored.
  void setBackgroundImage(const QPixmap& image);
  qreal borderWidth() const { return borderWidth_; }
  // At most viewMargin().
  void setBorderWidth(qreal width);
  qreal viewMargin() const { return settings_.viewMargin; }
  // At least 0; the corner radius and arrow base are capped again.
  void setViewMargin(qreal margin);
  qreal arrowBaseWidth() const { return settings_.arrowBaseWidth; }
  // At most the smaller view side + 2 x margin - radius (- radius again with a round corner beside
  // the arrow).
  void setArrowBaseWidth(qreal width);
  qreal arrowHeight() const { return settings_.arrowHeight; }
  void setArrowHeight(qreal height);
  bool hasArrow() const { return hasArrow_; }
  void setHasArrow(bool hasArrow);
  qreal cornerRadius() const { return settings_.cornerRadius; }
  // Between 0 and (the smaller view side + 2 x margin - arrow base) / 2; the arrow base is capped
  // again.
  void setCornerRadius(qreal radius);
  bool drawsRoundCornerBesideArrow() const { return settings_.drawsRoundCornerBesideArrow; }
  void setDrawsRoundCornerBesideArrow(bool round);
  // Attaches the window to another point and side (the automatic side is not resolved here).
  void setPoint(const QPointF& point, int side);

  QWidget* view() const { return view_; }
  QWidget* parentWindow() const { return window_; }
  QPointF point() const { return point_; }
  int side() const { return side_; }
  qreal distance() const { return distance_; }
  // The view's frame in the window, from its lower-left corner.
  QRectF viewFrame() const { return viewFrame_; }
  // The attachment point in screen coordinates, y growing upwards.
  QPointF screenPoint() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The drawn background: the view grown by the margin, with rounded corners.
  QPainterPath backgroundPath() const;
  MAAttachedWindow(QWidget* view, const QPointF& point, QWidget* window, int side, qreal distance);
  void updateWindowGeometry();
  void updateBackground();
  void redisplay();
  int bestSideForAutomaticPosition() const;
  QSizeF viewSize() const { return viewFrame_.size(); }

  QColor borderColor_ = Qt::white;
  qreal borderWidth_ = 2.0;
  Settings settings_;
  bool hasArrow_ = true;
  QBrush background_ = QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.75f);
  QWidget* view_;
  QPointer<QWidget> window_;
  QPointF point_;
  int side_;
  qreal distance_;
  QRectF viewFrame_;
  bool resizing_ = false;
};
