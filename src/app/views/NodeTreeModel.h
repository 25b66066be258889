#pragma once
// A file outline's model over a tree of SimpleTreeNode: a row is a loaded child of its parent's
// node, and an index carries its node. The local and the remote outline's models build on it;
// each gives its tree's root and its own columns, cells and changes.
#include "app/views/OutlineDrag.h"
#include "app/views/TreeNode.h"

#include <QAbstractItemModel>

class NodeTreeModel : public QAbstractItemModel {
 public:
  // The root for the invalid index.
  SimpleTreeNode* nodeForIndex(const QModelIndex& index) const;
  // The invalid index for the root, a node without a parent, or one its parent no longer holds.
  QModelIndex indexForNode(const TreeNode* node, int column = 0) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;

  // Dragged rows go to the writer (none: rows are not dragged).
  void setDragWriter(outlinedrag::Writer writer) { dragWriter_ = std::move(writer); }
  QMimeData* mimeData(const QModelIndexList& indexes) const override {
    return outlinedrag::write(dragWriter_, indexes, [this](const QModelIndex& i) { return nodeForIndex(i); });
  }
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

 protected:
  using QAbstractItemModel::QAbstractItemModel;
  virtual SimpleTreeNode* rootNode() const = 0;

 private:
  outlinedrag::Writer dragWriter_;
};
