/*
 * Translates between Qt's model indexes and tree nodes. index() stores the child's node pointer in
 * the index, nodeForIndex() reads it back, and parent() goes up through the node to rebuild the
 * index above. An index is therefore usable only while its node lives.
 */
#include "app/views/NodeTreeModel.h"

SimpleTreeNode* NodeTreeModel::nodeForIndex(const QModelIndex& index) const {
  if (!index.isValid()) return rootNode();
  return static_cast<SimpleTreeNode*>(index.internalPointer());
}

QModelIndex NodeTreeModel::indexForNode(const TreeNode* node, int column) const {
  if (!node || node == rootNode() || !node->nodeParent()) return {};
  const int row = node->nodeParent()->indexOfChild(node);
  return row < 0 ? QModelIndex() : createIndex(row, column, const_cast<TreeNode*>(node));
}

QModelIndex NodeTreeModel::index(int row, int column, const QModelIndex& parent) const {
  SimpleTreeNode* node = nodeForIndex(parent);
  if (!node || row < 0 || row >= node->numberOfChildren() || column < 0 || column >= columnCount()) return {};
  return createIndex(row, column, node->childAtIndex(row));
}

QModelIndex NodeTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return indexForNode(nodeForIndex(child)->nodeParent());
}

int NodeTreeModel::rowCount(const QModelIndex& parent) const {
  // By Qt's convention only column 0 has children, so a row's other cells report none.
  if (parent.column() > 0) return 0;
  SimpleTreeNode* node = nodeForIndex(parent);
  return node ? node->numberOfChildren() : 0;
}
