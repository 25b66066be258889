#pragma once
// Operations every outline (tree view) offers the file trees. An item is the column-0 index of a
// row; the rows of an outline are the items now shown, that is those whose ancestors are all
// expanded, from top to bottom.
#include <QList>
#include <QModelIndex>
#include <QModelIndexList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>

#include <functional>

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

// Keeps one column of an outline as wide as the room the other shown columns leave, and never
// narrower than its widest row in sight with that row's indentation: a deep or long name is shown
// whole, and the outline scrolls sideways instead of cutting it. The column is fitted again (once
// per turn of the event loop) when rows come, go, open or close, when another column changes
// width and when the outline is resized. The column must be Interactive (or Fixed) in the
// outline's header; it is asked for at each fit, as columns may be added before it. Watches the
// model the outline has when this is made. `fittedColumns` (Interactive too) are kept as wide as
// their rows in sight, fitted at the same moments, before the filling column. A fit measures
// nothing when the rows in sight and the room are what they were at the last one, so a folder
// opened out of sight costs no measure.
class FillingColumn : public QObject {
 public:
  FillingColumn(QTreeView* outline, std::function<int()> column, QObject* parent, QList<int> fittedColumns = {});

  // Fits the column on the next turn of the event loop; several requests make one fit.
  void schedule();
  void fit();

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;

  QPointer<QTreeView> outline_;
  std::function<int()> column_;
  QList<int> fitted_;
  bool queued_ = false;
  // What the last fit saw.
  QPersistentModelIndex lastTop_, lastBottom_;
  int lastViewportWidth_ = -1, lastFixedWidth_ = -1, lastColumnCount_ = -1;
};

}  // namespace widgets
