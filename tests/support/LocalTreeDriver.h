#pragma once
// Drives the main window's local tree as a user does: a side-bar row chosen, folders expanded,
// tick boxes clicked with the mouse; and reads a row's tick state. Header-only: it needs the main
// application's library, which only the test programs of that program link.
#include "app/local/LocalBackupSet.h"
#include "app/local/LocalTreeModel.h"
#include "app/views/TreeNode.h"
#include "widgets/KVOutlineView.h"
#include "widgets/OutlineViewExtensions.h"

#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

namespace vztest {

class LocalTreeDriver {
 public:
  explicit LocalTreeDriver(LocalBackupSet* set) : set_(set) {}

  // False when `path` is not a side-bar entry.
  bool selectSideBar(const QString& path) {
    const qsizetype row = set_->sideBarPaths().indexOf(path);
    if (row < 0) return false;
    set_->selectSideBarRow(int(row));
    return true;
  }
  QModelIndex rowOf(const QString& path) const {
    for (const QModelIndex& index : widgets::getAllOutlineViewItems(set_->outlineView()))
      if (set_->model()->nodeForIndex(index)->nodePath() == path) return index;
    return {};
  }
  bool expand(const QString& path) {
    const QModelIndex index = rowOf(path);
    if (!index.isValid()) return false;
    set_->outlineView()->expand(index);
    return true;
  }
  // Clicks the row's tick box with the mouse; false when the row is not shown.
  bool clickTick(const QString& path) {
    const QModelIndex row = rowOf(path);
    if (!row.isValid()) return false;
    KVOutlineView* view = set_->outlineView();
    const QModelIndex tick = row.siblingAtColumn(LocalTreeModel::TickColumn);
    view->scrollTo(tick);
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(tick);
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    return true;
  }
  // 1 ticked, 0 unticked, -1 partly ticked.
  int state(const QString& path) const {
    const int value = set_->model()->data(rowOf(path).siblingAtColumn(0), Qt::CheckStateRole).toInt();
    return value == Qt::Checked ? 1 : value == Qt::Unchecked ? 0 : -1;
  }

 private:
  LocalBackupSet* set_;
};

}  // namespace vztest
