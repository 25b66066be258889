/*
 * Draws table cells that hold an image, with separate paths for unselected and selected ones. The
 * first goes to the standard delegate, aligned by initStyleOption; the second tiles the selection
 * and then places the image by selectedImageOrigin.
 */
#include "widgets/GradientTableImageCell.h"

#include <QIcon>
#include <QPainter>

#include <cmath>

#include "widgets/ItemViewSupport.h"

void GradientTableImageCell::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->decorationAlignment = Qt::AlignHCenter | Qt::AlignTop;
}

QPointF GradientTableImageCell::selectedImageOrigin(const QRectF& cell, const QSizeF& imageSize) {
  // Both halves are rounded down to keep whole pixels: a cell at x 10, 101 wide, puts a 32 wide
  // image at 10 + 50 - 16 = 44.
  const qreal x = cell.x() + std::floor(cell.width() / 2) - std::floor(imageSize.width() / 2);
  const qreal bottom = cell.y() + cell.height() / 2 - 2.0;
  return QPointF(x, bottom - imageSize.height());
}

void GradientTableImageCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  if (!(option.state & QStyle::State_Selected)) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  painter->save();
  widgets::paintCellSelection(*painter, option.rect, option.widget);
  QStyleOptionViewItem item(option);
  initStyleOption(&item, index);
  if (!item.icon.isNull()) {
    const QPixmap image = item.icon.pixmap(item.decorationSize);
    painter->drawPixmap(selectedImageOrigin(option.rect, image.deviceIndependentSize()), image);
  }
  painter->restore();
}
