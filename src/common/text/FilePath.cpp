/*
 * Joins, splits and compares slash-separated paths purely as text, without looking at the disk.
 * Both folder tests trim the folder's trailing slashes first and then share one prefix test, which
 * relies on that trimming.
 */
#include "common/text/FilePath.h"

#include <QStringView>

namespace filepath {

namespace {

// `path` without its trailing slashes; "/" stays "/".
QStringView withoutTrailingSlashes(QStringView path) {
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}

// `folder` has no trailing slash (but for "/").
bool isBelowTrimmed(QStringView path, QStringView folder) {
  if (folder.isEmpty()) return false;
  if (folder == u"/") return path.size() > 1 && path.startsWith(u'/');
  // The size test runs first so that at() stays in range. It also demands text after the slash:
  // for the folder "/a/b", "/a/b/" has 5 units, not more than 4 + 1, so it is not below.
  return path.size() > folder.size() + 1 && path.startsWith(folder) && path.at(folder.size()) == u'/';
}

}  // namespace

QString child(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  if (folder.endsWith(u'/')) return folder + name;
  return folder + u'/' + name;
}

QString parent(const QString& path) {
  const QStringView p = withoutTrailingSlashes(path);
  const qsizetype slash = p.lastIndexOf(u'/');
  if (slash < 0) return QString::fromLatin1("");
  if (slash == 0) return QStringLiteral("/");
  return p.left(slash).toString();
}

bool covers(const QString& folder, const QString& path) {
  const QStringView f = withoutTrailingSlashes(folder);
  return !f.isEmpty() && (withoutTrailingSlashes(path) == f || isBelowTrimmed(path, f));
}

bool isBelow(const QString& path, const QString& folder) {
  return isBelowTrimmed(path, withoutTrailingSlashes(folder));
}

}  // namespace filepath
