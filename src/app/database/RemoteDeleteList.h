#pragma once
// The remote tree's nodes waiting to be taken off once their deletion is confirmed
// (remoteNodesToDeleteDict_): a map from a remote path to the tree node shown for it. The remote
// tree owns one and answers the local backup database's neighbour calls with it
// (ldb::Neighbours: recordSelectedItemForDeletion, removeNodesFromTree,
// addNodeChildrenToDeleteList, clearAllSelectedNodes).
//
// The nodes belong to the tree; the list holds them only while they are in the tree, and every
// entry at or below a removed node goes with it.
#include "app/views/TreeNode.h"

#include <QMap>
#include <QString>

class RemoteDeleteList {
 public:
  // What the remote view does to its tree: the tick-clearing walks of the remote view and the
  // removal of a row (which the view must learn of). The remote tree implements it.
  class View {
   public:
    virtual ~View() = default;
    virtual void clearAncestors(SimpleTreeNode* node) = 0;
    virtual void clearChildren(SimpleTreeNode* node) = 0;
    // Removes the node from its parent and destroys it.
    virtual void removeNode(SimpleTreeNode* node) = 0;
  };

  explicit RemoteDeleteList(View* view) : view_(view) {}

  // Enters `node` under `path` unless the path is entered already.
  void record(const QString& path, SimpleTreeNode* node);
  bool contains(const QString& path) const { return nodes_.contains(path); }
  bool isEmpty() const { return nodes_.isEmpty(); }
  QStringList paths() const { return nodes_.keys(); }
  SimpleTreeNode* node(const QString& path) const { return nodes_.value(path); }
  // Enters or replaces the node of `path`; forgets one path; forgets everything.
  void insert(const QString& path, SimpleTreeNode* node) {
    if (node) nodes_.insert(path, node);
  }
  void remove(const QString& path) { nodes_.remove(path); }
  void clear() { nodes_.clear(); }
  // Forgets the entries below `folder` (their nodes are about to go with a new listing).
  void forgetBelow(const QString& folder);

  // Enters the children of `node`, depth first in order: each under its path and, when the last
  // component of its path holds no ".", also under the path with "/" (the folder form).
  void addNodeChildrenToDeleteList(SimpleTreeNode* node);
  // The same for every node entered now (a Sync deletion).
  void addChildrenOfEveryNode();
  // Takes `path` off the tree: its node's ancestors lose their ticks, the node is removed, and
  // the entries of the path and of everything below it go. Nothing while the list is empty.
  void removeNodesFromTree(const QString& path);
  // Clears the ticks of every entered node (ancestors, children and the node) and forgets them.
  void clearAllSelectedNodes();

 private:
  View* view_;
  QMap<QString, SimpleTreeNode*> nodes_;
};
