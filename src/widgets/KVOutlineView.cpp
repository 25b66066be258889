#include "widgets/KVOutlineView.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "widgets/ItemViewSupport.h"

namespace {

void collapseDescendants(QTreeView* outline, const QModelIndex& item) {
  const QAbstractItemModel* model = outline->model();
  for (int row = 0; row < model->rowCount(item); ++row) {
    const QModelIndex child = model->index(row, 0, item);
    collapseDescendants(outline, child);
    outline->collapse(child);
  }
}

}  // namespace

KVOutlineView::KVOutlineView(QWidget* parent) : QTreeView(parent) {
  setSelectionBehavior(SelectRows);
  setSelectionMode(ExtendedSelection);
  // Expanding or collapsing through the disclosure triangles repaints the whole view too.
  connect(this, &QTreeView::expanded, viewport(), qOverload<>(&QWidget::update));
  connect(this, &QTreeView::collapsed, viewport(), qOverload<>(&QWidget::update));
}

void KVOutlineView::expandItem(const QModelIndex& item, bool expandChildren) {
  if (expandChildren)
    expandRecursively(item);
  else
    expand(item);
  viewport()->update();
}

void KVOutlineView::collapseItem(const QModelIndex& item, bool collapseChildren) {
  if (collapseChildren && model()) collapseDescendants(this, item);
  collapse(item);
  viewport()->update();
}

void KVOutlineView::reloadData() {
  doItemsLayout();
  viewport()->update();
}

void KVOutlineView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    widgets::selectRowForRightPress(this, event->position().toPoint(), false);
    event->accept();
    return;
  }
  QTreeView::mousePressEvent(event);
}

void KVOutlineView::keyPressEvent(QKeyEvent* event) {
  // The asterisk expands the current item with all its descendants; it goes through expandItem
  // so that subclasses decide how deep an expansion reaches.
  if (event->key() == Qt::Key_Asterisk && currentIndex().isValid()) {
    expandItem(currentIndex().siblingAtColumn(0), true);
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}
