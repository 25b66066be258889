#pragma once
// The kit's outline: every expand, collapse and reload repaints the whole view, and a right click
// selects the clicked row alone before the context menu opens.
#include <QTreeView>

class KVOutlineView : public QTreeView {
  Q_OBJECT

 public:
  explicit KVOutlineView(QWidget* parent = nullptr);

  // Expands `item`, and with `expandChildren` all of its descendants too.
  virtual void expandItem(const QModelIndex& item, bool expandChildren);
  // Collapses `item`, and with `collapseChildren` all of its descendants too.
  void collapseItem(const QModelIndex& item, bool collapseChildren);
  // Lays the rows out again from the model and repaints.
  void reloadData();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};
