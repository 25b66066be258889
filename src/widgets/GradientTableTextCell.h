#pragma once
// A text cell that paints its own selection: the cell selection image tiled under its text, which
// is then drawn in white, 2 pixels in from the left. Unselected cells draw as standard.
#include <QStyledItemDelegate>

class GradientTableTextCell : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
