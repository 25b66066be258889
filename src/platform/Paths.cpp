/*
 * Works out the program's folders from the environment at each call, so a changed variable counts
 * from the next call on. The root variable is looked at first and moves the support and home
 * folders, but not the executable's. expandTemplate puts one of these folders in place of a
 * leading marker.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform::paths {

QString applicationSupportFolder() {
  const QString root = qEnvironmentVariable(kRootVariable);
  if (!root.isEmpty()) return QDir::cleanPath(root + QStringLiteral("/data/") + QLatin1String(kSupportFolderName));
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative value is treated as if the variable were unset.
  if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
    dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  return QDir::cleanPath(dataHome + QLatin1Char('/') + QLatin1String(kSupportFolderName));
}

QString homeFolder() {
  const QString root = qEnvironmentVariable(kRootVariable);
  if (!root.isEmpty()) return QDir::cleanPath(root + QStringLiteral("/home"));
  return QDir::homePath();
}

QString executableFolder() {
  // applicationDirPath needs an application object; without one, the kernel's link to the running
  // program is resolved.
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

QString expandTemplate(const QString& pathTemplate) {
  static const QString kSupport = QStringLiteral("@AppSupport@");
  static const QString kBinDir = QStringLiteral("@BinDir@");
  if (pathTemplate.startsWith(kSupport)) return applicationSupportFolder() + pathTemplate.mid(kSupport.size());
  if (pathTemplate.startsWith(kBinDir)) return executableFolder() + pathTemplate.mid(kBinDir.size());
  if (pathTemplate == QLatin1String("~")) return homeFolder();
  // mid(1) keeps the slash, so "~/a" becomes the home folder plus "/a", while "~a" is returned
  // unchanged.
  if (pathTemplate.startsWith(QLatin1String("~/"))) return homeFolder() + pathTemplate.mid(1);
  return pathTemplate;
}

}  // namespace platform::paths
