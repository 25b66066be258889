#pragma once
// What the kit's tables and outlines share: a style that leaves the selection to the view, the
// painting of a selection image under a row, and the selection a right click makes.
#include <QList>
#include <QModelIndex>
#include <QPixmap>
#include <QProxyStyle>

class QAbstractItemView;
class QPainter;
class QTreeView;

namespace widgets {

// The application's style without any selection or focus highlight of its own: selected items and
// rows draw as unselected ones, so the view can paint the selection itself.
class SelectionlessStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
};

// Gives `view` a SelectionlessStyle it owns.
void removeStyleSelection(QAbstractItemView* view);

// Paints `image` stretched over a selected row, all but its bottom two pixel rows; paints nothing
// without an image or when the stretched size is empty.
void paintSelectionImage(QPainter& painter, const QRect& row, const QPixmap& image);

// The left edges of the tiles of an image `tileWidth` wide laid across [left, right): the first at
// left truncated to a whole number, each next one at the previous plus the width, truncated again,
// the last one the last that starts before `right` (it may overhang it).
QList<qreal> tileOrigins(qreal left, qreal right, qreal tileWidth);
// The selection a gradient cell paints under itself: "highlight_blue" tiled across the cell when its
// view is the focus widget of the active window, "highlight_grey" otherwise.
void paintCellSelection(QPainter& painter, const QRectF& cell, const QWidget* view);

// The row a table paints as selected: the current row when it is selected, else the last selected
// row; -1 without a selection.
int selectedRow(const QAbstractItemView* view);

// True when `view` is its window's focus widget (whether or not that window is active).
bool isFirstResponder(const QWidget* view);

// The selection a right press at `position` makes: the clicked row alone, unless
// `keepSelectionHoldingRow` is set and the row is already selected. A press below the last row
// leaves the selection as it is. Repaints the view at once.
void selectRowForRightPress(QAbstractItemView* view, const QPoint& position, bool keepSelectionHoldingRow);

}  // namespace widgets
