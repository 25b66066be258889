#include "common/settings/ApplicationFilePath.h"

#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Paths.h"

#include <QDir>

namespace settings {
namespace {

const QString kObject = QStringLiteral("%@");

// Replaces the first `count` "%@" of `text` by `values`, left to right; a replaced value is
// never scanned again.
QString substitute(const QString& text, const QStringList& values) {
  QString out;
  qsizetype from = 0;
  for (const QString& value : values) {
    const qsizetype at = text.indexOf(kObject, from);
    if (at < 0) break;
    out += text.mid(from, at - from) + value;
    from = at + kObject.size();
  }
  return out + text.mid(from);
}

}  // namespace

bool isSafeAccountName(const QString& user) {
  return !user.isEmpty() && user != QLatin1String(".") && user != QLatin1String("..") &&
         !user.contains(QLatin1Char('/')) && !user.contains(QChar(0));
}

QString applicationFilePath(const QString& key, PathForm form, const QString& user) {
  const QString path = platform::paths::expandTemplate(KVLocalizedString(key));
  switch (form) {
    case PathForm::Raw:
      return path;
    case PathForm::Formatted: {
      QString formatted = path;
      formatted.replace(QStringLiteral("%%"), QStringLiteral("%"));
      return standardizedPath(formatted);
    }
    case PathForm::Standardized:
      return standardizedPath(path);
    case PathForm::User:
    case PathForm::UserStandardized:
    case PathForm::UserChunk:
      break;
  }
  if (!isSafeAccountName(user)) return QString::fromLatin1("");
  if (form == PathForm::User) return substitute(path, {user});
  if (form == PathForm::UserStandardized) return standardizedPath(substitute(path, {user}));
  return standardizedPath(substitute(path, {user, QStringLiteral("%d")}));
}

QString localTestServerFilePath() {
  const QString root = qEnvironmentVariable(platform::paths::kRootVariable);
  if (root.isEmpty()) return QStringLiteral("/ipAddress.txt");
  return QDir::cleanPath(root) + QStringLiteral("/ipAddress.txt");
}

}  // namespace settings
