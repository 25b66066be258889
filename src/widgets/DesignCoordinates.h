#pragma once
// The design's geometry has y growing upwards from the lower left; a Qt widget's grows downwards
// from the top left. Geometry rules are written in design coordinates and converted here, once,
// where a widget paints or places something.
#include <QRectF>
#include <QTransform>

namespace widgets {

// Maps design coordinates of a view `height` high to its widget coordinates. Set on a painter,
// it lets shapes be painted in design coordinates (text and images need the plain transform, or
// they come out upside down).
inline QTransform designTransform(qreal height) { return QTransform(1, 0, 0, -1, 0, height); }

// A rectangle in design coordinates as widget coordinates, and back (the mapping is its own
// inverse).
inline QRectF designRect(const QRectF& rect, qreal height) {
  return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

}  // namespace widgets
