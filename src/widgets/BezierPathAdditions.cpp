/*
 * Builds arcs, rounded rectangles, plates and triangles as QPainterPath elements, and fills the
 * painter's clip with a two-colour gradient. Each shape's append function adds to the caller's
 * path; its twin runs it on a fresh one. The curves all go through qtArc(), which converts the
 * angles for Qt. Arcs continue from the path's current position, so the order of calls gives the
 * outline.
 */
#include "widgets/BezierPathAdditions.h"

#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace widgets {
namespace {

constexpr qreal kDegrees = 180.0 / M_PI;

qreal length(QPointF p) { return std::hypot(p.x(), p.y()); }

// QPainterPath measures arc angles with y growing downwards; path coordinates here measure
// them with y growing upwards, so every angle changes sign on the way in.
void qtArc(QPainterPath& path, QPointF center, qreal radius, qreal startDegrees, qreal sweepDegrees) {
  const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
  // arcTo() first draws a line from the current position, which is (0, 0) on an empty path;
  // without this move the shape would gain a line from the origin.
  if (path.elementCount() == 0) {
    const qreal a = startDegrees / kDegrees;
    path.moveTo(center.x() + radius * std::cos(a), center.y() + radius * std::sin(a));
  }
  path.arcTo(box, -startDegrees, -sweepDegrees);
}

}  // namespace

void appendArcFromPoint(QPainterPath& path, QPointF corner, QPointF towards, qreal radius) {
  if (path.elementCount() == 0) {
    path.moveTo(corner);
    return;
  }
  const QPointF current = path.currentPosition();
  const QPointF a = current - corner;
  const QPointF b = towards - corner;
  const qreal la = length(a), lb = length(b);
  const qreal cross = a.x() * b.y() - a.y() * b.x();
  // The tolerance scales with both lengths, so it bounds the sine of the corner's angle at any
  // drawing size. Points in one line must leave here: u + v is zero at 180 degrees and tan(angle /
  // 2) at 0, and both are divisors below.
  if (radius <= 0 || la == 0 || lb == 0 || std::abs(cross) < 1e-12 * la * lb) {
    path.lineTo(corner);
    return;
  }
  const QPointF u = a / la, v = b / lb;
  // From (0, 10) round the corner (0, 0) towards (10, 0) with radius 2: the angle is 90 degrees,
  // tangent 2, center (2, 2). The arc runs from (0, 2) at 180 degrees to (2, 0) at -90; the sweep
  // of -270 becomes 90.
  const qreal angle = std::acos(std::clamp(QPointF::dotProduct(u, v), -1.0, 1.0));
  const qreal tangent = radius / std::tan(angle / 2);
  const QPointF bisector = (u + v) / length(u + v);
  const QPointF center = corner + bisector * (radius / std::sin(angle / 2));
  const QPointF from = corner + u * tangent, to = corner + v * tangent;
  const qreal start = std::atan2(from.y() - center.y(), from.x() - center.x()) * kDegrees;
  const qreal end = std::atan2(to.y() - center.y(), to.x() - center.x()) * kDegrees;
  qreal sweep = std::fmod(end - start, 360.0);  // the short way round: (-180, 180]
  if (sweep > 180) sweep -= 360;
  if (sweep <= -180) sweep += 360;
  qtArc(path, center, radius, start, sweep);
}

void appendArc(QPainterPath& path, QPointF center, qreal radius, qreal startDegrees, qreal endDegrees, bool clockwise) {
  // fmod() keeps the sign, so one turn added or taken away sets the direction: 270 to 90 gives
  // -180, then 180 counter-clockwise. Angles a whole turn apart give 0, not a circle.
  qreal sweep = std::fmod(endDegrees - startDegrees, 360.0);
  if (!clockwise && sweep < 0) sweep += 360;
  if (clockwise && sweep > 0) sweep -= 360;
  qtArc(path, center, radius, startDegrees, sweep);
}

void appendBezierPathWithRoundedRect(QPainterPath& path, const QRectF& rect, qreal radius) {
  if (rect.isEmpty()) return;
  if (radius <= 0) {
    path.addRect(rect);
    return;
  }
  const qreal r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
  const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  // Starting in mid-side gives the first tangent arc a straight incoming line; closeSubpath()
  // draws the other half of that side.
  path.moveTo(x + w / 2, y + h);
  appendArcFromPoint(path, {x, y + h}, {x, y}, r);
  appendArcFromPoint(path, {x, y}, {x + w, y}, r);
  appendArcFromPoint(path, {x + w, y}, {x + w, y + h}, r);
  appendArcFromPoint(path, {x + w, y + h}, {x, y + h}, r);
  path.closeSubpath();
}

QPainterPath bezierPathWithRoundedRect(const QRectF& rect, qreal radius) {
  QPainterPath path;
  appendBezierPathWithRoundedRect(path, rect, radius);
  return path;
}

void appendBezierPathWithPlateInRect(QPainterPath& path, const QRectF& rect) {
  if (!(rect.height() > 0)) return;
  const qreal r = rect.height() / 2;
  const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  // This is the left arc's 90 degree point. A 40 by 10 rectangle has r = 5 and centres at x + 5
  // and x + 35; appendArc() and closeSubpath() add the straight sides.
  path.moveTo(x + r, y + h);
  appendArc(path, {x + r, y + r}, r, 90, 270);
  appendArc(path, {x + w - r, y + r}, r, 270, 90);
  path.closeSubpath();
}

QPainterPath bezierPathWithPlateInRect(const QRectF& rect) {
  QPainterPath path;
  appendBezierPathWithPlateInRect(path, rect);
  return path;
}

void appendBezierPathWithTriangleInRect(QPainterPath& path, const QRectF& rect, int orientation) {
  const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  QPointF points[3];
  switch (orientation) {
    case 0:
      points[0] = {x, y}, points[1] = {x + w / 2, y + h}, points[2] = {x + w, y};
      break;
    case 1:
      points[0] = {x, y + h}, points[1] = {x + w / 2, y}, points[2] = {x + w, y + h};
      break;
    case 2:
      points[0] = {x + w, y + h}, points[1] = {x + w, y}, points[2] = {x, y + h / 2};
      break;
    default:
      points[0] = {x, y}, points[1] = {x, y + h}, points[2] = {x + w, y + h / 2};
      break;
  }
  path.moveTo(points[0]);
  path.lineTo(points[1]);
  path.lineTo(points[2]);
  path.closeSubpath();
}

QPainterPath bezierPathWithTriangleInRect(const QRectF& rect, int orientation) {
  QPainterPath path;
  appendBezierPathWithTriangleInRect(path, rect, orientation);
  return path;
}

void linearGradientFill(QPainter& painter, const QRectF& rect, const QColor& startColor, const QColor& endColor,
                        bool horizontal) {
  const QPointF from = horizontal ? QPointF(0, rect.y()) : QPointF(0, 0);
  const QPointF to = horizontal ? QPointF(0, rect.y() + rect.height()) : QPointF(rect.x() + rect.width(), 0);
  if (from == to) return;
  QLinearGradient shading(from, to);
  shading.setColorAt(0, endColor.toRgb());
  shading.setColorAt(1, startColor.toRgb());

  // Everything the clip lets through, up to the end of the axis.
  QRectF area =
      painter.hasClipping()
          ? painter.clipBoundingRect()
          : painter.transform().inverted().mapRect(QRectF(0, 0, painter.device()->width(), painter.device()->height()));
  // Qt pads a gradient with its end colours on both sides, so cutting the area here is what stops
  // the shading at the end of the axis.
  if (horizontal) {
    area.setBottom(std::min(area.bottom(), to.y()));
  } else {
    area.setRight(std::min(area.right(), to.x()));
  }
  if (area.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillRect(area, shading);
  painter.restore();
}

QColor lightRedColor() { return QColor::fromRgbF(1.0f, 0.5f, 0.09f, 1.0f); }

}  // namespace widgets
