#include "widgets/Artwork.h"

#include "platform/Bundle.h"

#include <QHash>

namespace widgets {

QPixmap artwork(const QString& name) {
  // Keyed by path, so a program (or a test) that moves its resource folder gets that folder's
  // images. The widget kit runs on the main thread only.
  static QHash<QString, QPixmap> cache;
  const QString path = platform::bundle::pathForResource(name, QStringLiteral("png"));
  if (path.isEmpty()) return {};
  auto it = cache.constFind(path);
  if (it == cache.constEnd()) it = cache.insert(path, QPixmap(path));
  return *it;
}

}  // namespace widgets
