/*
 * Translates between local paths and the web site's volume-first names, going through the list of
 * mounted volumes in both directions. localPath and webPath both take a volume's name from
 * volumeName, which is what makes their results agree. A list set for testing replaces the
 * system's for both.
 */
#include "agent/WebPaths.h"

#include "agent/ResourceFilePath.h"
#include "common/text/StringExtensions.h"
#include "platform/FileNames.h"
#include "platform/Volumes.h"

#include <cstdlib>

namespace webpaths {
namespace {

std::optional<QStringList>& volumesForTesting() {
  static std::optional<QStringList> list;
  return list;
}

bool isAtOrBelow(const QString& path, const QString& folder) {
  if (folder == QLatin1String("/")) return path.startsWith(u'/');
  // The character after the folder decides: with the folder "/mnt/a", "/mnt/a/x" is below it and
  // "/mnt/ab" is not. A path that starts with the folder without being equal to it is longer, so
  // at() stays in range.
  return path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/');
}

}  // namespace

QString startupDiskName() {
  const QString name =
      ResourceFilePath::sharedResourceFilePath().fileInfo().value(QStringLiteral("WMStartupDiskName")).toString();
  return name.isEmpty() ? QStringLiteral("Macintosh HD") : name;
}

QStringList volumes() { return volumesForTesting() ? *volumesForTesting() : platform::volumes::mountedVolumePaths(); }

void setVolumesForTesting(std::optional<QStringList> mountPoints) { volumesForTesting() = std::move(mountPoints); }

QString volumeName(const QString& mountPoint) {
  return mountPoint == QLatin1String("/") ? startupDiskName() : lastPathComponent(mountPoint);
}

std::optional<QString> localPath(const QString& webPath) {
  QStringList parts = webPath.split(u'/', Qt::SkipEmptyParts);
  if (parts.isEmpty() || parts.contains(QStringLiteral(".."))) return std::nullopt;
  parts.removeAll(QStringLiteral("."));
  if (parts.isEmpty()) return std::nullopt;
  const QString volume = parts.takeFirst();
  const QString rest = parts.isEmpty() ? QString() : u'/' + parts.join(u'/');
  // Of two volumes with the same name, the first in the list wins.
  for (const QString& v : volumes()) {
    if (volumeName(v) != volume) continue;
    if (v == QLatin1String("/")) return rest.isEmpty() ? QStringLiteral("/") : rest;
    return v + rest;
  }
  return std::nullopt;
}

QString webPath(const QString& localPath) {
  QString best = QStringLiteral("/");
  // The longest matching mount point wins, so a file on a volume mounted inside another is named
  // by the inner one.
  for (const QString& v : volumes())
    if (v != QLatin1String("/") && isAtOrBelow(localPath, v) && v.size() > best.size()) best = v;
  if (best == QLatin1String("/"))
    return localPath == QLatin1String("/") ? startupDiskName() : startupDiskName() + localPath;
  return volumeName(best) + localPath.mid(best.size());
}

QString realPath(const QString& localPath) {
  // With a null buffer realpath allocates the result, which must be released with free once the
  // text has been copied.
  char* resolved = ::realpath(platform::filenames::nativePath(localPath).constData(), nullptr);
  if (!resolved) return {};
  const QString real = platform::filenames::toText(QByteArray(resolved));
  std::free(resolved);
  return real;
}

}  // namespace webpaths
