#pragma once
// Path operations the widget kit paints with: tangent and centred arcs, rounded rectangles,
// plates, triangles and a two-colour axial fill; and the kit's light red.
//
// The operations are pure geometry: they work in whatever coordinates the path and painter use.
// Where a rule speaks of "top" it means larger y, as in the design's coordinates
// (DesignCoordinates.h).
#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace widgets {

// Appends an arc of `radius` tangent to the line from the current point to `corner` and to the
// line from `corner` to `towards`; a straight line to the first tangent point joins it. With no
// arc possible (radius 0 or less, points in one line) it appends a line to `corner`. On an empty
// path it starts at `corner`.
void appendArcFromPoint(QPainterPath& path, QPointF corner, QPointF towards, qreal radius);

// Appends an arc about `center` from `startDegrees` to `endDegrees` (0 along +x, 90 along +y),
// counter-clockwise (rising angle) unless `clockwise`; a line joins it to the current point, or
// the path starts at the arc's start.
void appendArc(QPainterPath& path, QPointF center, qreal radius, qreal startDegrees, qreal endDegrees,
               bool clockwise = false);

// A rounded rectangle: nothing for an empty rectangle, a plain one for a radius of 0 or less,
// else the radius capped at half the shorter side.
void appendBezierPathWithRoundedRect(QPainterPath& path, const QRectF& rect, qreal radius);
QPainterPath bezierPathWithRoundedRect(const QRectF& rect, qreal radius);

// A capsule with half-circle ends (nothing unless the height is above 0).
void appendBezierPathWithPlateInRect(QPainterPath& path, const QRectF& rect);
QPainterPath bezierPathWithPlateInRect(const QRectF& rect);

// A triangle in the rectangle with its apex at: 0 the top middle, 1 the bottom middle, 2 the
// left middle, any other the right middle.
void appendBezierPathWithTriangleInRect(QPainterPath& path, const QRectF& rect, int orientation);
QPainterPath bezierPathWithTriangleInRect(const QRectF& rect, int orientation);

// Shades from `endColor` at the start of an axis to `startColor` at its end: with `horizontal`
// from (0, y) to (0, y + height), bands running along x; otherwise from (0, 0) to
// (x + width, 0). The shading extends before the start, not beyond the end, over everything the
// painter's clip lets through (callers clip to their path first).
void linearGradientFill(QPainter& painter, const QRectF& rect, const QColor& startColor, const QColor& endColor,
                        bool horizontal);

// Device RGB (1.0, 0.5, 0.09).
QColor lightRedColor();

}  // namespace widgets
