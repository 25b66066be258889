/*
 * Splits a cell into an icon strip on the left and a text part that the standard delegate handles.
 * iconFor picks the icon and stripWidth the split, and painting, size hint and editor placement
 * all go through these two. initStyleOption hides the icon from the base class, which would
 * otherwise draw and measure it a second time.
 */
#include "widgets/ImageAndTextCell.h"

#include <QAbstractItemView>
#include <QIcon>
#include <QPainter>

#include <cmath>

namespace {
constexpr qreal kIconInset = 3.0;
}  // namespace

ImageAndTextCell::ImageAndTextCell(QObject* parent) : QStyledItemDelegate(parent) {}

// The inset remains without an icon: a 16 wide icon gives 19, an empty size gives 3.
qreal ImageAndTextCell::stripWidth(const QSizeF& iconSize) {
  return (iconSize.isEmpty() ? 0.0 : iconSize.width()) + kIconInset;
}

// In a cell 21 high, a 16 high icon starts ceil(2.5) = 3 pixels down; paint reaches the same place
// from the lower edge, ceil(18.5) - 16 = 3.
QRectF ImageAndTextCell::imageFrameForCellFrame(const QRectF& cell, const QSizeF& iconSize) {
  if (iconSize.isEmpty()) return QRectF();
  return QRectF(cell.x() + kIconInset, cell.y() + std::ceil((cell.height() - iconSize.height()) / 2), iconSize.width(),
                iconSize.height());
}

void ImageAndTextCell::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // The icon is drawn here, in its own strip; the standard drawing gets the text alone.
  option->features &= ~QStyleOptionViewItem::HasDecoration;
  option->icon = QIcon();
  option->decorationSize = QSize();
  // The base class calls this method for measuring as well as painting, so both use the 11 pixel
  // font.
  option->font.setPixelSize(11);
}

// Tries a pixmap decoration first, then an icon rendered at the view's icon size (16 by 16 if it
// has none), and last the cell's own image. A null result at one step falls through to the next,
// and the final one may be null too.
QPixmap ImageAndTextCell::iconFor(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QVariant decoration = index.data(Qt::DecorationRole);
  if (decoration.canConvert<QPixmap>() && decoration.typeId() != QMetaType::QIcon) {
    const QPixmap pixmap = decoration.value<QPixmap>();
    if (!pixmap.isNull()) return pixmap;
  }
  if (decoration.typeId() == QMetaType::QIcon) {
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const QSize size = view && view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
    const QPixmap pixmap = decoration.value<QIcon>().pixmap(size);
    if (!pixmap.isNull()) return pixmap;
  }
  return image_;
}

void ImageAndTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QPixmap icon = iconFor(option, index);
  if (icon.isNull()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QSizeF iconSize = icon.deviceIndependentSize();
  const QRectF cell = option.rect;
  const QRectF strip(cell.x(), cell.y(), stripWidth(iconSize), cell.height());
  // The base class fills the background only within the narrowed rectangle it is given, so the
  // strip needs its own fill.
  const QVariant background = index.data(Qt::BackgroundRole);
  if (background.isValid()) painter->fillRect(strip, background.value<QBrush>());
  // The icon's lower edge sits at ceil((height + icon height) / 2) below the strip's top.
  const qreal bottom = strip.y() + std::ceil((cell.height() + iconSize.height()) / 2);
  painter->drawPixmap(QPointF(strip.x() + kIconInset, bottom - iconSize.height()), icon);
  QStyleOptionViewItem rest(option);
  rest.rect = cell.adjusted(strip.width(), 0, 0, 0).toRect();
  QStyledItemDelegate::paint(painter, rest, index);
}

QSize ImageAndTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  const QPixmap icon = iconFor(option, index);
  size.rwidth() += int(std::ceil(stripWidth(icon.isNull() ? QSizeF() : icon.deviceIndependentSize())));
  return size;
}

void ImageAndTextCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  const QPixmap icon = iconFor(option, index);
  QStyleOptionViewItem rest(option);
  const qreal strip = stripWidth(icon.isNull() ? QSizeF() : icon.deviceIndependentSize());
  // Rounded up so that the editor never overlaps a strip of fractional width.
  rest.rect = option.rect.adjusted(int(std::ceil(strip)), 0, 0, 0);
  QStyledItemDelegate::updateEditorGeometry(editor, rest, index);
}
