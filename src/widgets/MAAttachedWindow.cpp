/*
 * Shows a view inside a frameless tool window placed relative to a point, with room for an arrow
 * strip on one edge. A side from 0 to 11 selects the placement; the automatic side is resolved
 * once, in the constructor, and later updates keep the result. Placement is computed with y
 * growing upwards and flipped to Qt's coordinates only when geometry is applied. Setters that
 * affect the layout end in redisplay, which derives the window's size from the view again, while
 * those for colours and border only repaint.
 */
#include "widgets/MAAttachedWindow.h"

#include "widgets/Compositor.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace {

// Screen coordinates with y growing upwards start at the primary screen's lower edge.
qreal lowerEdge() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 0;
  const QRect area = screen->geometry();
  // The sum is used because QRect::bottom() is one less: a screen 1080 high starting at 0 gives
  // 1080.
  return area.y() + area.height();
}

QPointF upFromGlobal(const QPointF& point) { return QPointF(point.x(), lowerEdge() - point.y()); }

// A rectangle's origin moves from its top edge to its lower one. With a lower edge of 1080, y 100
// and height 200 become y 780, and flipping that again gives 100.
QRectF upFromGlobal(const QRectF& rect) {
  return QRectF(rect.x(), lowerEdge() - rect.y() - rect.height(), rect.width(), rect.height());
}

QRectF globalFromUp(const QRectF& rect) { return upFromGlobal(rect); }  // the flip is its own inverse

// A rectangle inside a `height` high window, from its lower left, in the window's coordinates.
QRectF inWindow(const QRectF& rect, qreal height) {
  return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

}  // namespace

MAAttachedWindow* MAAttachedWindow::create(QWidget* view, const QPointF& point, QWidget* window, int side,
                                           qreal distance) {
  if (!view) return nullptr;
  return new MAAttachedWindow(view, point, window, side, distance);
}

MAAttachedWindow* MAAttachedWindow::createInWindow(QWidget* view, const QPointF& point, QWidget* window,
                                                   qreal distance) {
  return create(view, point, window, kAutomaticSide, distance);
}

MAAttachedWindow* MAAttachedWindow::createOnSide(QWidget* view, const QPointF& point, int side, qreal distance) {
  return create(view, point, nullptr, side, distance);
}

MAAttachedWindow* MAAttachedWindow::createAtDistance(QWidget* view, const QPointF& point, qreal distance) {
  return create(view, point, nullptr, kAutomaticSide, distance);
}

MAAttachedWindow* MAAttachedWindow::create(QWidget* view, const QPointF& point) {
  return create(view, point, nullptr, kAutomaticSide, 0.0);
}

MAAttachedWindow::MAAttachedWindow(QWidget* view, const QPointF& point, QWidget* window, int side, qreal distance)
    : QWidget(window ? window->window() : nullptr, Qt::Tool | Qt::FramelessWindowHint),
      view_(view),
      window_(window),
      point_(point),
      side_(side),
      distance_(distance),
      viewFrame_(QPointF(0, 0), QSizeF(view->size())) {
  widgets::setTranslucentBackground(this, [this](const QRect&) { return backgroundPath(); });
  // The attached window becomes the view's parent and so destroys it along with itself.
  view_->setParent(this);
  // The side has to be settled before the geometry is computed, since geometryFor has no automatic
  // case.
  if (side_ == kAutomaticSide) side_ = bestSideForAutomaticPosition();
  updateWindowGeometry();
  updateBackground();
}

// The distance from a window corner to the arrow's centre for the corner placements. A base of 20
// with a radius of 8 gives 18 when the corner beside the arrow is round, otherwise 10.
qreal MAAttachedWindow::arrowInset(const Settings& settings) {
  return settings.arrowBaseWidth * 0.5 + (settings.drawsRoundCornerBesideArrow ? settings.cornerRadius : 0.0);
}

// Returns the window frame in upward coordinates and the view's frame measured from the window's
// lower left corner. A view of 100 by 50 with margin 10 and arrow height 12, on side 2 at point
// (300, 400) with no distance, gives a frame at (300, 365) of 132 by 70 and a view at (22, 10).
MAAttachedWindow::Geometry MAAttachedWindow::geometryFor(const QSizeF& viewSize, const Settings& settings,
                                                         const QPointF& point, int side, qreal distance) {
  const qreal m = settings.viewMargin, a = settings.arrowHeight, d = distance, i = arrowInset(settings);
  QRectF view(QPointF(m, m), viewSize);
  qreal w = viewSize.width() + 2 * m, h = viewSize.height() + 2 * m;
  // Adds the arrow strip to the size. The strip takes the right edge for 0, 4 and 5, the left for
  // 2, 6 and 7, the top for 1, 10 and 11, and the bottom for 3, 8 and 9. Only a strip on the left
  // or at the bottom shifts the view, because the origin is the lower left corner.
  switch (side) {
    case 0:
    case 4:
    case 5:
      w += a;
      break;
    case 2:
    case 6:
    case 7:
      w += a;
      view.translate(a, 0);
      break;
    case 1:
    case 10:
    case 11:
      h += a;
      break;
    case 3:
    case 8:
    case 9:
      h += a;
      view.translate(0, a);
      break;
    default:
      break;
  }
  const qreal px = point.x(), py = point.y();
  QPointF origin;
  // From here w and h include the arrow strip, so this switch has to follow the one above.
  switch (side) {
    case 0:
      origin = {px - w / 2 - d, py - h / 4};
      break;
    case 1:
      origin = {px - w / 2, py - h - d};
      break;
    case 2:
      origin = {px + d, py - h / 2};
      break;
    case 3:
      origin = {px - w / 1.7, py + h / 2 + d};
      break;
    case 4:
      origin = {px - w / 2 - d, py - i};
      break;
    case 5:
      origin = {px - w - d, py - h + i};
      break;
    case 6:
      // The window's lower edge lies i under the point, which leaves the arrow's base clear of the
      // corner.
      origin = {px + d, py - i};
      break;
    case 7:
      origin = {px + d, py - h + i};
      break;
    case 8:
      origin = {px - w / 1.5, py + h / 2 + d};
      break;
    case 9:
      origin = {px - i, py + d};
      break;
    case 10:
      origin = {px - w + i, py - h - d};
      break;
    case 11:
      origin = {px - i, py - h - d};
      break;
    default:
      // Any other side puts the lower left corner on the point, without an arrow strip.
      origin = {px, py};
      break;
  }
  return {QRectF(origin, QSizeF(w, h)), view};
}

int MAAttachedWindow::bestSide(const QSizeF& viewSize, const Settings& settings, const QPointF& point, qreal distance,
                               const QRectF& screen, const QRectF& bounds) {
  const qreal w = viewSize.width() + 2 * settings.viewMargin, h = viewSize.height() + 2 * settings.viewMargin;
  const qreal g = settings.arrowHeight + distance, i = arrowInset(settings);
  const qreal px = point.x(), py = point.y();
  const qreal sx = screen.x(), sy = screen.y(), sw = screen.width(), sh = screen.height();
  // The first side with enough room on the screen is taken, in the order 1, 2, 0, 3. If none has
  // room, 1 remains.
  int side = 1;
  if (py - h - g >= sy)
    side = 1;
  else if (px + w + g < sx + sw)
    side = 2;
  else if (px - w - g >= sx)
    side = 0;
  else if (py + h + g < sy + sh)
    side = 3;

  const qreal fx = bounds.x(), fy = bounds.y(), fw = bounds.width(), fh = bounds.height();
  // A window centred on the point may stick out of the bounds; it then moves to a corner
  // placement, provided that one fits on the screen. With screen and bounds from 0 to 1000, a
  // width of 120, an inset of 18 and the point at x 20, the centred window would start at -40; as
  // 20 + 120 - 18 = 122 fits, side 1 becomes 11.
  if (side == 1 || side == 3) {
    if (px - w / 2 < fx) {
      if (px + w - i < sx + sw) side = side == 1 ? 11 : 9;
    } else if (px + w / 2 >= fx + fw) {
      if (px - w + i >= sx) side = side == 1 ? 10 : 8;
    }
  } else {
    if (py - h / 2 < fy) {
      if (py + h - i < sy + sh) side = side == 0 ? 4 : 6;
    } else if (py + h / 2 >= fy + fh) {
      if (py - h + i >= sy) side = side == 0 ? 5 : 7;
    }
  }
  return side;
}

// The stored point is in the coordinates of window_ if there is one, otherwise in global ones. It
// is mapped on each call, so the result follows a window that has moved.
QPointF MAAttachedWindow::screenPoint() const {
  return upFromGlobal(window_ ? QPointF(window_->mapToGlobal(point_)) : point_);
}

int MAAttachedWindow::bestSideForAutomaticPosition() const {
  const QScreen* screen = window_ && window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  const QRectF visible = screen ? upFromGlobal(QRectF(screen->availableGeometry())) : QRectF();
  // The bounds are the frame of the whole top-level window, even if window_ is a child in it.
  // Without a window the available screen area serves as both limits.
  const QRectF bounds = window_ ? upFromGlobal(QRectF(window_->window()->frameGeometry())) : visible;
  return bestSide(viewSize(), settings_, screenPoint(), distance_, visible, bounds);
}

void MAAttachedWindow::updateWindowGeometry() {
  const Geometry geometry = geometryFor(QSizeF(view_->size()), settings_, screenPoint(), side_, distance_);
  setGeometry(globalFromUp(geometry.frame).toRect());
  // The view is placed against the unrounded frame height; only the final rectangle is rounded.
  view_->setGeometry(inWindow(geometry.viewFrame, geometry.frame.height()).toRect());
  viewFrame_ = geometry.viewFrame;
}

void MAAttachedWindow::updateBackground() { update(); }

void MAAttachedWindow::redisplay() {
  // Setting the geometry can send a resize event, which leads back here; the flag ends that loop
  // after one pass.
  if (resizing_) return;
  resizing_ = true;
  updateWindowGeometry();
  updateBackground();
  resizing_ = false;
}

void MAAttachedWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  redisplay();
}

QPainterPath MAAttachedWindow::backgroundPath() const {
  // The shape is the view grown by the margin: the window less the arrow strip.
  const QRectF shape =
      inWindow(viewFrame_, height())
          .adjusted(-settings_.viewMargin, -settings_.viewMargin, settings_.viewMargin, settings_.viewMargin);
  // Cutting off the fractions keeps the edges on whole pixels: 10.6 becomes 10.
  const QRectF whole(std::trunc(shape.x()), std::trunc(shape.y()), std::trunc(shape.width()),
                     std::trunc(shape.height()));
  // The radius is limited to half of each side, so a very small shape stays a valid rounded
  // rectangle.
  const qreal radius = std::min({kDrawnCornerRadius, whole.width() / 2, whole.height() / 2});
  QPainterPath path;
  path.addRoundedRect(whole, radius, radius);
  return path;
}

void MAAttachedWindow::paintEvent(QPaintEvent*) {
  const QPainterPath path = backgroundPath();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipPath(path);
  painter.fillPath(path, background_);
  if (borderWidth_ > 0.0) {
    // Stroked at twice the width; the clip keeps the inner half.
    painter.strokePath(path, QPen(borderColor_, borderWidth_ * 2));
  }
}

void MAAttachedWindow::setBorderColor(const QColor& color) {
  if (color == borderColor_) return;
  borderColor_ = color;
  updateBackground();
}

void MAAttachedWindow::setBackgroundColor(const QBrush& fill) {
  if (fill == background_) return;
  background_ = fill;
  updateBackground();
}

void MAAttachedWindow::setBackgroundImage(const QPixmap& image) {
  if (image.isNull()) return;
  setBackgroundColor(QBrush(image));
}

void MAAttachedWindow::setBorderWidth(qreal width) {
  if (width == borderWidth_) return;
  // A border no wider than the margin cannot reach the view.
  borderWidth_ = std::min(width, settings_.viewMargin);
  updateBackground();
}

void MAAttachedWindow::setViewMargin(qreal margin) {
  if (margin == settings_.viewMargin) return;
  settings_.viewMargin = std::max(margin, 0.0);
  // The margin enters the caps of both the corner radius and the arrow base. This call clamps the
  // radius, then the base, and ends in redisplay.
  setCornerRadius(settings_.cornerRadius);
}

void MAAttachedWindow::setArrowBaseWidth(qreal width) {
  const QSizeF view = viewSize();
  // With a view of 100 by 50, margin 10 and two round corners of 8, the cap is 50 + 20 - 16 = 54,
  // so a width of 80 becomes 54. There is no early return for an unchanged width, because
  // setCornerRadius relies on this method to redisplay.
  qreal cap = std::min(view.width(), view.height()) + 2 * settings_.viewMargin - settings_.cornerRadius;
  if (settings_.drawsRoundCornerBesideArrow) cap -= settings_.cornerRadius;
  settings_.arrowBaseWidth = std::min(width, cap);
  redisplay();
}

void MAAttachedWindow::setArrowHeight(qreal height) {
  if (height == settings_.arrowHeight) return;
  settings_.arrowHeight = height;
  redisplay();
}

void MAAttachedWindow::setHasArrow(bool hasArrow) {
  if (hasArrow == hasArrow_) return;
  hasArrow_ = hasArrow;
  updateBackground();
}

void MAAttachedWindow::setCornerRadius(qreal radius) {
  const QSizeF view = viewSize();
  // With the same view and margin and an arrow base of 20, the cap is (50 + 20 - 20) / 2 = 25,
  // which leaves just enough room for the base between two round corners.
  const qreal cap = (std::min(view.width(), view.height()) + 2 * settings_.viewMargin - settings_.arrowBaseWidth) / 2;
  settings_.cornerRadius = std::max(std::min(radius, cap), 0.0);
  setArrowBaseWidth(settings_.arrowBaseWidth);
}

void MAAttachedWindow::setDrawsRoundCornerBesideArrow(bool round) {
  if (round == settings_.drawsRoundCornerBesideArrow) return;
  settings_.drawsRoundCornerBesideArrow = round;
  redisplay();
}

void MAAttachedWindow::setPoint(const QPointF& point, int side) {
  point_ = point;
  side_ = side;
  // Runs even if nothing changed, so calling this with the same values places the window anew
  // after its parent has moved.
  updateWindowGeometry();
  updateBackground();
}
