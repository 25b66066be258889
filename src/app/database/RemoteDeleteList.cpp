/*
 * Keeps a map from remote path to tree node and hands every tree change to view_. A folder can be
 * entered twice, as "/Docs" and "/Docs/", so removal matches by node as well as by path. Entries
 * must go before their node is destroyed, since the map holds bare pointers.
 */
#include "app/database/RemoteDeleteList.h"

void RemoteDeleteList::forgetBelow(const QString& folder) {
  const QString below = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  // The length test spares the folder's own "/Docs/" entry; only longer keys go.
  nodes_.removeIf(
      [&](const auto& entry) { return entry.key().size() > below.size() && entry.key().startsWith(below); });
}

void RemoteDeleteList::record(const QString& path, SimpleTreeNode* node) {
  if (node && !nodes_.contains(path)) nodes_.insert(path, node);
}

void RemoteDeleteList::addNodeChildrenToDeleteList(SimpleTreeNode* node) {
  if (!node) return;
  for (int i = 0; i < node->numberOfChildren(); ++i) {
    SimpleTreeNode* child = node->child(i);
    const QString& path = child->nodePath();
    nodes_.insert(path, child);
    // "/a/Docs" is also entered as "/a/Docs/", while "/a/v1.2" gets one key.
    if (!path.section(QLatin1Char('/'), -1).contains(QLatin1Char('.'))) nodes_.insert(path + QLatin1Char('/'), child);
    addNodeChildrenToDeleteList(child);
  }
}

void RemoteDeleteList::addChildrenOfEveryNode() {
  // Works on a copy, because the calls below insert into nodes_.
  const QList<SimpleTreeNode*> entered = nodes_.values();
  for (SimpleTreeNode* node : entered) addNodeChildrenToDeleteList(node);
}

void RemoteDeleteList::removeNodesFromTree(const QString& path) {
  if (nodes_.isEmpty()) return;
  if (SimpleTreeNode* node = nodes_.value(path)) {
    view_->clearAncestors(node);
    nodes_.remove(path);
    // Entries below the node name nodes that go with it: they leave the list first.
    QString below = path;
    if (!below.endsWith(QLatin1Char('/'))) below += QLatin1Char('/');
    nodes_.removeIf([&](const auto& entry) { return entry.key().startsWith(below) || entry.value() == node; });
    view_->removeNode(node);
  }
  // The path itself and what lies below it; a sibling that merely begins with the same letters
  // ("/Docs2" beside "/Docs") stays.
  const QString folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
  const QString bare = path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
  // Also runs when the path has no entry of its own but "/Docs/a" is listed.
  nodes_.removeIf([&](const auto& entry) { return entry.key() == bare || entry.key().startsWith(folder); });
}

void RemoteDeleteList::clearAllSelectedNodes() {
  for (SimpleTreeNode* node : nodes_) {
    view_->clearAncestors(node);
    view_->clearChildren(node);
    node->setState(0);
  }
  nodes_.clear();
}
