#pragma once
// What a drag of file-outline rows carries. The outlines' models hand the dragged rows' nodes
// to a writer that the main window's drag and drop installs (DragAndDrop.h); without a writer
// rows are not dragged.
#include "app/views/TreeNode.h"

#include <QMimeData>
#include <QModelIndexList>

#include <algorithm>

#include <functional>
#include <vector>

namespace outlinedrag {

using Writer = std::function<QMimeData*(const std::vector<SimpleTreeNode*>& nodes)>;

// The distinct nodes of `indexes` in their order, through `nodeForIndex`, handed to `writer`.
template <typename NodeForIndex>
QMimeData* write(const Writer& writer, const QModelIndexList& indexes, NodeForIndex nodeForIndex) {
  if (!writer) return nullptr;
  std::vector<SimpleTreeNode*> nodes;
  for (const QModelIndex& index : indexes) {
    SimpleTreeNode* node = index.isValid() ? nodeForIndex(index) : nullptr;
    if (node && std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
  }
  return nodes.empty() ? nullptr : writer(nodes);
}

}  // namespace outlinedrag
