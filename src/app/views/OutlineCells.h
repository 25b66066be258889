#pragma once
// What the rows of both outlines show besides their texts: icons by file type (16 x 16, made
// once and kept on the node) and the orange of excluded local items.
#include "app/views/TreeNode.h"

#include <QColor>
#include <QImage>
#include <QVariant>

namespace outlinecells {

inline constexpr int kIconSize = 16;
// The text colour of excluded items.
QColor excludedColour();

// The desktop's icon for the file type of `name` (judged by its extension), or for a folder.
QImage fileTypeIcon(const QString& name, bool isFolder = false);
// An image of the bundle's artwork at icon size; null when the artwork is missing.
QImage artworkIcon(const QString& name);

// The local outline's name cell: the icon of the node's file type, and its text colour (orange
// when the node or its parent is excluded; a node under an excluded parent is marked excluded).
QVariant localIcon(SimpleTreeNode* node);
QColor localTextColour(SimpleTreeNode* node);

}  // namespace outlinecells
