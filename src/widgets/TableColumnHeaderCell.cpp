/*
 * Paints each section of a horizontal header in layers inside one saved painter state: the
 * stretched artwork, the title in translucent white, then the same title in black. The title comes
 * from the model's display text, with a default for an empty one. The artwork is loaded at
 * construction and only read while painting.
 */
#include "widgets/TableColumnHeaderCell.h"

#include <QFontMetricsF>
#include <QPainter>

#include "widgets/Artwork.h"

TableColumnHeaderCell::TableColumnHeaderCell(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), metalBg_(widgets::artwork(QStringLiteral("metal_column_header"))) {}

QString TableColumnHeaderCell::titleFor(const QString& title) {
  return title.isEmpty() ? QStringLiteral("Folders/Files with partial name") : title;
}

QString TableColumnHeaderCell::sectionTitle(int logicalIndex) const {
  return titleFor(model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString());
}

void TableColumnHeaderCell::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  painter->save();
  const qreal x = rect.x(), w = rect.width(), h = rect.height();
  // Artwork one pixel high would leave no rows for the body once the bottom line is taken, so it
  // is not drawn at all.
  if (!metalBg_.isNull() && metalBg_.height() > 1) {
    const qreal iw = metalBg_.width(), ih = metalBg_.height();
    // The image's last row makes the bottom line; the rest is stretched over the body, whose top
    // line is left to the header's own background.
    painter->drawPixmap(QRectF(x, h - 1, w, 1), metalBg_, QRectF(0, ih - 1, iw, 1));
    painter->drawPixmap(QRectF(x, 1, w, h - 2), metalBg_, QRectF(0, 0, iw, ih - 1));
  }
  const QString title = sectionTitle(logicalIndex);
  painter->setFont(font());
  const QFontMetricsF metrics(font());
  const QSizeF size(metrics.horizontalAdvance(title), metrics.height());
  // The white copy sits half a pixel off centre so that the black one lands exactly on it: a title
  // 40 wide in a section 100 wide at x 0 puts white at 29.5 and black at 30.
  const qreal tx = x + (w - size.width()) / 2 - 0.5;
  const qreal ty = (h - size.height()) / 2 + 0.5;
  painter->setPen(QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.7f));
  painter->drawText(QRectF(QPointF(tx, ty), size), Qt::AlignLeft | Qt::AlignTop, title);
  painter->setPen(Qt::black);
  painter->drawText(QRectF(QPointF(tx + 0.5, ty - 0.5), size), Qt::AlignLeft | Qt::AlignTop, title);
  painter->restore();
}
