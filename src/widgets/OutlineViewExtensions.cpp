#include "widgets/OutlineViewExtensions.h"

#include <QItemSelectionModel>
#include <QTreeView>

namespace widgets {
namespace {

bool isShown(const QTreeView* outline, const QModelIndex& item) {
  if (!item.isValid() || item.model() != outline->model()) return false;
  for (QModelIndex parent = item.parent(); parent.isValid() && parent != outline->rootIndex();
       parent = parent.parent()) {
    if (!outline->isExpanded(parent)) return false;
  }
  return !outline->isRowHidden(item.row(), item.parent());
}

bool isSelected(const QTreeView* outline, const QModelIndex& item) {
  const QItemSelectionModel* selection = outline->selectionModel();
  return selection && selection->isRowSelected(item.row(), item.parent());
}

}  // namespace

QModelIndexList getAllOutlineViewItems(const QTreeView* outline) {
  QModelIndexList items;
  if (!outline->model()) return items;
  QModelIndex item = outline->model()->index(0, 0, outline->rootIndex());
  if (item.isValid() && outline->isRowHidden(item.row(), item.parent())) item = outline->indexBelow(item);
  for (; item.isValid(); item = outline->indexBelow(item)) items.append(item.siblingAtColumn(0));
  return items;
}

QModelIndexList allSelectedItems(const QTreeView* outline) {
  QModelIndexList selected;
  if (!outline->selectionModel()) return selected;
  for (const QModelIndex& item : getAllOutlineViewItems(outline))
    if (isSelected(outline, item)) selected.append(item);
  return selected;
}

QModelIndex selectedItem(const QTreeView* outline) {
  if (!outline->selectionModel()) return {};
  const QModelIndex current = outline->currentIndex().siblingAtColumn(0);
  if (current.isValid() && isShown(outline, current) && isSelected(outline, current)) return current;
  const QModelIndexList selected = allSelectedItems(outline);
  return selected.isEmpty() ? QModelIndex() : selected.last();
}

void selectItems(QTreeView* outline, const QModelIndexList& items, bool extendSelection) {
  QItemSelectionModel* selection = outline->selectionModel();
  if (!selection) return;
  if (!extendSelection) selection->clearSelection();
  for (const QModelIndex& item : items) {
    if (!isShown(outline, item)) continue;
    selection->select(item, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

}  // namespace widgets
