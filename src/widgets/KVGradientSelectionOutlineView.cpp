/*
 * Paints an outline's selection as images beneath its rows and makes the picture shown while rows
 * are dragged. The constructor turns off the style's highlight; paintEvent then draws the images
 * first and lets the base class draw the items over them. The Daemon flavour highlights a single
 * item and leaves dragging to the base class, while the other highlights all selected items and
 * runs the drag here. Changes of focus, selection or current item repaint the whole viewport.
 */
#include "widgets/KVGradientSelectionOutlineView.h"

#include <QDrag>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>

#include "widgets/Artwork.h"
#include "widgets/ItemViewSupport.h"
#include "widgets/OutlineViewExtensions.h"
#include "widgets/WidgetFlavour.h"

namespace {

bool isDaemon() { return widgets::flavour() == widgets::Flavour::Daemon; }

constexpr int kIconSize = 32;
// Measured with y growing upwards: 20 to the right and 15 down.
const QPointF kDragOffset(20.0, -15.0);

}  // namespace

KVGradientSelectionOutlineView::KVGradientSelectionOutlineView(QWidget* parent) : KVOutlineView(parent) {
  gradientBlueImage_ = widgets::artwork(QStringLiteral("highlight_light_blue"));
  gradientGreyImage_ = widgets::artwork(QStringLiteral("highlight_grey"));
  widgets::removeStyleSelection(this);
}

// Outside the Daemon flavour the request to expand the children is dropped and the item alone
// opens.
void KVGradientSelectionOutlineView::expandItem(const QModelIndex& item, bool expandChildren) {
  KVOutlineView::expandItem(item, isDaemon() && expandChildren);
}

// Depends on the focus widget alone, so the blue image stays while the window is inactive, unlike
// the tiles of paintCellSelection.
QPixmap KVGradientSelectionOutlineView::selectionImage() const {
  return widgets::isFirstResponder(this) ? gradientBlueImage_ : gradientGreyImage_;
}

// Spans all columns, not just the item's own: scrolled 40 pixels right with a header 300 long, the
// rectangle starts at -40 and is 300 wide.
QRect KVGradientSelectionOutlineView::rectOfItem(const QModelIndex& item) const {
  return QRect(-header()->offset(), visualRect(item).top(), header()->length(), rowHeight(item));
}

void KVGradientSelectionOutlineView::paintEvent(QPaintEvent* event) {
  QModelIndexList rows;
  if (isDaemon()) {
    const QModelIndex item = widgets::selectedItem(this);
    if (item.isValid()) rows.append(item);
  } else {
    rows = widgets::allSelectedItems(this);
  }
  // The painter must be gone before the base class paints, since it opens its own on the same
  // viewport; this block ends it in time.
  if (!rows.isEmpty()) {
    const QPixmap image = selectionImage();
    QPainter painter(viewport());
    for (const QModelIndex& item : rows) widgets::paintSelectionImage(painter, rectOfItem(item), image);
  }
  KVOutlineView::paintEvent(event);
}

// The focus decides between the blue and the grey image, so each highlighted row has to be
// redrawn, here and when the focus leaves.
void KVGradientSelectionOutlineView::focusInEvent(QFocusEvent* event) {
  KVOutlineView::focusInEvent(event);
  viewport()->update();
}

void KVGradientSelectionOutlineView::focusOutEvent(QFocusEvent* event) {
  KVOutlineView::focusOutEvent(event);
  viewport()->update();
}

void KVGradientSelectionOutlineView::selectionChanged(const QItemSelection& selected,
                                                      const QItemSelection& deselected) {
  KVOutlineView::selectionChanged(selected, deselected);
  viewport()->update();
}

// The current item can move without any change of selection, in which case selectionChanged would
// not ask for this repaint.
void KVGradientSelectionOutlineView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  KVOutlineView::currentChanged(current, previous);
  viewport()->update();
}

// The image changes with the number of digits from three on: 99 gives drag1, 100 gives drag2, and
// 10000 or more gives drag4.
QString KVGradientSelectionOutlineView::dragBadgeName(int count) {
  if (count <= 99) return QStringLiteral("drag1");
  if (count <= 999) return QStringLiteral("drag2");
  if (count <= 9999) return QStringLiteral("drag3");
  return QStringLiteral("drag4");
}

// Two-digit counts start 3 pixels further left than the others.
QPointF KVGradientSelectionOutlineView::dragTextPoint(int count) {
  return (count >= 10 && count <= 99) ? QPointF(7.0, 7.0) : QPointF(10.0, 7.0);
}

QPixmap KVGradientSelectionOutlineView::badgeImage(int count) const {
  QPixmap badge = widgets::artwork(dragBadgeName(count)).copy();
  if (badge.isNull()) return badge;
  QFont font(QStringLiteral("Lucida Grande"));
  font.setPixelSize(10);
  const QFontMetricsF metrics(font);
  const QPointF point = dragTextPoint(count);
  // The point is the lower-left corner of the text's box, counted from the badge's lower left.
  const qreal top = badge.height() - point.y() - metrics.height();
  QPainter painter(&badge);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // drawText takes the baseline, so the ascent is added to the top: a badge 30 high with text 12
  // high and an ascent of 9 gives a top of 30 - 7 - 12 = 11 and a baseline at 20.
  painter.drawText(QPointF(point.x(), top + metrics.ascent()), QString::number(count));
  return badge;
}

// A single row shows its file's icon and leaves the offset untouched; several rows show the count
// badge and set it.
QPixmap KVGradientSelectionOutlineView::dragImageForRows(const QModelIndexList& rows, QPointF* offset) {
  if (rows.size() == 1) {
    const QString path = rows.first().siblingAtColumn(0).data(kNodePathRole).toString();
    return QFileIconProvider().icon(QFileInfo(path)).pixmap(kIconSize, kIconSize);
  }
  customizedDragImage_ = badgeImage(int(rows.size()));
  if (offset) *offset = kDragOffset;
  return customizedDragImage_;
}

void KVGradientSelectionOutlineView::startDrag(Qt::DropActions supportedActions) {
  if (isDaemon() || !model()) {
    KVOutlineView::startDrag(supportedActions);
    return;
  }
  // Two lists are kept: the cells supply the dragged data, the items supply the count and the
  // icon. Both leave out whatever the model does not allow to be dragged.
  QModelIndexList indexes;
  for (const QModelIndex& index : selectedIndexes())
    if (model()->flags(index) & Qt::ItemIsDragEnabled) indexes.append(index);
  QModelIndexList rows;
  for (const QModelIndex& item : widgets::allSelectedItems(this))
    if (model()->flags(item) & Qt::ItemIsDragEnabled) rows.append(item);
  if (indexes.isEmpty() || rows.isEmpty()) return;
  QMimeData* data = model()->mimeData(indexes);
  if (!data) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  // Starts at (0, 0), which a single row keeps, so its icon hangs from the pointer by its top-left
  // corner. For several rows (20, -15) becomes the hot spot (-20, -15), a point outside the badge.
  QPointF offset;
  const QPixmap image = dragImageForRows(rows, &offset);
  if (!image.isNull()) {
    drag->setPixmap(image);
    // The offset moves the image right and down (y growing upwards) from the pointer.
    drag->setHotSpot(QPoint(int(-offset.x()), int(offset.y())));
  }
  Qt::DropAction action = defaultDropAction();
  // Falls back to copying when the default action is unset or not among the supported ones.
  if (action == Qt::IgnoreAction || !(supportedActions & action)) action = Qt::CopyAction;
  drag->exec(supportedActions, action);
}
