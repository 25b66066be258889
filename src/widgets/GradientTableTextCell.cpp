/*
 * Draws table text, leaving unselected cells to the standard delegate and painting selected ones
 * by hand, selection first and text over it.
 */
#include "widgets/GradientTableTextCell.h"

#include <QPainter>

#include "widgets/ItemViewSupport.h"

void GradientTableTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  if (!(option.state & QStyle::State_Selected)) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The option passed in lacks the item's own data; initStyleOption fills the copy with the text,
  // font and alignment used below.
  QStyleOptionViewItem item(option);
  initStyleOption(&item, index);
  painter->save();
  widgets::paintCellSelection(*painter, option.rect, option.widget);
  painter->setFont(item.font);
  painter->setPen(Qt::white);
  const QRectF text(option.rect.x() + 2.0, option.rect.y(), option.rect.width(), option.rect.height());
  painter->drawText(text, int(item.displayAlignment), item.text);
  painter->restore();
}
