#pragma once
// What a drag of file-outline rows carries. The outlines' models hand the dragged rows' nodes
// to a writer that the main window's drag and drop installs (DragAndDrop.h); without a writer
// rows are not dragged.
#include "app/views/TreeNode.h"

#include <QMimeData>
#include <QModelIndexList>
#include <QString>

#include <algorithm>

#include <functional>
#include <vector>

namespace outlinedrag {

// The type of an outline's drag: the outline's name and the drag's token, so a drop can tell its
// own drags from a drag of another program.
inline const QString kOutlineType = QStringLiteral("application/x-MyCustomOutlineViewPboardType");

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
