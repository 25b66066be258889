#pragma once
// An image cell that paints its own selection: the cell selection image tiled under the item's
// image (its decoration), which then stands centred across the cell, its lower edge 2 pixels above
// the middle. Unselected cells draw as standard, the image at the top.
#include <QStyledItemDelegate>

class GradientTableImageCell : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Where a selected cell puts the top-left corner of an image of `imageSize`.
  static QPointF selectedImageOrigin(const QRectF& cell, const QSizeF& imageSize);

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
