#include "widgets/Artwork.h"

#include <QHash>

#include "platform/Bundle.h"

namespace widgets {

QPixmap artwork(const QString& name) {
  // Keyed by the resource folder too, so a program (or a test) that changes its bundle gets the
  // images of the new one.
  static QHash<QString, QPixmap> cache;
  const QString key = platform::bundle::resourceFolder() + QLatin1Char('/') + name;
  const auto found = cache.constFind(key);
  if (found != cache.constEnd()) return *found;
  QPixmap image;
  const QString path = platform::bundle::pathForResource(name, QStringLiteral("png"));
  if (!path.isEmpty()) image.load(path, "PNG");
  cache.insert(key, image);
  return image;
}

}  // namespace widgets
