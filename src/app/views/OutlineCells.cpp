/*
 * Makes the icons and text colours of outline rows. The functions for local rows also write to the
 * node's payload: a found icon is kept there for later requests, and an inherited exclusion is
 * marked there.
 */
#include "app/views/OutlineCells.h"

#include "widgets/Artwork.h"

#include <QIcon>
#include <QMimeDatabase>

namespace outlinecells {

QColor excludedColour() { return QColor::fromRgbF(1.0f, 0.5f, 0.09f, 1.0f); }

QImage artworkIcon(const QString& name) {
  const QPixmap pixmap = widgets::artwork(name);
  return pixmap.isNull() ? QImage()
                         : pixmap.toImage().scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage fileTypeIcon(const QString& name, bool isFolder) {
  static const QMimeDatabase mimeTypes;
  // MatchExtension judges by the name alone and does not open the file, so names without a local
  // file work too.
  const QMimeType type = isFolder ? mimeTypes.mimeTypeForName(QStringLiteral("inode/directory"))
                                  : mimeTypes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  return icon.isNull() ? QImage() : icon.pixmap(kIconSize, kIconSize).toImage();
}

QVariant localIcon(SimpleTreeNode* node) {
  SimpleNodeData* data = node ? node->data() : nullptr;
  if (!data) return {};
  if (data->iconRep().isNull()) data->setIconRep(fileTypeIcon(node->nodePath(), data->isGroup()));
  return data->iconRep().isNull() ? QVariant() : QVariant(data->iconRep());
}

QColor localTextColour(SimpleTreeNode* node) {
  SimpleNodeData* data = node ? node->data() : nullptr;
  if (!data) return Qt::black;
  if (data->isExcluded()) return excludedColour();
  SimpleTreeNode* parent = node->parent();
  // Looks at the direct parent only; exclusion reaches deeper rows because each row marked here is
  // then the excluded parent of its own children.
  if (parent && parent->data() && parent->data()->isExcluded()) {
    data->setIsExcluded(true);
    return excludedColour();
  }
  return Qt::black;
}

}  // namespace outlinecells
