/*
 * Finds resource files on disk, reading the environment afresh on each call and answering with a
 * path only when a file exists there.
 */
#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform::bundle {
namespace {

QString executableFolder() {
  // applicationDirPath needs the application object; callers that run before it exists get the
  // folder through /proc.
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

}  // namespace

QString resourceFolder() {
  const QString explicitFolder = qEnvironmentVariable(kBundleVariable);
  if (!explicitFolder.isEmpty()) return QDir::cleanPath(explicitFolder);
  QString brand = qEnvironmentVariable(kBrandVariable);
  // The brand has to be one plain folder name under resources, so "a/b" and ".x" fall back to the
  // default.
  if (brand.isEmpty() || brand.contains(QLatin1Char('/')) || brand.startsWith(QLatin1Char('.')))
    brand = QStringLiteral("vudizuv");
  return QDir::cleanPath(executableFolder() + QStringLiteral("/resources/") + brand);
}

QString pathForResource(const QString& name, const QString& type) {
  if (name.isEmpty() || name.contains(QLatin1String(".."))) return {};
  QString file = name;
  if (!type.isEmpty()) file += QLatin1Char('.') + type;
  const QString path = resourceFolder() + QLatin1Char('/') + file;
  return QFileInfo(path).isFile() ? path : QString();
}

}  // namespace platform::bundle
