#pragma once
// A text cell with an icon before its text: the icon stands in a strip 3 pixels wider than itself
// on the left of the cell, centred upright; the text, its editor and its size take the rest. The
// icon is the item's decoration, or the cell's own image for items without one.
#include <QPixmap>
#include <QStyledItemDelegate>

class ImageAndTextCell : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit ImageAndTextCell(QObject* parent = nullptr);

  const QPixmap& image() const { return image_; }
  void setImage(const QPixmap& image) { image_ = image; }

  // The icon's rectangle in a cell frame: 3 pixels in from the left, centred upright (rounded
  // down); empty without an icon.
  static QRectF imageFrameForCellFrame(const QRectF& cell, const QSizeF& iconSize);
  // The strip the icon takes from the left of a cell frame: 3 pixels wider than the icon.
  static qreal stripWidth(const QSizeF& iconSize);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  QPixmap iconFor(const QStyleOptionViewItem& option, const QModelIndex& index) const;

  QPixmap image_;
};
