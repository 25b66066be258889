/*
 * Draws the selection image on the viewport first and then lets QTableView paint the cells over
 * it. Both images are loaded once in the constructor, and each paint picks one by the focus state
 * of that moment. The focus, selection and current-row handlers run the base class first and then
 * ask for a repaint of the whole viewport.
 */
#include "widgets/KVGradientSelectionTableView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>

#include "widgets/Artwork.h"
#include "widgets/ItemViewSupport.h"
#include "widgets/WidgetFlavour.h"

KVGradientSelectionTableView::KVGradientSelectionTableView(QWidget* parent) : QTableView(parent) {
  const bool daemon = widgets::flavour() == widgets::Flavour::Daemon;
  gradientBlueImage_ = widgets::artwork(daemon ? QStringLiteral("highlight_grey") : QStringLiteral("highlight_blue"));
  gradientGreyImage_ = widgets::artwork(QStringLiteral("highlight_grey"));
  setSelectionBehavior(SelectRows);
  setSelectionMode(ExtendedSelection);
  setShowGrid(false);
  verticalHeader()->hide();
  // Cells are painted after the image, so a selection colour from the style would cover it.
  widgets::removeStyleSelection(this);
}

int KVGradientSelectionTableView::selectedRow() const { return widgets::selectedRow(this); }

QPixmap KVGradientSelectionTableView::selectionImage() const {
  return widgets::isFirstResponder(this) ? gradientBlueImage_ : gradientGreyImage_;
}

QRect KVGradientSelectionTableView::rectOfRow(int row) const {
  // Scrolled 40 pixels to the right, the rectangle starts at x = -40, so the image moves with the
  // columns.
  return QRect(-horizontalOffset(), rowViewportPosition(row), horizontalHeader()->length(), rowHeight(row));
}

void KVGradientSelectionTableView::paintEvent(QPaintEvent* event) {
  const int row = selectedRow();
  if (row >= 0 && !isRowHidden(row)) {
    // The painter must end with this block: QTableView opens its own on the same viewport next.
    QPainter painter(viewport());
    widgets::paintSelectionImage(painter, rectOfRow(row), selectionImage());
  }
  QTableView::paintEvent(event);
}

void KVGradientSelectionTableView::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  viewport()->update();
}

void KVGradientSelectionTableView::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  viewport()->update();
}

void KVGradientSelectionTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QTableView::selectionChanged(selected, deselected);
  viewport()->update();
}

void KVGradientSelectionTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // The current row takes precedence in selectedRow(), so the image can move while the selection
  // stays the same.
  viewport()->update();
}
