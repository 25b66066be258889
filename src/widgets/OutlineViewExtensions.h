#pragma once
// Operations every outline (tree view) offers the file trees. An item is the column-0 index of a
// row; the rows of an outline are the items now shown, that is those whose ancestors are all
// expanded, from top to bottom.
#include <QModelIndex>
#include <QModelIndexList>

class QTreeView;

namespace widgets {

// The item of the outline's selected row: the current row when it is selected, else the lowest
// selected row; invalid when no row is selected.
QModelIndex selectedItem(const QTreeView* outline);
// The items of all selected rows, top to bottom.
QModelIndexList allSelectedItems(const QTreeView* outline);
// The items of all rows now shown, top to bottom.
QModelIndexList getAllOutlineViewItems(const QTreeView* outline);
// Selects the rows of `items` in their order, first clearing the selection unless
// `extendSelection` is set. Items that have no row (collapsed away, or not in this outline) are
// skipped.
void selectItems(QTreeView* outline, const QModelIndexList& items, bool extendSelection);

}  // namespace widgets
