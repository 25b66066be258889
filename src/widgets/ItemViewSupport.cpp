/*
 * Takes the selection highlight away from the style and supplies the pieces with which views and
 * cells paint their own. SelectionlessStyle clears the selected and focus states before the real
 * style draws. The painting functions then put an image beneath a row or cell, and the remaining
 * ones answer which row counts as selected, who has the focus, and what a right press selects.
 */
#include "widgets/ItemViewSupport.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <cmath>

#include "widgets/Artwork.h"

namespace widgets {

void SelectionlessStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const {
  if (element == PE_FrameFocusRect) return;
  if (element == PE_PanelItemViewItem || element == PE_PanelItemViewRow) {
    // The cast gives null for an option of another type, which is then drawn unchanged below. The
    // states are cleared on a copy because the caller's option is const.
    if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
      QStyleOptionViewItem plain(*item);
      plain.state &= ~(State_Selected | State_HasFocus);
      QProxyStyle::drawPrimitive(element, &plain, painter, widget);
      return;
    }
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void SelectionlessStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
  if (element == CE_ItemViewItem) {
    if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
      QStyleOptionViewItem plain(*item);
      plain.state &= ~(State_Selected | State_HasFocus);
      QProxyStyle::drawControl(element, &plain, painter, widget);
      return;
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void removeStyleSelection(QAbstractItemView* view) {
  auto* style = new SelectionlessStyle;
  // QWidget::setStyle does not take ownership, so the view is made the parent and deletes the
  // style with itself.
  style->setParent(view);
  view->setStyle(style);
}

void paintSelectionImage(QPainter& painter, const QRect& row, const QPixmap& image) {
  if (image.isNull()) return;
  const QRect target(row.left(), row.top(), row.width(), row.height() - 2);
  // A row 2 pixels high or less has nothing left once the bottom two are taken off.
  if (target.width() <= 0 || target.height() <= 0) return;
  painter.drawPixmap(target, image);
}

// From 3.7 to 70 with tiles 32 wide the origins are 3, 35 and 67; 99 is past the right edge. A
// width of zero or less would never reach that edge, hence the early return.
QList<qreal> tileOrigins(qreal left, qreal right, qreal tileWidth) {
  QList<qreal> origins;
  if (tileWidth <= 0) return origins;
  for (qreal x = std::trunc(left); x < right; x = std::trunc(x + tileWidth)) origins.append(x);
  return origins;
}

void paintCellSelection(QPainter& painter, const QRectF& cell, const QWidget* view) {
  // A window keeps its focus widget while inactive, so the active window is checked as well.
  // isFirstResponder is false for a null view, which keeps the second call from being reached.
  const bool blue = isFirstResponder(view) && view->isActiveWindow();
  const QPixmap image = artwork(blue ? QStringLiteral("highlight_blue") : QStringLiteral("highlight_grey"));
  if (image.isNull()) return;
  for (const qreal x : tileOrigins(cell.left(), cell.right(), image.width()))
    painter.drawPixmap(QRectF(x, cell.top(), image.width(), cell.height()), image, QRectF(image.rect()));
}

bool isFirstResponder(const QWidget* view) { return view && view->window()->focusWidget() == view; }

void selectRowForRightPress(QAbstractItemView* view, const QPoint& position, bool keepSelectionHoldingRow) {
  const QModelIndex clicked = view->indexAt(position);
  QItemSelectionModel* selection = view->selectionModel();
  if (clicked.isValid() && selection) {
    const bool inSelection = selection->isRowSelected(clicked.row(), clicked.parent());
    // When the selection is kept, the current index stays where it was too; otherwise it moves to
    // the clicked row together with the selection.
    if (!(keepSelectionHoldingRow && inSelection))
      selection->setCurrentIndex(clicked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  view->viewport()->repaint();
}

// With rows 2 and 5 selected and the current index on unselected row 7, the result is 5.
int selectedRow(const QAbstractItemView* view) {
  const QItemSelectionModel* selection = view->selectionModel();
  if (!selection) return -1;
  const QModelIndex current = view->currentIndex();
  if (current.isValid() && selection->isRowSelected(current.row(), view->rootIndex())) return current.row();
  int last = -1;
  for (const QModelIndex& index : selection->selectedRows()) last = std::max(last, index.row());
  return last;
}

}  // namespace widgets
