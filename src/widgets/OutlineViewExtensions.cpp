#include "widgets/OutlineViewExtensions.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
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

FillingColumn::FillingColumn(QTreeView* outline, std::function<int()> column, QObject* parent, QList<int> fittedColumns)
    : QObject(parent), outline_(outline), column_(std::move(column)), fitted_(std::move(fittedColumns)) {
  connect(outline, &QTreeView::expanded, this, &FillingColumn::schedule);
  connect(outline, &QTreeView::collapsed, this, &FillingColumn::schedule);
  if (const QAbstractItemModel* model = outline->model()) {
    connect(model, &QAbstractItemModel::rowsInserted, this, &FillingColumn::schedule);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &FillingColumn::schedule);
    connect(model, &QAbstractItemModel::modelReset, this, &FillingColumn::schedule);
    connect(model, &QAbstractItemModel::layoutChanged, this, &FillingColumn::schedule);
  }
  // The column's own resizes are the fit's; the others change the room it has.
  connect(outline->header(), &QHeaderView::sectionResized, this, [this](int resized) {
    if (resized != column_()) schedule();
  });
  // Scrolling brings other rows into sight.
  connect(outline->verticalScrollBar(), &QScrollBar::valueChanged, this, &FillingColumn::schedule);
  outline->viewport()->installEventFilter(this);
}

void FillingColumn::schedule() {
  // Coalesced: a listing inserts many rows, and a width is measured once they are all there.
  if (queued_ || !outline_) return;
  queued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        queued_ = false;
        fit();
      },
      Qt::QueuedConnection);
}

void FillingColumn::fit() {
  if (!outline_) return;
  QHeaderView* header = outline_->header();
  const int column = column_();
  if (column < 0 || column >= header->count()) return;
  // The widths follow from the rows in sight and the room: when neither changed since the last
  // fit (a folder opened below the rows in sight, a column fitted by the last fit), there is
  // nothing to measure. While the rows do not fill the outline, any change may show in it.
  QWidget* viewport = outline_->viewport();
  const QModelIndex top = outline_->indexAt(QPoint(0, 0));
  const QModelIndex bottom = outline_->indexAt(QPoint(0, viewport->height() - 1));
  int fixedWidth = 0;
  for (int section = 0; section < header->count(); ++section)
    if (section != column && !fitted_.contains(section) && !header->isSectionHidden(section))
      fixedWidth += header->sectionSize(section);
  if (bottom.isValid() && top == lastTop_ && bottom == lastBottom_ && viewport->width() == lastViewportWidth_ &&
      fixedWidth == lastFixedWidth_ && header->count() == lastColumnCount_)
    return;
  lastTop_ = top;
  lastBottom_ = bottom;
  lastViewportWidth_ = viewport->width();
  lastFixedWidth_ = fixedWidth;
  lastColumnCount_ = header->count();
  for (const int section : std::as_const(fitted_))
    if (section != column && section < header->count() && !header->isSectionHidden(section))
      outline_->resizeColumnToContents(section);
  int others = 0;
  for (int section = 0; section < header->count(); ++section)
    if (section != column && !header->isSectionHidden(section)) others += header->sectionSize(section);
  const int room = viewport->width() - others;
  // The measure includes each row's indentation when the column holds the tree.
  outline_->resizeColumnToContents(column);
  if (header->sectionSize(column) < room) header->resizeSection(column, room);
}

bool FillingColumn::eventFilter(QObject* watched, QEvent* event) {
  // The type first: while the outline is being destroyed its viewport still sends events here,
  // and the outline, no longer a whole QTreeView, must not be reached through outline_.
  if (event->type() == QEvent::Resize && outline_ && watched == outline_->viewport()) schedule();
  return QObject::eventFilter(watched, event);
}

}  // namespace widgets
