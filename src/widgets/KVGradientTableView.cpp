/*
 * Paints in three layers: white, the selection image, then QTableView's cells. The image's name is
 * chosen by whether the window is active and looked up anew at each paint, so no pixmap is kept
 * here. Window activation, selection and current-row changes only ask for a repaint, and the next
 * paintEvent() works everything out again.
 */
#include "widgets/KVGradientTableView.h"

#include "widgets/Artwork.h"
#include "widgets/ItemViewSupport.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPaintEvent>
#include <QPainter>

KVGradientTableView::KVGradientTableView(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(SelectRows);
  setShowGrid(false);
  verticalHeader()->hide();
  widgets::removeStyleSelection(this);
}

int KVGradientTableView::selectedRow() const { return widgets::selectedRow(this); }

QString KVGradientTableView::selectionImageName() const {
  return isActiveWindow() ? QStringLiteral("selectionGradientBlue") : QStringLiteral("selectionGradientGrey");
}

void KVGradientTableView::paintEvent(QPaintEvent* event) {
  {
    // The inner block ends this painter before QTableView opens its own on the viewport.
    QPainter painter(viewport());
    // Only the exposed area is whitened, and it must come before the image, which it would
    // otherwise wipe out.
    painter.fillRect(event->rect(), Qt::white);
    const int row = selectedRow();
    if (row >= 0 && !isRowHidden(row)) {
      const QRect rect(-horizontalOffset(), rowViewportPosition(row), horizontalHeader()->length(), rowHeight(row));
      widgets::paintSelectionImage(painter, rect, widgets::artwork(selectionImageName()));
    }
  }
  QTableView::paintEvent(event);
}

bool KVGradientTableView::event(QEvent* event) {
  // The image follows the window becoming active or not.
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) viewport()->update();
  return QTableView::event(event);
}

void KVGradientTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QTableView::selectionChanged(selected, deselected);
  viewport()->update();
}

void KVGradientTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // Needed even when the selection is unchanged, as the painted row follows the current one.
  viewport()->update();
}
